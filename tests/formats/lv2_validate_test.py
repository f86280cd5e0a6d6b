#!/usr/bin/env python3
"""Each LV2 bundle's Turtle files as the LV2 project's own validator reads
them (lv2_validate from lv2-dev, on sord_validate from sordi), against the
LV2 vocabularies installed in /usr/lib/lv2: no errors.

    lv2_validate_test.py LV2_VALIDATE BUNDLE...
"""
import glob
import os
import re
import subprocess
import sys

validator = sys.argv[1]
failures = []

for bundle in sys.argv[2:]:
    name = os.path.basename(bundle.rstrip("/"))
    files = sorted(glob.glob(os.path.join(bundle, "*.ttl")))
    if not files:
        failures.append(f"{name}: no Turtle files in {bundle}")
        continue
    done = subprocess.run([validator, *files], capture_output=True, text=True, timeout=120)
    output = done.stdout + done.stderr
    summary = re.search(r"Found (\d+) errors among (\d+) files", output)
    if not summary:
        failures.append(f"{name}: the validator gave no summary (exit {done.returncode}):\n{output}")
    elif summary.group(1) != "0" or done.returncode != 0:
        errors = "\n".join(line for line in output.splitlines() if not line.startswith("Skipping"))
        failures.append(f"{name}: {summary.group(1)} errors (exit {done.returncode}):\n{errors}")
    else:
        print(f"{name}: {summary.group(0)} ({', '.join(os.path.basename(f) for f in files)})")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
