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
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

OPTIONS = None

# Names that a command interpreter would take apart or expand.
AWKWARD_NAMES = ["Rock & Roll (live)", "R&B", "100% ^mix!", "Пресет", "プリセット 1"]


def OPTIONS_EMULATED():
    """True when the drop program is a Windows build run by an emulator."""
    return "--emulator" in sys.argv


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

    def drop(self, *names, status=0, file_size_limit=None, link_fault=None, before=None,
             timeout=120, interrupt_after_rename=None):
        """What the window shows when `names` are dropped; `link_fault` as
        link_faults.cc takes it, `before` run in the child before the start,
        `interrupt_after_rename` the signal that interrupt_after_rename.cc sends."""
        environment = None
        preloads = {}
        if link_fault:
            preloads[OPTIONS.link_faults] = {"DUMPLINE_LINK_FAULT": link_fault}
        if interrupt_after_rename:
            preloads[OPTIONS.interrupt_after_rename] = {
                "DUMPLINE_INTERRUPT_AFTER_RENAME": str(int(interrupt_after_rename))}
        if preloads:
            environment = dict(os.environ, LD_PRELOAD=":".join(preloads),
                               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "")
                               + ":verify_asan_link_order=0")
            for variables in preloads.values():
                environment.update(variables)
        result = subprocess.run(
            command(OPTIONS.drop_program, [os.path.join(self.folder, name) for name in names]),
            cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, timeout=timeout, env=environment,
            preexec_fn=before or (limit_file_size(file_size_limit) if file_size_limit else None))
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

    def test_the_hint_to_drop_files_only_when_none_was_dropped(self):
        self.write("preset.syx", self.dump)
        for names in ((), ("preset.syx",)):
            with self.subTest(names=names):
                window = self.drop(*names)
                self.assertEqual("Drop .syx or .txt files on dumpline-drop to convert them.\n"
                                 in window, not names, window)

    def test_large_files_in_one_drop(self):
        # Past 4 MiB of output a writer thread takes over, for each file anew: a second
        # file's writer that stopped at once would hold the window for good. And each
        # text counts its own messages: two of 16,000 make no 16,385th.
        lines = b"".join(b"KNOB %05d %s\n" % (number, b"CC 74 MIN 0 MAX 127 ABSOLUTE " * 10)
                         for number in range(16000))
        self.write("lines.txt", lines)
        dump = convert(["-d", "0", "-m", "21", "-i", "lines.txt"], self.folder)
        os.remove(os.path.join(self.folder, "lines.txt"))
        self.write("large.syx", dump)
        text = convert(["-i", "large.syx"], self.folder)
        self.write("edited.txt", text)
        self.write("edited again.txt", text)
        self.assertGreater(min(len(text), len(dump)), 4 * 1024 * 1024)
        window = self.drop("large.syx", "edited.txt", "edited again.txt", timeout=30)
        self.assertTrue(self.read("large.txt") == text)
        self.assertTrue(self.read("edited.syx") == dump)
        self.assertTrue(self.read("edited again.syx") == dump)
        self.assertNotIn("More than 16384 messages", window)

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

    def test_a_text_with_a_byte_order_mark_is_dropped_but_refused_by_the_console(self):
        # What the Windows README says of each program for Notepad's "UTF-8 with BOM".
        self.write("with mark.txt", b"\xEF\xBB\xBF" + self.text)
        console = subprocess.run(command(OPTIONS.program, ["-i", "with mark.txt", "-o", "x.syx"]),
                                 cwd=self.folder, capture_output=True)
        self.assertEqual(console.returncode, 2)
        self.assertIn(b"First char of file is invalid, cannot convert to SysEx. Terminating.",
                      console.stderr)
        self.assertEqual(self.files(), ["with mark.txt"])
        self.drop("with mark.txt")
        self.assertEqual(self.read("with mark.syx"), self.dump)

    def drop_refused(self, name, content):
        """Drops `name` holding `content`, which must convert to nothing: status
        1, the file as it was and nothing beside it. Returns the window."""
        self.write(name, content)
        before = self.files()
        window = self.drop(name, status=1)
        self.assertEqual(self.files(), before)
        self.assertEqual(self.read(name), content)
        return window

    def test_a_file_that_fails_leaves_nothing_and_says_so(self):
        failures = {
            "another maker.syx": (b"\xF0\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7",
                                  "This is no Behringer SysEx dump. Terminating."),
            "truncated.syx": (self.dump[:100], "For some reason, the input file couldn't"),
            "a text.syx": (self.text, "This is no Behringer SysEx dump. Terminating."),
            "binary.txt": (b"\x90\x01\x02", "First char of file is invalid"),
            "letters.txt": ("NAME Пресет\r\n".encode("utf-16"),
                            "This UTF-16 text holds a character beyond ASCII, which a dump "
                            "cannot carry: save it as UTF-8. Terminating."),
            # Without its mark, its NUL bytes would become the dump.
            "no mark.txt": (self.text.decode("ascii").encode("utf-16-le"),
                            "This text is UTF-16 without a byte-order mark"),
            "no mark, big-endian.txt": (self.text.decode("ascii").encode("utf-16-be"),
                                        "This text is UTF-16 without a byte-order mark"),
            # Its first 32 letters tell it: whatever comes after them.
            "no mark, a letter beyond ASCII later.txt": (
                (32 * "x" + "é\r\n").encode("utf-16-le"),
                "This text is UTF-16 without a byte-order mark"),
            "a stray byte.txt": ("NAME x\r\n".encode("utf-16") + b"x",
                                 "This UTF-16 text holds a character beyond ASCII"),
        }
        for name, (content, message) in failures.items():
            with self.subTest(name=name):
                window = self.drop_refused(name, content)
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
        # After a file converted, a text of comments alone still writes nothing.
        self.write("comments.txt", b"# notes\r\n")
        window = self.drop("bad.syx", "notes.md", "good.syx", "comments.txt", status=1)
        self.assertEqual(self.files(),
                         ["bad.syx", "comments.txt", "good.syx", "good.txt", "notes.md"])
        self.assertIn("Skipped notes.md: only .syx and .txt files are converted.", window)
        self.assertIn("comments.txt holds no line to convert, and nothing was written.", window)

    def test_a_file_with_nothing_to_convert_leaves_nothing_and_says_so(self):
        empty = {
            "empty.txt": b"",
            "mark only.txt": b"\xEF\xBB\xBF",
            "mark and line end.txt": b"\xEF\xBB\xBF\r\n",
            # Notepad's "Unicode" text with nothing typed: the mark alone, either way round.
            "unicode mark only.txt": b"\xFF\xFE",
            "unicode big-endian mark only.txt": b"\xFE\xFF",
            "unicode mark and line end.txt": b"\xFF\xFE\r\x00\n\x00",
            "comments.txt": b"# notes\r\n\r\n  ; more notes\r\n",
            "nothing.syx": b"",
        }
        for name, content in empty.items():
            with self.subTest(name=name):
                window = self.drop_refused(name, content)
                what = "message" if name.endswith(".syx") else "line"
                self.assertIn("%s holds no %s to convert, and nothing was written.\n"
                              % (name, what), window)
                self.assertNotIn("see the messages above", window)
                if name in ("empty.txt", "mark only.txt"):
                    self.assertNotIn("generated-by", window)  # no IDs for no dump

    def test_the_ids_come_from_the_generated_by_line_as_the_readme_reads_it(self):
        body = self.text.split(b"\n", 1)[1]
        first = b"# Generated by Dumpline. Input was DeviceID 0, ModelID 21"
        for name, line in (("edited", first + b" ; edited by me"), ("blanks", first + b"   "),
                           ("plain", first)):
            with self.subTest(name=name):
                self.write(name + ".txt", line + b"\n" + body)
                window = self.drop(name + ".txt")
                self.assertEqual(self.read(name + ".syx"), self.dump)
                self.assertIn("%s.txt to %s.syx\nIDs 0 and 21 from the first line.\n"
                              % (name, name), window)

    def test_a_last_line_without_line_end_whatever_byte_follows_the_text(self):
        # A text is read into a buffer one byte longer, for the line end that its last line
        # may lack. The C library hands each text below the memory of the text read just
        # before it, one byte longer, whose last byte, a CR or an LF, then stands right
        # behind the text: no line end of this text's own.
        without_line_end = self.text.rstrip(b"\r\n")
        names = []
        for line_end, end_name in ((b"\r", "CR"), (b"\n", "LF")):
            before = "ends in %s.txt" % end_name
            self.write(before, without_line_end + line_end)
            self.write("after " + before, without_line_end)
            names += [before, "after " + before]
        self.drop(*names)
        for name in names:
            with self.subTest(name=name):
                self.assertEqual(self.read(name[:-4] + ".syx"), self.dump)

    def test_fe_or_ff_alone_starts_no_unicode_text(self):
        texts = {
            "fe.txt": (b"\xFE\r\nNAME Night Drive\r\n", 1, "First char of file is invalid"),
            "ff.txt": (b"x\xFF\r\nNAME Night Drive\r\n", 0, "Skipping line."),
        }
        for name, (content, status, message) in texts.items():
            with self.subTest(name=name):
                self.write(name, content)
                self.assertIn(message, self.drop(name, status=status))
        self.assertEqual(self.read("ff.syx")[9:-1], b"NAME Night Drive")

    def test_a_generated_by_line_after_a_blank_line_names_no_ids_to_all_three_readers(self):
        # The drop program, the README's recipe and the merge driver read line 1 alone.
        self.write("late line.txt", b"\r\n" + self.text)
        window = self.drop("late line.txt")
        self.assertIn("late line.txt to late line.syx\nNo generated-by line: IDs 127 and 127.\n",
                      window)
        dropped = self.read("late line.syx")
        self.assertEqual(dropped[4:6], b"\x7F\x7F")
        with open(os.path.join(OPTIONS.source, "README.md")) as f:
            recipe = re.search(r"^<!-- test: restore -->\n```sh\n(ids=.*)\n", f.read(), re.M).group(1)
        with open(os.path.join(OPTIONS.source, "src", "merge", "dumpline-merge.sh")) as f:
            driver = re.search(r"^ids_of\(\) \{\n  (sed .*) \"\$1\"\n\}", f.read(), re.M).group(1)
        readers = {"the recipe": recipe.replace("preset.txt", "'late line.txt'") + '; echo "$ids"',
                   "the merge driver": driver + " 'late line.txt'"}
        for reader, script in readers.items():
            with self.subTest(reader=reader):
                ids = subprocess.run(["bash", "-c", script], cwd=self.folder, capture_output=True,
                                     check=True, text=True).stdout.split()
                self.assertEqual(ids, [])
                self.assertEqual(convert(ids + ["-i", "late line.txt"], self.folder), dropped)
        # The same text with its generated-by line first gets its IDs from all three.
        self.write("first line.txt", self.text)
        self.drop("first line.txt")
        for reader, script in readers.items():
            with self.subTest(reader=reader, line="first"):
                ids = subprocess.run(["bash", "-c", script.replace("late line", "first line")],
                                     cwd=self.folder, capture_output=True, check=True,
                                     text=True).stdout.split()
                self.assertEqual(ids, ["-d", "0", "-m", "21"])
                self.assertEqual(convert(ids + ["-i", "first line.txt"], self.folder),
                                 self.read("first line.syx"))

    def test_utf16_without_its_mark_is_refused_in_one_message(self):
        self.write("no mark.txt", self.text.decode("ascii").encode("utf-16-le"))
        window = self.drop_refused("no mark.txt", self.read("no mark.txt"))
        self.assertEqual(window.split("\n")[2:], [
            "no mark.txt to no mark.syx",
            "This text is UTF-16 without a byte-order mark, whose NUL bytes would go into the "
            "dump: save it as UTF-8. Terminating.",
            "no mark.txt was not converted, and nothing was written: see the messages above.", ""])

    def test_a_text_without_generated_by_line_gets_the_default_ids_and_says_so(self):
        self.write("by hand.txt", b"NAME Night Drive\r\n")
        window = self.drop("by hand.txt")
        self.assertEqual(self.read("by hand.syx")[4:6], b"\x7F\x7F")
        self.assertIn("No generated-by line: IDs 127 and 127.\n", window)

    def test_an_id_above_255_is_refused_and_quoted_as_written(self):
        for name, number in (("wrong", b"300"), ("huge", b"99999999999999999999999")):
            with self.subTest(number=number):
                self.write(name + ".txt", self.text.replace(b"DeviceID 0,", b"DeviceID %s," % number))
                window = self.drop(name + ".txt", status=1)
                self.assertEqual([n for n in self.files() if n.startswith(name)], [name + ".txt"])
                self.assertIn("Skipped %s.txt: its first line names DeviceID %s and ModelID 21, "
                              "but an ID goes from 0 to 255.\n" % (name, number.decode()), window)

    def test_a_folder_is_skipped_as_a_folder(self):
        for name in ("presets.syx", "presets"):
            with self.subTest(name=name):
                os.mkdir(os.path.join(self.folder, name))
                window = self.drop(name, status=1)
                self.assertIn("Skipped %s: it is a folder. Drop the .syx and .txt files in it "
                              "instead.\n" % name, window)
                self.assertEqual(os.listdir(os.path.join(self.folder, name)), [])

    def test_a_text_saved_with_both_extensions_gives_the_name_before_them(self):
        self.write("mine.syx.txt", self.text)
        window = self.drop("mine.syx.txt")
        self.assertEqual(self.files(), ["mine.syx", "mine.syx.txt"])
        self.assertEqual(self.read("mine.syx"), self.dump)
        self.assertIn("mine.syx.txt to mine.syx\n", window)

    def test_a_unicode_text_of_notepad_converts_as_its_ascii(self):
        lines = self.text.replace(b"\r\n", b"\n").decode("ascii").replace("\n", "\r\n")
        for name, encoding in (("little", "utf-16-le"), ("big", "utf-16-be")):
            with self.subTest(encoding=encoding):
                mark = "\ufeff".encode(encoding)
                self.write(name + ".txt", mark + lines.encode(encoding))
                window = self.drop(name + ".txt")
                self.assertEqual(self.read(name + ".syx"), self.dump)
                self.assertIn("IDs 0 and 21 from the first line.", window)

    @unittest.skipIf(os.name != "posix" or OPTIONS_EMULATED(), "the bits of a POSIX file")
    def test_each_new_file_gets_the_bits_of_a_file_created_now(self):
        outputs = {"preset.syx": "preset.txt", "second.syx": "second.txt", "third.txt": "third.syx"}
        self.write("preset.syx", self.dump)
        self.write("second.syx", self.dump)
        self.write("third.txt", self.text)
        self.drop(*outputs, before=lambda: os.umask(0o027))
        for output in outputs.values():
            with self.subTest(output=output):
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.folder, output)).st_mode),
                                 0o640)

    @unittest.skipIf(OPTIONS_EMULATED(), "the link fault is a POSIX library preloaded")
    def test_links_that_fail_or_a_name_taken_meanwhile(self):
        taken = b"taken by another program\n"
        cases = {
            # A file system without links: the name is given by a rename.
            "unsupported": (0, None),
            # Another program takes the name while the dump converts: its file stays.
            "taken": (1, "Cannot write output: File exists"),
            "both": (1, "Cannot write output: File exists"),
        }
        for fault, (status, message) in cases.items():
            with self.subTest(fault=fault):
                self.write(fault + ".syx", self.dump)
                window = self.drop(fault + ".syx", status=status, link_fault=fault)
                self.assertEqual(self.read(fault + ".txt"), taken if status else self.text)
                self.assertEqual(sorted(n for n in self.files() if n.startswith(fault)),
                                 [fault + ".syx", fault + ".txt"])
                self.assertFalse([n for n in self.files() if n.startswith(".")])
                if message:
                    self.assertIn(message, window)

    @unittest.skipIf(OPTIONS_EMULATED(), "a POSIX signal, sent by a preloaded library")
    def test_an_interrupt_as_a_file_takes_its_name_ends_the_drop_after_that_file(self):
        self.write("first.syx", self.dump)
        self.write("second.syx", self.dump)
        # Where links fail, the new file takes its name by a rename, right after which
        # the interrupt comes.
        self.drop("first.syx", "second.syx", status=-signal.SIGINT, link_fault="unsupported",
                  interrupt_after_rename=signal.SIGINT)
        self.assertEqual(self.files(), ["first.syx", "first.txt", "second.syx"])
        self.assertEqual(self.read("first.txt"), self.text)

    @unittest.skipIf(OPTIONS_EMULATED(), "a POSIX limit on open files")
    def test_every_file_read_is_closed_again(self):
        names = ["text %02d.txt" % number for number in range(40)]
        for name in names:
            self.write(name, self.text)

        def few_open_files():
            resource.setrlimit(resource.RLIMIT_NOFILE, (16, 16))
        self.drop(*names, before=few_open_files)
        for name in names:
            self.assertEqual(self.read(name.replace(".txt", ".syx")), self.dump)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the console program")
    parser.add_argument("--drop-program", required=True)
    parser.add_argument("--emulator", help="runs a Windows build, such as tests/windows/wine.sh")
    parser.add_argument("--link-faults", help="the library that makes link fail (link_faults.cc)")
    parser.add_argument("--interrupt-after-rename",
                        help="the library that interrupts after rename (interrupt_after_rename.cc)")
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.program = os.path.abspath(OPTIONS.program)
    OPTIONS.drop_program = os.path.abspath(OPTIONS.drop_program)
    OPTIONS.emulator = os.path.abspath(OPTIONS.emulator) if OPTIONS.emulator else None
    if OPTIONS.link_faults:
        OPTIONS.link_faults = os.path.abspath(OPTIONS.link_faults)
    if OPTIONS.interrupt_after_rename:
        OPTIONS.interrupt_after_rename = os.path.abspath(OPTIONS.interrupt_after_rename)
    OPTIONS.source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
