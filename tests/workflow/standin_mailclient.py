#!/usr/bin/env python3
"""The desktop's mail client of the tests, called as xdg-email: it composes the message the
program hands it and sends it, as the user's Send would, through the SMTP server at
127.0.0.1:$FK_SMTP_PORT."""
import os
import smtplib
import sys
from email.message import EmailMessage


def main(args):
    to, cc, bcc, attach = [], [], [], []
    subject, body = "", ""
    i = 0
    while i < len(args):
        opt = args[i]
        if opt == "--utf8":
            i += 1
            continue
        value = args[i + 1]
        i += 2
        if opt == "--to":
            to.append(value)
        elif opt == "--cc":
            cc.append(value)
        elif opt == "--bcc":
            bcc.append(value)
        elif opt == "--subject":
            subject = value
        elif opt == "--body":
            body = value
        elif opt == "--attach":
            attach.append(value)
    msg = EmailMessage()
    msg["From"] = "desk@nwst.example.org"
    if to:
        msg["To"] = ", ".join(to)
    if cc:
        msg["Cc"] = ", ".join(cc)
    msg["Subject"] = subject
    msg.set_content(body)
    for path in attach:
        with open(path, "rb") as f:
            msg.add_attachment(f.read(), maintype="application", subtype="octet-stream",
                               filename=os.path.basename(path))
    with smtplib.SMTP("127.0.0.1", int(os.environ["FK_SMTP_PORT"]), timeout=30) as smtp:
        smtp.send_message(msg, to_addrs=to + cc + bcc)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
