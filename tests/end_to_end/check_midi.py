#!/usr/bin/env python3
"""An independent check that the dumps the program writes are well-formed MIDI.

Every dump written for the bundled example and the end-to-end cases is read
with the mido library (Debian package python3-mido), the messages it parsed
are encoded again, and the bytes must equal the file: nothing dropped, split
or changed. A case whose command line asks for a device or model ID of 128 or
more gets what it asked for, which is no MIDI data; it is left out.
"""

import glob
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SKIPPED = 77


def asks_for_8_bit_ids(case_dir):
    with open(os.path.join(case_dir, "case.json")) as f:
        args = json.load(f)["args"]
    for option, value in zip(args, args[1:]):
        if option[:2] in ("-d", "-m") and value.strip().lstrip("+-").isdigit():
            number = int(value.strip().lstrip("+"))
            if number % 256 >= 128:
                return True
    return False


def written_dumps():
    paths = [os.path.join(ROOT, "examples", "preset.syx")]
    for case_dir in sorted(glob.glob(os.path.join(HERE, "cases", "*"))):
        if asks_for_8_bit_ids(case_dir):
            print("left out %s: it asks for IDs of 128 or more" % os.path.basename(case_dir))
            continue
        paths += dumps_of(case_dir)
    return paths


def dumps_of(case_dir):
    paths = []
    for path in glob.glob(os.path.join(case_dir, "expected", "**", "*"), recursive=True):
        if os.path.isfile(path) and not path.endswith(".sha256"):
            with open(path, "rb") as f:
                if f.read(1) == b"\xF0":
                    paths.append(path)
    return paths


def main():
    try:
        import mido
    except ImportError:
        print("skipped: the Python library mido is not installed (Debian package python3-mido)")
        return SKIPPED
    failures = 0
    paths = written_dumps()
    for path in paths:
        with open(path, "rb") as f:
            content = f.read()
        messages = mido.read_syx_file(path)
        again = b"".join(bytes(message.bytes()) for message in messages)
        name = os.path.relpath(path, ROOT)
        if again != content or any(message.type != "sysex" for message in messages):
            print("FAIL %s: %d bytes, mido read %d messages giving %d bytes"
                  % (name, len(content), len(messages), len(again)))
            failures += 1
        else:
            print("ok %s: %d messages" % (name, len(messages)))
    print("%d passed, %d failed" % (len(paths) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
