#!/usr/bin/python3
"""SMTP peer of the transfer tests, on loopback.

Saves every message it receives into --folder as <n>.eml (the DATA as
received) with <n>.json beside it (envelope sender and recipients, and the
login that authenticated, if any). Options make it require AUTH, refuse
recipients, or offer STARTTLS with a given certificate.
Prints "READY <port>" on stdout once it accepts connections; runs until
killed or until its standard input closes.
"""
import argparse
import base64
import email
import email.policy
import json
import logging
import os
import socket
import ssl
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Saver:
    def __init__(self, folder, refused):
        self.folder = folder
        self.refused = {a.lower() for a in refused}
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected: no such mailbox" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%d" % self.count)
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        login = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "login": login, "tls": session.ssl is not None,
                       "parsed": parse(envelope.original_content)}, f)
        os.rename(base + ".eml.part", base + ".eml")
        return "250 2.0.0 Message accepted for delivery"


def parse(data):
    """The message as Python's own MIME parser reads it."""
    msg = email.message_from_bytes(data, policy=email.policy.default)
    body = msg.get_body(preferencelist=("plain",))
    return {
        "subject": str(msg["subject"]),
        "from": str(msg["from"]),
        "to": str(msg["to"] or ""),
        "cc": str(msg["cc"] or ""),
        "has_bcc": "bcc" in msg,
        "message_id": str(msg["message-id"] or ""),
        "body": body.get_content() if body is not None else None,
        "attachments": [{"filename": part.get_filename(),
                         "type": part.get_content_type(),
                         "data": base64.b64encode(part.get_payload(decode=True)).decode()}
                        for part in msg.iter_attachments()],
        "defects": len(msg.defects),
    }


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--folder", required=True)
    p.add_argument("--auth", help="user:password that must authenticate")
    p.add_argument("--refuse", action="append", default=[], help="recipient to refuse")
    p.add_argument("--cert", help="certificate (PEM) for STARTTLS")
    p.add_argument("--key", help="its private key (PEM)")
    args = p.parse_args()
    warnings.filterwarnings("ignore")  # AUTH without TLS is what the loopback tests want
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)  # refused handshakes are expected

    kwargs = {}
    if args.auth:
        user, password = args.auth.split(":", 1)

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = (isinstance(auth_data, LoginPassword)
                  and auth_data.login.decode() == user
                  and auth_data.password.decode() == password)
            # handled=False: the server itself answers a failure with 535.
            return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

        kwargs.update(authenticator=authenticator, auth_required=True,
                      auth_require_tls=False)
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        kwargs.update(tls_context=context)

    port = free_port()
    controller = Controller(Saver(args.folder, args.refuse), hostname="127.0.0.1", port=port,
                            **kwargs)
    controller.start()
    print("READY %d" % port, flush=True)
    try:
        sys.stdin.read()  # the test closes our stdin (or kills us) to stop
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
