#!/usr/bin/python3
"""Reads a mail file with Python's own MIME parser and prints what it holds as JSON:
the address headers (Bcc too), subject, body, the unsent mark, the parser's defects and
each attachment's name, type and bytes (base64)."""
import base64
import email
import email.policy
import json
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    body = msg.get_body(preferencelist=("plain",))
    print(json.dumps({
        "subject": str(msg["subject"] or ""),
        "from": str(msg["from"] or ""),
        "to": [a.addr_spec for a in msg["to"].addresses] if msg["to"] else [],
        "cc": [a.addr_spec for a in msg["cc"].addresses] if msg["cc"] else [],
        "bcc": [a.addr_spec for a in msg["bcc"].addresses] if msg["bcc"] else [],
        "unsent": str(msg["x-unsent"] or ""),
        "receipt_to": str(msg["disposition-notification-to"] or ""),
        "body": body.get_content() if body is not None else None,
        "attachments": [{"filename": part.get_filename(),
                         "type": part.get_content_type(),
                         "data": base64.b64encode(part.get_payload(decode=True)).decode()}
                        for part in msg.iter_attachments()],
        "defects": len(msg.defects),
    }))


if __name__ == "__main__":
    main()
