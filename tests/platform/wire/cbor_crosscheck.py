"""Independent check of the wire codec with the cbor2 decoder.

decode FILE: reads frames (4-byte big-endian length, flags, body) from FILE and prints
each body as one line of JSON (bytes as {"hex": ...}, tags as {"tag": n, "value": v},
date-times in ISO form).
encode FILE: writes frames built with cbor2 to FILE, for the codec to decode.
"""
import datetime
import io
import json
import struct
import sys
import zlib

import cbor2


def plain(v):
    if isinstance(v, bytes):
        return {"hex": v.hex()}
    if isinstance(v, cbor2.CBORTag):
        return {"tag": v.tag, "value": plain(v.value)}
    if isinstance(v, datetime.datetime):
        return {"datetime": v.isoformat()}
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    if isinstance(v, list):
        return [plain(x) for x in v]
    return v


def decode(path):
    data = open(path, "rb").read()
    pos = 0
    while pos < len(data):
        length, flags = struct.unpack(">IB", data[pos:pos + 5])
        body = data[pos + 5:pos + 5 + length]
        if len(body) != length:
            raise SystemExit("truncated frame")
        pos += 5 + length
        if flags & 1:
            body = zlib.decompress(body)
        stream = io.BytesIO(body)
        obj = cbor2.CBORDecoder(stream).decode()
        if stream.tell() != len(body):
            raise SystemExit("bytes after the body's CBOR item")
        print(json.dumps(plain(obj), sort_keys=True))


def frame(obj, compress=False):
    body = cbor2.dumps(obj)
    if compress:
        body = zlib.compress(body)
    return struct.pack(">IB", len(body), 1 if compress else 0) + body


def encode(path):
    when = datetime.datetime(2026, 12, 14, 9, 5, 7, tzinfo=datetime.timezone.utc)
    frames = [
        frame({"t": "open", "id": 12, "sql": "select * from cars where vin = :vin",
               "params": [["vin", "1HGCM82633A004352"], ["since", cbor2.CBORTag(0, "2026-12-14T09:05:07Z")]],
               "max": 500}),
        frame({"t": "rows", "re": 12, "rows": [[1, "a", None, True, 2.5, b"\x01\x02",
                                                 cbor2.CBORTag(40100, "19.99"), when]]}, compress=True),
        frame({"t": "coded-list", "code": 2411, "params": [["", "old"], ["", "new"]], "id": 3}),
    ]
    open(path, "wb").write(b"".join(frames))


if __name__ == "__main__":
    {"decode": decode, "encode": encode}[sys.argv[1]](sys.argv[2])
