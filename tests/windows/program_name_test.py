#!/usr/bin/env python3
"""The usage block shows the program's name as it was called, also when the
name holds letters outside the system's ANSI code page.

  program_name_test.py --program build/windows/dumpline.exe --emulator tests/windows/wine.sh
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", required=True)
    options = parser.parse_args()
    emulator = os.path.abspath(options.emulator)
    failed = 0
    with tempfile.TemporaryDirectory(prefix="dumpline-name-") as folder:
        for name in ("Дамп.exe", "ダンプ.exe"):
            program = os.path.join(folder, name)
            shutil.copy(options.program, program)
            windows_path = subprocess.run([emulator, "winepath", "-w", program],
                                          capture_output=True, check=True).stdout.strip()
            result = subprocess.run([emulator, program, "-x"], capture_output=True)
            usage = b"Usage: " + windows_path + b" [options]\r\n"
            if result.returncode == 1 and usage in result.stderr:
                print("ok %s" % name)
            else:
                print("FAIL %s: status %d, standard error %r"
                      % (name, result.returncode, result.stderr[:300]))
                failed += 1
    print("%d passed, %d failed" % (2 - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
