#!/usr/bin/python3
"""The file servers of the update tests, on free loopback ports.

    update_peers.py ROOT SECRET_FILE PORTS_FILE

An HTTP file server and an FTP server (pyftpdlib) both serve ROOT read-only and check the
sign-in token that appserver hands out: the HTTP "chk" value, the FTP password of user
"download". The token is "<expires>-<session>-<nonce>-<mac>" with mac the hex HMAC-SHA256 of
"fendrake-transfer:<expires>-<session>-<nonce>" under the shared secret.

HTTP: GET /dl?id=0&file=F[&prefix=P][&dir=D]&ds=..&chk=T answers the bytes of ROOT/P/F
followed by "<OK>"; 403 for a bad token, 404 for a missing file. When ROOT/.mode holds
"truncate", the body is sent without its "<OK>". Every request is appended to ROOT/.requests
as its query text.

Once both listen, "http=N\nftp=M\n" is written to PORTS_FILE.
"""
import hashlib
import hmac
import http.server
import os
import sys
import threading
import time
import urllib.parse

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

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
        with open(os.path.join(root, ".requests"), "a") as log:
            log.write(query + "\n")
        q = urllib.parse.parse_qs(query)
        if not token_ok(q.get("chk", [""])[0]):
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
        self.wfile.write(body)


class TokenAuthorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        if username != "download" or not token_ok(password):
            raise AuthenticationFailed("Authentication failed.")


httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
authorizer = TokenAuthorizer()
authorizer.add_user("download", "", root, perm="elr")
FTPHandler.authorizer = authorizer
FTPHandler.passive_ports = None
ftpd = FTPServer(("127.0.0.1", 0), FTPHandler)

threading.Thread(target=httpd.serve_forever, daemon=True).start()
tmp = ports_file + ".tmp"
with open(tmp, "w") as f:
    f.write("http=%d\nftp=%d\n" % (httpd.server_address[1], ftpd.socket.getsockname()[1]))
os.replace(tmp, ports_file)
ftpd.serve_forever()
