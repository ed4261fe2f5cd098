#!/usr/bin/env python3
"""The Windows build in a console of its own and on disk, run under Wine:
a read-only or hidden file converted in place stays so; Ctrl+C during a run
(Wine turns SIGINT into the console's Ctrl+C event) leaves the input as it
was and no new file beside it, with a status that is not 0 (Ctrl+Break and
closing the console window go through the same handler; Wine cannot send
them here); and the drop program's window, a real console behind a
pseudo-terminal, shows file names of any language as they are and waits for
a key; the converter started there without -i says how to end the typed
text, and says nothing of it when standard input is a file or a pipe.

  console_test.py --program build/windows/dumpline.exe \\
      --drop-program build/windows/dumpline-drop.exe --emulator tests/windows/wine.sh
"""

import argparse
import glob
import hashlib
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

OPTIONS = None
LINE = b"KNOB 1 CC 74 MIN 0 MAX 127 ABSOLUTE\r\n"
TYPED = (b"Reading the text typed here: end it with Ctrl+Z and Enter at the start of a line, "
         b"or give a file with -i.\n")


class WindowsConsole(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dumpline-windows-")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def wine(self, *args, **kwargs):
        return subprocess.run([OPTIONS.emulator] + list(args), cwd=self.folder,
                              capture_output=True, timeout=120, **kwargs)

    def attributes(self, name):
        """The letters that cmd's attrib shows for the file."""
        shown = self.wine("cmd", "/c", "attrib", name).stdout.decode(errors="replace")
        letters = re.match(r"(.*?)[A-Za-z]:\\", shown)
        return set(letters.group(1).split()) - {"A"} if letters else {shown}

    def test_a_read_only_or_hidden_file_stays_so(self):
        source = os.path.join(OPTIONS.source, "examples")
        for name, mark, expected in (("read only.txt", "R", {"R"}), ("hidden.txt", "H", {"H"})):
            with self.subTest(name=name):
                shutil.copy(os.path.join(source, "preset.txt"), self.path(name))
                if mark == "R":
                    os.chmod(self.path(name), 0o444)  # how Wine keeps the read-only mark
                else:
                    self.wine("cmd", "/c", "attrib", "+h", name)
                self.assertEqual(self.attributes(name), expected)
                result = self.wine(OPTIONS.program, "-i", name, "-o", name)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.path(name), "rb") as f, \
                        open(os.path.join(source, "preset.syx"), "rb") as example:
                    self.assertEqual(f.read(), example.read())
                self.assertEqual(self.attributes(name), expected)

    def interrupt(self, program, args, new_file_pattern):
        """Runs `program` and sends it Ctrl+C once its new file holds data."""
        process = subprocess.Popen([OPTIONS.emulator, program] + args, cwd=self.folder,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        started = time.monotonic()
        while time.monotonic() - started < 60 and process.poll() is None:
            if any(os.path.getsize(f) > 0 for f in glob.glob(self.path(new_file_pattern))):
                break
            time.sleep(0.005)
        self.assertIsNone(process.poll(), "the run ended before its new file held data")
        process.send_signal(signal.SIGINT)
        _, messages = process.communicate(timeout=60)
        return process.returncode, messages

    def large_text(self, name):
        with open(self.path(name), "wb") as f:
            f.write(LINE * (200 * 1024 * 1024 // len(LINE)))
        with open(self.path(name), "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def test_ctrl_c_leaves_the_input_and_no_new_file(self):
        digest = self.large_text("large.txt")
        status, messages = self.interrupt(OPTIONS.program, ["-i", "large.txt", "-o", "large.txt"],
                                          "*.tmp")
        self.assertNotEqual(status, 0, messages)
        self.assertEqual(sorted(os.listdir(self.folder)), ["large.txt"])
        with open(self.path("large.txt"), "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest)

    def test_ctrl_c_in_the_drop_program_leaves_nothing_beside(self):
        self.large_text("large.txt")
        status, messages = self.interrupt(OPTIONS.drop_program, [self.path("large.txt")], "*.tmp")
        self.assertNotEqual(status, 0, messages)
        self.assertEqual(sorted(os.listdir(self.folder)), ["large.txt"])


    def run_in_console(self, program, args, keys_after):
        """Runs `program` in a Wine console behind a pseudo-terminal; types each
        of `keys_after`'s keys once the window shows its words. Returns what the
        window showed, without the terminal's control sequences, and the status."""
        process_id, terminal = pty.fork()
        if process_id == 0:
            os.chdir(self.folder)
            os.execv(OPTIONS.emulator, [OPTIONS.emulator, program] + args)
        shown = b""
        keys = list(keys_after)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if select.select([terminal], [], [], 0.2)[0]:
                try:
                    piece = os.read(terminal, 4096)
                except OSError:  # the program has ended
                    break
                if not piece:
                    break
                shown += piece
            window = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown)
            if keys and keys[0][0] in window.replace(b"\r", b"").replace(b"\n", b""):
                time.sleep(0.2)
                os.write(terminal, keys.pop(0)[1])
        else:
            os.kill(process_id, signal.SIGKILL)
        _, status = os.waitpid(process_id, 0)
        os.close(terminal)
        window = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown).decode(errors="replace")
        self.assertEqual(keys, [], window)
        return window, os.waitstatus_to_exitcode(status)

    def test_without_i_the_console_says_how_to_end_the_typed_text(self):
        # Wine's console delivers no Ctrl+Z from a pseudo-terminal, so the text
        # is not ended here (terminal_test.py ends it with Ctrl+D on POSIX):
        # the words are shown, the run reads the line typed (the console echoes
        # it while a read waits), and Ctrl+C ends it without a file. (The
        # status that Wine gives a console program ended so is 0.)
        window, _ = self.run_in_console(OPTIONS.program, ["-o", "out.syx"], [
            (TYPED.rstrip(b"\n"), b"NAME Typed\r"), (b"NAME Typed", b"\x03")])
        self.assertIn(TYPED.decode().rstrip("\n"), window.replace("\r", "").replace("\n", ""))
        self.assertEqual(os.listdir(self.folder), [])

    def test_a_file_a_pipe_or_nul_on_standard_input_gets_no_such_words(self):
        shutil.copy(os.path.join(OPTIONS.source, "examples", "preset.txt"), self.path("preset.txt"))
        direction = b"First byte is no SysEx start - using text to SysEx conversion.\n"
        with open(self.path("preset.txt"), "rb") as text:
            from_file = self.wine(OPTIONS.program, stdin=text)
            text.seek(0)
            from_pipe = self.wine(OPTIONS.program, input=text.read())
        # The C library takes the NUL device for a terminal too; it gives no byte.
        from_nul = self.wine(OPTIONS.program, stdin=subprocess.DEVNULL)
        for name, result, said in (("a file", from_file, direction),
                                   ("a pipe", from_pipe, direction), ("NUL", from_nul, b"")):
            with self.subTest(standard_input=name):
                self.assertEqual(result.returncode, 0, result.stderr)
                _, _, rest = result.stderr.replace(b"\r\n", b"\n").partition(b"\n")
                self.assertEqual(rest, said)

    def test_the_drop_window_shows_names_of_any_language(self):
        names = ["Пресет", "プリセット 1"]
        for name in names:
            shutil.copy(os.path.join(OPTIONS.source, "examples", "preset.syx"),
                        self.path(name + ".syx"))
        process_id, terminal = pty.fork()
        if process_id == 0:
            os.chdir(self.folder)
            os.execv(OPTIONS.emulator, [OPTIONS.emulator, OPTIONS.drop_program]
                     + [self.path(name + ".syx") for name in names])
        shown = b""
        key_sent = False
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if select.select([terminal], [], [], 0.2)[0]:
                try:
                    piece = os.read(terminal, 4096)
                except OSError:  # the program has ended
                    break
                if not piece:
                    break
                shown += piece
            if b"Press any key" in shown and not key_sent:
                os.write(terminal, b"x")
                key_sent = True
        _, status = os.waitpid(process_id, 0)
        os.close(terminal)
        window = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown).decode(errors="replace")
        for name in names:
            self.assertIn("%s.syx to %s.txt" % (name, name), window)
        self.assertTrue(key_sent, window)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, window)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--drop-program", required=True)
    parser.add_argument("--emulator", required=True)
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.program = os.path.abspath(OPTIONS.program)
    OPTIONS.drop_program = os.path.abspath(OPTIONS.drop_program)
    OPTIONS.emulator = os.path.abspath(OPTIONS.emulator)
    OPTIONS.source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
