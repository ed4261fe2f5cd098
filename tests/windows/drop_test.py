#!/usr/bin/env python3
"""Drops files on dumpline-drop.bat, run by Wine's cmd beside the Windows
build as the ZIP holds them, and checks what appears beside the files.

  drop_test.py --program build/windows/dumpline.exe --emulator tests/windows/wine.sh --source .
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

OPTIONS = None


def run_program(args, folder):
    return subprocess.run([OPTIONS.emulator, OPTIONS.program] + args, cwd=folder,
                          capture_output=True, check=True).stdout


class DroppedFiles(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dumpline drop ")
        shutil.copy(OPTIONS.program, os.path.join(self.folder, "dumpline.exe"))
        shutil.copy(os.path.join(OPTIONS.source, "packaging", "windows", "dumpline-drop.bat"),
                    self.folder)
        # A device's dump (IDs 0 and 21) and its text as Dumpline writes it.
        self.dump = run_program(["-d", "0", "-m", "21", "-s", "-i",
                                 os.path.join(OPTIONS.source, "examples", "preset.txt")],
                                self.folder)
        self.text = run_program(["-t", "-i", os.path.join(OPTIONS.source, "examples",
                                                          "preset.syx")], self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, name, content):
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(content)

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def drop(self, *names, status=0):
        """What the window shows when `names` are dropped; a key ends the wait."""
        result = subprocess.run([OPTIONS.emulator, "cmd", "/c", "dumpline-drop.bat"]
                                + [os.path.join(self.folder, name) for name in names],
                                cwd=self.folder, input=b"\r\n", stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(result.returncode, status)
        return result.stdout.decode(errors="replace")

    def test_each_file_becomes_its_other_form_beside_it(self):
        self.write("device dump.syx", self.dump)
        device_text = run_program(["-i", "device dump.syx"], self.folder)
        self.write("edited.txt", device_text)
        window = self.drop("device dump.syx", "edited.txt")
        self.assertEqual(self.read("device dump.txt"), device_text)
        # The text's generated-by line gives the device's IDs back.
        self.assertEqual(self.read("edited.syx"), self.dump)
        self.assertIn("device dump.syx to device dump.txt", window)
        self.assertTrue(window.rstrip().endswith("Press any key to continue..."), window)

    def test_the_tools_messages_are_shown(self):
        self.write("broken.syx", self.dump[:-1])
        window = self.drop("broken.syx", status=1)
        self.assertIn("For some reason, the input file couldn't be handled completely", window)
        self.assertIn("broken.syx was not converted completely", window)

    def test_an_existing_file_is_never_overwritten(self):
        self.write("preset.syx", self.dump)
        self.write("preset.txt", b"my own notes\r\n")
        window = self.drop("preset.syx")
        self.assertEqual(self.read("preset.txt"), b"my own notes\r\n")
        self.assertIn("Skipped preset.syx: preset.txt exists already", window)

    def test_other_files_are_left_alone(self):
        self.write("notes.md", b"# notes\n")
        window = self.drop("notes.md")
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["dumpline-drop.bat", "dumpline.exe", "notes.md"])
        self.assertIn("Skipped notes.md: only .syx and .txt files are converted.", window)

    def test_a_text_without_generated_by_line_gets_the_default_ids(self):
        self.write("by hand.txt", b"NAME Night Drive\r\n")
        self.drop("by hand.txt")
        self.assertEqual(self.read("by hand.syx")[4:6], b"\x7F\x7F")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--source", required=True)
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.program = os.path.abspath(OPTIONS.program)
    OPTIONS.emulator = os.path.abspath(OPTIONS.emulator)
    OPTIONS.source = os.path.abspath(OPTIONS.source)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
