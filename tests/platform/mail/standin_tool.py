#!/usr/bin/python3
# A stand-in for a desktop tool (xdg-email, xdg-open, secret-tool): records its name, its
# arguments and what it read on standard input as one JSON line in $FK_TOOL_LOG, then
# prints $FK_TOOL_STDOUT_<NAME>, stays $FK_TOOL_SLEEP_<NAME> seconds and ends with
# $FK_TOOL_EXIT_<NAME> (NAME: the tool's name in upper case, "-" as "_").
import json
import os
import sys
import time

name = os.path.basename(sys.argv[0])
key = name.upper().replace("-", "_")
stdin = ""
if "store" in sys.argv[1:2]:
    stdin = sys.stdin.read()
record = {"program": name, "args": sys.argv[1:], "stdin": stdin}
with open(os.environ["FK_TOOL_LOG"], "a", encoding="utf-8") as log:
    log.write(json.dumps(record) + "\n")
sys.stdout.write(os.environ.get("FK_TOOL_STDOUT_" + key, ""))
sys.stdout.flush()
time.sleep(float(os.environ.get("FK_TOOL_SLEEP_" + key, "0")))
sys.exit(int(os.environ.get("FK_TOOL_EXIT_" + key, "0")))
