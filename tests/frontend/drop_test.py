#!/usr/bin/env python3
"""Drops files on dumpline-drop, as Explorer passes them (every name one word
of the command line), and checks what appears beside them and what the
window shows. Runs the native build, or the Windows build under an emulator.

  drop_test.py --program build/test/dumpline --drop-program build/test/dumpline-drop
  drop_test.py --program build/windows/dumpline.exe \\
      --drop-program build/windows/dumpline-drop.exe --emulator tests/windows/wine.sh
"""

import argparse
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

OPTIONS = None

# Names that a command interpreter would take apart or expand.
AWKWARD_NAMES = ["Rock & Roll (live)", "R&B", "100% ^mix!", "Пресет", "プリセット 1"]


def command(program, args):
    return ([OPTIONS.emulator] if OPTIONS.emulator else []) + [program] + args


def convert(args, folder):
    """What the console program writes for `args`."""
    return subprocess.run(command(OPTIONS.program, args), cwd=folder, capture_output=True,
                          check=True).stdout


def limit_file_size(size):
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write fails instead
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


class DroppedFiles(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dumpline drop ")
        example = os.path.join(OPTIONS.source, "examples", "preset.txt")
        # A device's dump (IDs 0 and 21) and its text as Dumpline writes it.
        self.dump = convert(["-d", "0", "-m", "21", "-s", "-i", example], self.folder)
        self.write("device.syx", self.dump)
        self.text = convert(["-i", "device.syx"], self.folder)
        os.remove(os.path.join(self.folder, "device.syx"))

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, name, content):
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(content)

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def files(self):
        return sorted(os.listdir(self.folder))

    def drop(self, *names, status=0, file_size_limit=None):
        """What the window shows when `names` are dropped."""
        result = subprocess.run(
            command(OPTIONS.drop_program, [os.path.join(self.folder, name) for name in names]),
            cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, timeout=120,
            preexec_fn=limit_file_size(file_size_limit) if file_size_limit else None)
        window = result.stdout.decode(errors="replace").replace("\r\n", "\n")
        self.assertEqual(result.returncode, status, window)
        return window

    def test_each_file_becomes_its_other_form_beside_it(self):
        self.write("device dump.syx", self.dump)
        self.write("edited.txt", self.text)
        window = self.drop("device dump.syx", "edited.txt")
        self.assertEqual(self.read("device dump.txt"), self.text)
        # The text's generated-by line gives the device's IDs back.
        self.assertEqual(self.read("edited.syx"), self.dump)
        self.assertIn("device dump.syx to device dump.txt\n", window)
        self.assertIn("edited.txt to edited.syx\n", window)
        self.assertNotIn("Press any key", window)  # no window of its own here

    def test_names_that_a_command_interpreter_would_split(self):
        for name in AWKWARD_NAMES:
            with self.subTest(name=name):
                self.write(name + ".syx", self.dump)
                self.write(name + " edited.txt", self.text)
                window = self.drop(name + ".syx", name + " edited.txt")
                self.assertEqual(self.read(name + ".txt"), self.text)
                self.assertEqual(self.read(name + " edited.syx"), self.dump)
                self.assertIn("%s.syx to %s.txt\n" % (name, name), window)

    def test_a_text_as_notepad_saves_it_converts_whole(self):
        lines = self.text.replace(b"\r\n", b"\n").split(b"\n")
        notepad = b"\xEF\xBB\xBF" + b"\r\n".join(lines).rstrip(b"\r\n")
        self.write("notepad.txt", notepad)
        self.drop("notepad.txt")
        self.assertEqual(self.read("notepad.syx"), self.dump)

    def test_a_file_that_fails_leaves_nothing_and_says_so(self):
        failures = {
            "another maker.syx": (b"\xF0\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7",
                                  "This is no Behringer SysEx dump. Terminating."),
            "truncated.syx": (self.dump[:100], "For some reason, the input file couldn't"),
            "a text.syx": (self.text, "This is no Behringer SysEx dump. Terminating."),
            "binary.txt": (b"\x90\x01\x02", "First char of file is invalid"),
            "empty.txt": (b"", "Input file is empty - nothing to do"),
        }
        for name, (content, message) in failures.items():
            with self.subTest(name=name):
                self.write(name, content)
                before = self.files()
                window = self.drop(name, status=1)
                self.assertEqual(self.files(), before)
                self.assertEqual(self.read(name), content)
                self.assertIn(message, window)
                self.assertIn("%s was not converted, and nothing was written" % name, window)

    def test_a_write_that_fails_half_way_leaves_nothing(self):
        self.write("preset.txt", self.text)
        window = self.drop("preset.txt", status=1, file_size_limit=300)
        self.assertEqual(self.files(), ["preset.txt"])
        self.assertIn("Cannot write output: ", window)

    def test_an_existing_output_is_never_touched(self):
        self.write("preset.syx", self.dump)
        self.write("preset.txt", b"my own notes\r\n")
        window = self.drop("preset.syx", status=1)
        self.assertEqual(self.read("preset.txt"), b"my own notes\r\n")
        self.assertIn("Skipped preset.syx: preset.txt exists already. Rename or delete it, "
                      "then drop preset.syx again.", window)

    def test_dropping_the_mended_file_again_converts_it(self):
        self.write("transfer.syx", self.dump[:-1])
        self.drop("transfer.syx", status=1)
        self.assertEqual(self.files(), ["transfer.syx"])
        self.write("transfer.syx", self.dump)
        self.drop("transfer.syx")
        self.assertEqual(self.read("transfer.txt"), self.text)

    def test_one_failure_among_several_files(self):
        self.write("good.syx", self.dump)
        self.write("bad.syx", b"\xF0\x41")
        self.write("notes.md", b"# notes\n")
        window = self.drop("bad.syx", "notes.md", "good.syx", status=1)
        self.assertEqual(self.files(), ["bad.syx", "good.syx", "good.txt", "notes.md"])
        self.assertIn("Skipped notes.md: only .syx and .txt files are converted.", window)

    def test_a_text_without_generated_by_line_gets_the_default_ids(self):
        self.write("by hand.txt", b"NAME Night Drive\r\n")
        self.drop("by hand.txt")
        self.assertEqual(self.read("by hand.syx")[4:6], b"\x7F\x7F")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the console program")
    parser.add_argument("--drop-program", required=True)
    parser.add_argument("--emulator", help="runs a Windows build, such as tests/windows/wine.sh")
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.program = os.path.abspath(OPTIONS.program)
    OPTIONS.drop_program = os.path.abspath(OPTIONS.drop_program)
    OPTIONS.emulator = os.path.abspath(OPTIONS.emulator) if OPTIONS.emulator else None
    OPTIONS.source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
