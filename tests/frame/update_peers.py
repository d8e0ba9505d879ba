#!/usr/bin/python3
"""The HTTP file server of the update tests for the fault shapes a stock server cannot make,
on a free loopback port (the stock servers, vsftpd and nginx, serve the rest).

    update_peers.py ROOT SECRET_FILE PORTS_FILE

It serves ROOT read-only and checks the sign-in token that appserver hands out, sent in the
"X-Transfer-Token" header. The token is "<expires>-<session>-<nonce>-<mac>" with mac the hex
HMAC-SHA256 of "fendrake-transfer:<expires>-<session>-<nonce>" under the shared secret.

GET /dl?id=0&file=F[&prefix=P][&dir=D]&ds=.. answers the bytes of ROOT/P/F followed by
"<OK>"; 403 for a bad token, 404 for a missing file. ROOT/.mode chooses a fault: "truncate"
sends the body short without its "<OK>"; "drop" announces the whole length, sends half and
closes the connection; "stall" sends half and then nothing for 30 s. Every request is
appended to ROOT/.requests as its query text, with " token" when a token came.

Once it listens, "http=N\n" is written to PORTS_FILE.
"""
import hashlib
import hmac
import http.server
import os
import sys
import time
import urllib.parse

root, secret_file, ports_file = sys.argv[1:4]
with open(secret_file, "rb") as f:
    secret = f.readline().strip()


def token_ok(token):
    payload, _, mac = token.rpartition("-")
    if not payload:
        return False
    expected = hmac.new(secret, b"fendrake-transfer:" + payload.encode(), hashlib.sha256).hexdigest()
    try:
        expires = int(payload.split("-")[0])
    except ValueError:
        return False
    return hmac.compare_digest(expected, mac) and time.time() <= expires


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        query = urllib.parse.urlparse(self.path).query
        token = self.headers.get("X-Transfer-Token", "")
        with open(os.path.join(root, ".requests"), "a") as log:
            log.write(query + (" token" if token else "") + "\n")
        q = urllib.parse.parse_qs(query)
        if not token_ok(token):
            self.send_error(403)
            return
        parts = [p for p in (q.get("prefix", [""])[0], q.get("file", [""])[0]) if p]
        if any(p in ("", ".", "..") or "/" in p or "\\" in p for p in parts):
            self.send_error(400)
            return
        path = os.path.join(root, *parts)
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        mode = ""
        if os.path.exists(os.path.join(root, ".mode")):
            with open(os.path.join(root, ".mode")) as f:
                mode = f.read().strip()
        if mode != "truncate":
            body += b"<OK>"
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if mode in ("drop", "stall"):
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            if mode == "stall":
                time.sleep(30)
            self.close_connection = True
            return
        self.wfile.write(body)


httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
httpd.daemon_threads = True
tmp = ports_file + ".tmp"
with open(tmp, "w") as f:
    f.write("http=%d\n" % httpd.server_address[1])
os.replace(tmp, ports_file)
httpd.serve_forever()
