#!/usr/bin/env python3
"""The program without -i at a terminal (a pseudo-terminal here): it says,
right after the banner, that it reads the text typed there and how to end
it, waits for that text, and converts it once Ctrl+D ends it. Standard input
that is a file or a pipe, and -i at a terminal, get no such words.

  terminal_test.py --program build/test/dumpline
"""

import argparse
import os
import pty
import select
import subprocess
import sys
import tempfile
import time
import unittest

OPTIONS = None
BANNER = b"Dumpline Version 0.3 "
TYPED = (b"Reading the text typed here: end it with Ctrl+D at the start of a line, "
         b"or give a file with -i.\n")
DIRECTION = b"First byte is no SysEx start - using text to SysEx conversion.\n"
TEXT = b"NAME Typed\nKNOB 1 CC 74\n"
CTRL_D = b"\x04"


def read_until(stream, wanted, seconds=10):
    """What `stream` (a file descriptor) delivers until it holds `wanted` or ends."""
    shown = b""
    deadline = time.monotonic() + seconds
    while wanted not in shown and time.monotonic() < deadline:
        if select.select([stream], [], [], 0.1)[0]:
            piece = os.read(stream, 4096)
            if not piece:
                break
            shown += piece
    return shown


class Terminal(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dumpline-terminal-")

    def tearDown(self):
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
        os.rmdir(self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def expected_dump(self):
        with open(self.path("typed.txt"), "wb") as f:
            f.write(TEXT)
        return subprocess.run([OPTIONS.program, "-i", self.path("typed.txt")],
                              capture_output=True, check=True).stdout

    def start_at_terminal(self, *args):
        """The program with a pseudo-terminal as standard input, its other
        streams pipes; returns it and the terminal's side of the test."""
        ours, theirs = pty.openpty()  # canonical, as a terminal starts: Ctrl+D ends the text
        process = subprocess.Popen([OPTIONS.program] + list(args), cwd=self.folder,
                                   stdin=theirs, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(theirs)
        self.addCleanup(os.close, ours)
        self.addCleanup(self.end, process)
        return process, ours

    @staticmethod
    def end(process):
        """Ends a run that still waits (after a failed assertion) and closes its pipes."""
        if process.poll() is None:
            process.kill()
        process.communicate()

    def test_at_a_terminal_it_says_how_to_end_the_text_and_waits_for_it(self):
        expected = self.expected_dump()
        process, terminal = self.start_at_terminal("-o", "out.syx")
        shown = read_until(process.stderr.fileno(), TYPED)
        banner, _, said = shown.partition(b"\n")
        self.assertTrue(banner.startswith(BANNER), shown)
        self.assertEqual(said, TYPED)
        time.sleep(0.2)
        self.assertIsNone(process.poll(), "the run did not wait for the typed text")
        self.assertFalse(os.path.exists(self.path("out.syx")))
        # Typed line by line, then Ctrl+D at the start of a line.
        for line in TEXT.splitlines(keepends=True):
            os.write(terminal, line)
        os.write(terminal, CTRL_D)
        output, rest = process.communicate(timeout=30)
        messages = said + rest
        self.assertEqual(process.returncode, 0, messages)
        self.assertEqual(messages, TYPED + DIRECTION)
        self.assertEqual(output, b"")
        with open(self.path("out.syx"), "rb") as f:
            self.assertEqual(f.read(), expected)

    def test_a_file_or_a_pipe_on_standard_input_and_i_at_a_terminal_get_no_such_words(self):
        expected = self.expected_dump()
        with open(self.path("typed.txt"), "rb") as text:
            from_file = subprocess.run([OPTIONS.program], stdin=text, capture_output=True,
                                       timeout=30)
        from_pipe = subprocess.run([OPTIONS.program], input=TEXT, capture_output=True,
                                   timeout=30)
        process, _ = self.start_at_terminal("-i", "typed.txt")
        output, messages = process.communicate(timeout=30)
        at_terminal = subprocess.CompletedProcess([], process.returncode, output, messages)
        for name, result in (("a file", from_file), ("a pipe", from_pipe),
                             ("-i at a terminal", at_terminal)):
            with self.subTest(standard_input=name):
                banner, _, said = result.stderr.partition(b"\n")
                self.assertTrue(banner.startswith(BANNER), result.stderr)
                self.assertEqual(said, DIRECTION)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, expected)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.program = os.path.abspath(OPTIONS.program)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
