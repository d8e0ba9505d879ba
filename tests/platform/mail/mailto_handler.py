#!/usr/bin/python3
# A desktop mail client of the tests, registered as the default mailto handler: records the
# arguments it was started with as one JSON line in $FK_MAILTO_LOG, stays open
# $FK_MAILTO_STAY seconds (a client showing the new message) and ends. Copied under the
# name the test chooses, so that xdg-email takes its path for that kind of client.
import json
import os
import sys
import time

with open(os.environ["FK_MAILTO_LOG"], "a", encoding="utf-8") as log:
    log.write(json.dumps({"program": os.path.basename(sys.argv[0]), "args": sys.argv[1:]}) + "\n")
time.sleep(float(os.environ.get("FK_MAILTO_STAY", "0")))
sys.exit(0)
