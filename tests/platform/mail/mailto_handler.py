#!/usr/bin/python3
# A desktop mail client of the tests, registered as the default mailto handler: records the
# arguments it was started with as one JSON line in $FK_MAILTO_LOG, together with the
# attachments it cannot find (read as a mail client reads them: the "attachment='...'" item
# of a "-compose" list split at its commas, or the attach parameters of a mailto: link), says
# so on its error output as such clients do, stays open $FK_MAILTO_STAY seconds (a client
# showing the new message) and ends. Copied under the name the test chooses, so that
# xdg-email takes its path for that kind of client.
import json
import os
import re
import sys
import time
from urllib.parse import parse_qsl, unquote, urlsplit


def attachments(args):
    if "-compose" in args:
        at = args.index("-compose")
        items = args[at + 1] if at + 1 < len(args) else ""
        found = re.search(r"attachment='([^']*)'", items)
        if not found:
            return []
        files = []
        for item in found.group(1).split(","):
            files.append(unquote(item[len("file://"):]) if item.startswith("file://") else item)
        return files
    files = []
    for arg in args:
        if arg.startswith("mailto:"):
            files += [v for k, v in parse_qsl(urlsplit(arg).query) if k == "attach"]
    return files


args = sys.argv[1:]
missing = [f for f in attachments(args) if not os.path.isfile(f)]
for f in missing:
    print(f"{os.path.basename(sys.argv[0])}: the file '{f}' does not exist", file=sys.stderr)
with open(os.environ["FK_MAILTO_LOG"], "a", encoding="utf-8") as log:
    log.write(json.dumps({"program": os.path.basename(sys.argv[0]), "args": args,
                          "missing": missing}) + "\n")
time.sleep(float(os.environ.get("FK_MAILTO_STAY", "0")))
sys.exit(0)
