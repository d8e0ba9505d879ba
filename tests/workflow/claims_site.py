#!/usr/bin/python3
"""A small claims site on loopback for the claims import's tests and the demo.

Sign-in by form POST to /session.asp (a session cookie on success, the sign-in form again
on failure), claim search, a work folder's attachments and pictures pages, and the image
store's files; every page but the sign-in needs the session cookie. Pages carry frames, as
the real site's do.

Claims (number -> what the site does):
  the --claim number (default "24-0042 A&B/7")  work folder 5123, dated this year:
                                                 PDF and text estimates, three pictures
  "SLOW-1"      the search result never finishes loading
  "FOREIGN-1"   work folder 6001: no estimates; pictures: one on another host, one missing,
                one good
  anything else  not found, unless --any-claim (the demo), where every claim is folder 5123

Every request is appended to --log as one JSON line (method, path, host, whether it carried
the session cookie, and the field names of a POST).
The account password is read from $CLAIMS_SITE_PASSWORD.
Prints "READY <port>" once it listens; ends when its standard input closes (--forever: never).
"""
import argparse
import datetime
import http.server
import json
import os
import secrets
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PHOTOS = os.path.join(HERE, "claims_site")


def pdf_bytes(text):
    """A one-page PDF showing text."""
    stream = ("BT /F1 18 Tf 72 720 Td (%s) Tj ET" % text).encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def page(title, body):
    return ("<!DOCTYPE html><html><head><title>%s</title></head><body>%s</body></html>"
            % (title, body)).encode()


SIGN_IN_FORM = """<h1>Claims workplace</h1>%s
<form method="post" action="/session.asp">
<label>Organization <input name="OrganizationID"></label>
<label>User <input name="UserID"></label>
<label>Password <input type="password" name="UserPassword"></label>
<input type="checkbox" name="RememberPWD"> <input type="submit" value="Sign in">
</form>"""

BANNER = '<iframe src="/banner.asp" width="400" height="40"></iframe>'


