#!/usr/bin/env python3
"""Writes the seed corpus from the bundled example and the end-to-end cases.

Run it again after adding end-to-end cases. Converter seeds start with two
bytes that choose the portion size of the refill run (here 33 bytes).
"""

import glob
import hashlib
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PORTION = b"\x20\x00"
LARGEST_SEED = 16 * 1024


def write(folder, content):
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(content).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(content)


def main():
    inputs = [os.path.join(ROOT, "examples", name) for name in os.listdir(os.path.join(ROOT, "examples"))]
    for case_dir in sorted(glob.glob(os.path.join(ROOT, "tests", "end_to_end", "cases", "*"))):
        for name in os.listdir(case_dir):
            path = os.path.join(case_dir, name)
            if name != "case.json" and os.path.isfile(path):
                inputs.append(path)
        with open(os.path.join(case_dir, "case.json")) as f:
            args = json.load(f)["args"]
        write(os.path.join(HERE, "corpus", "command_line"), b"\0".join(a.encode() for a in args))
    for path in inputs:
        with open(path, "rb") as f:
            content = f.read()
        if 0 < len(content) <= LARGEST_SEED:
            direction = "sysex_to_text" if content[0] == 0xF0 else "text_to_sysex"
            write(os.path.join(HERE, "corpus", direction), PORTION + content)


if __name__ == "__main__":
    main()