class Site:
    def __init__(self, args):
        self.args = args
        self.sessions = set()
        self.lock = threading.Lock()
        self.port = 0
        today = datetime.date.today()
        self.folders = {
            5123: {"claim": args.claim, "date": today - datetime.timedelta(days=3),
                   "pdf": "E5123_estimate", "est": "Est132AP5123",
                   "pictures": [
                       "/GetImageStoreFile.asp?FileName=P1.jpg&CompanyCode={org}&ClientDocID=5123",
                       "GetImageStoreFile.asp?FileName=P2.jpg&CompanyCode={org}&ClientDocID=5123",
                       "http://127.0.0.1:{port}/GetImageStoreFile.asp?FileName=P3.jpg&CompanyCode={org}&ClientDocID=5123",
                   ]},
            6001: {"claim": "FOREIGN-1", "date": today, "pdf": None, "est": None,
                   "pictures": [
                       "http://localhost:{port}/GetImageStoreFile.asp?FileName=P1.jpg&CompanyCode={org}&ClientDocID=6001",
                       "/GetImageStoreFile.asp?FileName=GONE.jpg&CompanyCode={org}&ClientDocID=6001",
                       "/GetImageStoreFile.asp?FileName=P2.jpg&CompanyCode={org}&ClientDocID=6001",
                   ]},
        }

    def log(self, entry):
        if not self.args.log:
            return
        with self.lock, open(self.args.log, "a") as f:
            f.write(json.dumps(entry) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    site = None

    def log_message(self, *args):
        pass

    def session(self):
        for part in self.headers.get("Cookie", "").split(";"):
            name, _, value = part.strip().partition("=")
            if name == "ASPSESSIONID" and value in self.site.sessions:
                return True
        return False

    def record(self, body=None):
        entry = {"time": round(time.time(), 3), "method": self.command, "path": self.path,
                 "host": self.headers.get("Host", ""), "session": self.session()}
        if body is not None:
            entry["body"] = body
        self.site.log(entry)

    def send(self, code, body, content_type="text/html", headers=()):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location, headers=()):
        self.send(302, b"", headers=[("Location", location)] + list(headers))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(length).decode("utf-8", "replace")
        form = urllib.parse.parse_qs(body, keep_blank_values=True)
        # The log keeps the form's fields, the password's value left out.
        self.record(sorted(form.keys()))
        url = urllib.parse.urlsplit(self.path)
        if url.path.lower() != "/session.asp":
            return self.send(405, page("Not allowed", "POST only signs in"))
        args = self.site.args
        good = (form.get("OrganizationID") == [args.org] and form.get("UserID") == [args.user]
                and form.get("UserPassword") == [args.password])
        if not good:
            return self.send(200, page("Sign in", SIGN_IN_FORM % "<p>Invalid user ID or password.</p>"))
        sid = secrets.token_hex(16)
        self.site.sessions.add(sid)
        self.redirect("/main.asp", [("Set-Cookie", "ASPSESSIONID=%s; Path=/; HttpOnly" % sid)])

    def do_GET(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        path = url.path.lower()
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if path in ("/", "/login.asp", "/session.asp"):
            return self.send(200, page("Sign in", SIGN_IN_FORM % ""))
        if path == "/banner.asp":
            return self.send(200, page("Banner", "<p>Claims workplace</p>"))
        if not self.session():
            return self.redirect("/login.asp")
        if path == "/main.asp":
            return self.send(200, b"<!DOCTYPE html><html><head><title>Claims workplace</title></head>"
                             b'<frameset rows="50,*"><frame src="/banner.asp">'
                             b'<frame src="/welcome.asp"></frameset></html>')
        if path == "/welcome.asp":
            return self.send(200, page("Welcome", "<p>Signed in.</p>"))
        if path == "/search/search.asp":
            return self.search(query)
        if path in ("/review/revmod11.asp", "/review/revmod7.asp"):
            folder = self.folder(query)
            if folder is None:
                return self.send(404, page("Not found", "No such work folder"))
            return self.attachments(folder) if path.endswith("11.asp") else self.pictures(folder)
        if path == "/getimagestorefile.asp":
            return self.file(query)
        return self.send(404, page("Not found", "Not found"))

    def folder(self, query):
        ids = [v for k, v in query.items() if k.lower() == "workfolderid"]
        try:
            key = int(ids[0][0])
        except (IndexError, ValueError):
            return None
        return key if key in self.site.folders else None

    def search(self, query):
        claim = query.get("sClaim_string", [""])[0]
        dates = query.get("sDate1_datetime", [])
        if claim == "SLOW-1":
            # Headers and the start of the page, then nothing: the page never completes.
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"<html><body><p>Searching")
            self.wfile.flush()
            time.sleep(600)
            return
        try:
            first, last = [datetime.datetime.strptime(d, "%m/%d/%Y").date() for d in dates]
        except ValueError:
            return self.send(400, page("Search", "Bad date range"))
        found = None
        for key, folder in self.site.folders.items():
            if folder["claim"] == claim and first <= folder["date"] <= last:
                found = key
        if found is None and self.site.args.any_claim and claim:
            found = 5123
        if found is None:
            return self.send(200, page("Search", BANNER + "<p>No claims match your search.</p>"))
        row = ('<tr><td><a href="/review/RevMod11.asp?WorkFolderID=%d&amp;Mode=View">%s</a></td>'
               '<td>%s</td></tr>' % (found, claim.replace("&", "&amp;").replace("<", "&lt;"),
                                     self.site.folders[found]["date"].strftime("%m/%d/%Y")))
        return self.send(200, page("Search", BANNER + "<table>%s</table>" % row))

    def attachments(self, key):
        folder = self.site.folders[key]
        rows = ""
        if folder["pdf"]:
            rows += ("<tr><td><a href=\"#\" onclick=\"OpenDocument('%s.pdf'); return false;\">"
                     "Estimate (PDF)</a></td></tr>" % folder["pdf"])
        if folder["est"]:
            rows += ("<tr><td><a href=\"#\" onclick=\"OpenDocument('%s.est'); return false;\">"
                     "Estimate (EMS)</a></td></tr>" % folder["est"])
        return self.send(200, page("Attachments", BANNER + "<table>%s</table>" % rows))

    def pictures(self, key):
        folder = self.site.folders[key]
        inputs = "".join(
            '<input type="image" width="160" src="%s">'
            % src.format(org=self.site.args.org, port=self.site.port).replace("&", "&amp;")
            for src in folder["pictures"])
        return self.send(200, page("Pictures", BANNER + "<form>%s</form>" % inputs))

    def file(self, query):
        name = query.get("FileName", [""])[0]
        company = query.get("CompanyCode", [""])[0]
        folder = query.get("ClientDocID", [""])[0]
        if company != self.site.args.org or not folder.isdigit() or int(folder) not in self.site.folders:
            return self.send(404, page("Not found", "No such file"))
        if name.endswith(".pdf"):
            return self.send(200, pdf_bytes("Estimate of work folder %s" % folder), "application/pdf")
        if name.endswith(".est"):
            return self.send(200, ("ESTIMATE %s\r\nLINE 1 FRONT BUMPER 420.00\r\n" % folder).encode(),
                             "application/octet-stream")
        photos = {"P1.jpg": "photo1.jpg", "P2.jpg": "photo2.jpg", "P3.jpg": "photo3.jpg"}
        if name in photos:
            with open(os.path.join(PHOTOS, photos[name]), "rb") as f:
                return self.send(200, f.read(), "image/jpeg")
        return self.send(404, page("Not found", "No such file"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--org", default="AP")
    parser.add_argument("--user", required=True)
    parser.add_argument("--claim", default="24-0042 A&B/7")
    parser.add_argument("--any-claim", action="store_true")
    parser.add_argument("--log")
    parser.add_argument("--forever", action="store_true")
    args = parser.parse_args()
    # The account's password comes through the environment, never the command line.
    args.password = os.environ["CLAIMS_SITE_PASSWORD"]

    site = Site(args)
    Handler.site = site
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    site.port = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("READY %d" % site.port, flush=True)
    if args.forever:
        threading.Event().wait()
    else:
        sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
