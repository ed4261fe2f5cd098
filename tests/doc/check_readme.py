#!/usr/bin/env python3
"""Runs the README's command blocks as a user who copies them would.

Every fenced command block (sh, bat, powershell) stands right below a marker:
  <!-- test: in a scratch folder -->  bash runs it in an empty git repository
                                      that holds the files the README names
  <!-- test: in the checkout -->      bash runs it in the source folder
  <!-- test: restore -->              the restore recipe: it must give back the
                                      dump with the device's own IDs
  <!-- test: git -->                  the git recipe: git diff, log -p and show
                                      succeed over good and damaged dumps, show a
                                      changed message as one changed line and a
                                      damaged dump's messages as marked lines
  <!-- test: run by .ci/run -->       every command of it is one that .ci/run runs
  <!-- test: under Wine -->           Wine's cmd runs it beside the Windows build
                                      (only with --windows-program)
  <!-- not run: REASON -->            a MIDI device, Windows PowerShell, root ...
A command block without a marker, or with another one, fails the check.

  check_readme.py --program build/test/dumpline --source .
  check_readme.py --windows-program build/windows/dumpline.exe --emulator tests/windows/wine.sh --source .
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

COMMAND_LANGUAGES = ("sh", "bat", "powershell")
BLOCK = re.compile(r"^(?:<!-- (?P<marker>[^>]*?) -->\n)?```(?P<language>\w*)\n(?P<body>.*?)^```$",
                   re.M | re.S)
TIMEOUT_SECONDS = 600


def blocks(readme):
    """(line number, marker, language, body) of every fenced block."""
    for match in BLOCK.finditer(readme):
        line = readme.count("\n", 0, match.start("language")) + 1
        yield line, match.group("marker"), match.group("language"), match.group("body")


def git_environment(folder):
    """Git as on a fresh machine: no user or system configuration, a fixed author."""
    environment = dict(os.environ, HOME=folder, GIT_CONFIG_NOSYSTEM="1",
                       GIT_AUTHOR_NAME="Test", GIT_AUTHOR_EMAIL="test@example.invalid",
                       GIT_COMMITTER_NAME="Test", GIT_COMMITTER_EMAIL="test@example.invalid")
    environment.pop("GIT_CONFIG_GLOBAL", None)
    return environment


class Checker:
    def __init__(self, options):
        self.source = os.path.abspath(options.source)
        self.program = os.path.abspath(options.program) if options.program else None
        self.windows_program = (os.path.abspath(options.windows_program)
                                if options.windows_program else None)
        self.emulator = os.path.abspath(options.emulator) if options.emulator else None
        self.work = tempfile.mkdtemp(prefix="dumpline-readme-")
        with open(os.path.join(self.source, ".ci", "run")) as f:
            self.ci = self.normalised(f.read())

    def run(self, command, folder, **kwargs):
        environment = git_environment(folder)
        if self.program:
            environment["PATH"] = os.path.dirname(self.program) + os.pathsep + environment["PATH"]
        return subprocess.run(command, cwd=folder, env=environment, capture_output=True,
                              timeout=TIMEOUT_SECONDS, **kwargs)

    def scratch(self):
        """An empty git repository with the files the README's blocks name:
        backup.syx (the example dump), dump.syx (a device's dump, IDs 0 and 21)
        and preset.txt (that dump as text)."""
        folder = tempfile.mkdtemp(dir=self.work)
        self.run(["git", "init", "-q"], folder, check=True)
        shutil.copy(os.path.join(self.source, "examples", "preset.syx"),
                    os.path.join(folder, "backup.syx"))
        self.device_dump = self.convert(["-d", "0", "-m", "21", "-s", "-i",
                                         os.path.join(self.source, "examples", "preset.txt")])
        with open(os.path.join(folder, "dump.syx"), "wb") as f:
            f.write(self.device_dump)
        with open(os.path.join(folder, "preset.txt"), "wb") as f:
            f.write(self.convert(["-t", "-i", os.path.join(folder, "dump.syx")]))
        return folder

    def convert(self, args, folder=None):
        """What the program under test writes on standard output for `args`."""
        program = [self.program] if self.program else [self.emulator, self.windows_program]
        result = subprocess.run(program + args, cwd=folder, capture_output=True, check=True)
        return result.stdout

    def bash(self, body, folder):
        return self.run(["bash", "-e", "-o", "pipefail", "-c", body], folder)

    @staticmethod
    def normalised(text):
        """Commands with their numbers and variable arguments made alike."""
        text = re.sub(r'"\$\{[^}]*\}"|\$\{[^}]*\}|\b\d+\b', "N", text)
        return re.sub(r"[ \t]+", " ", text)

    # Each check returns a list of failures.

    @staticmethod
    def failed_run(result):
        """The failure of a run that did not end with status 0, or none."""
        if result.returncode == 0:
            return []
        said = (result.stderr or result.stdout or b"").decode(errors="replace")[-2000:]
        return ["exit status %d: %s" % (result.returncode, said)]

    def in_a_scratch_folder(self, body):
        return self.failed_run(self.bash(body, self.scratch()))

    def in_the_checkout(self, body):
        return self.failed_run(self.bash(body, self.source))

    def restore(self, body):
        folder = self.scratch()
        failures = self.failed_run(self.bash(body, folder))
        if failures:
            return failures
        with open(os.path.join(folder, "preset.syx"), "rb") as f:
            restored = f.read()
        failures = []
        if restored != self.device_dump:
            failures.append("the recipe does not give back the device's dump byte for byte")
        # Without the recipe's options every message carries 127 for both IDs.
        plain = self.convert(["-i", "preset.txt"], folder)
        starts = [m.start() for m in re.finditer(b"\xF0", plain)]
        if not starts or any(plain[s + 4:s + 6] != b"\x7F\x7F" for s in starts):
            failures.append("without the IDs the dump does not carry 127 and 127")
        if restored == plain:
            failures.append("the recipe passed no IDs")
        return failures

    def git(self, body):
        """History with a good dump, then a truncated one, another maker's, an
        empty file and a text committed as .syx, then the good dump changed:
        every view of it succeeds, the change shows as one changed line and
        each bad file as the program's marked messages."""
        folder = self.scratch()
        failures = self.failed_run(self.bash(body, folder))
        if failures:
            return failures
        text = self.convert(["-t", "-i", "dump.syx"], folder)
        changed = text.replace(b"\nVERSION 3\n", b"\nVERSION 4\n")
        assert changed != text
        with open(os.path.join(folder, "edited.txt"), "wb") as f:
            f.write(changed)
        history = [
            ("good", self.device_dump, None),
            ("truncated", self.device_dump[:300],
             "#! For some reason, the input file couldn't be handled completely"),
            ("another maker", b"\xF0\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7",
             "#! This is no Behringer SysEx dump. Terminating."),
            ("empty", b"", "#! Input file is empty - nothing to do"),
            ("text", text, "#! This is no Behringer SysEx dump. Terminating."),
            ("good again", self.convert(["-d", "0", "-m", "21", "-i", "edited.txt"], folder), None),
        ]
        self.run(["git", "add", ".gitattributes"], folder, check=True)
        for name, content, _ in history:
            with open(os.path.join(folder, "preset.syx"), "wb") as f:
                f.write(content)
            self.run(["git", "add", "preset.syx"], folder, check=True)
            self.run(["git", "commit", "-q", "-m", name], folder, check=True)

        def view(*command):
            result = self.run(list(command), folder)
            if result.returncode != 0:
                failures.append("%s: exit status %d: %s" % (" ".join(command), result.returncode,
                                                            result.stderr.decode()[-300:]))
            return result.stdout.decode(errors="replace")

        def changed_lines(output):
            return [line for line in output.splitlines()
                    if line.startswith(("+", "-")) and not line.startswith(("+++", "---"))]

        last = len(history) - 1
        lines = changed_lines(view("git", "diff", "HEAD~%d" % last, "HEAD"))
        if lines != ["-VERSION 3", "+VERSION 4"]:
            failures.append("git diff of the two good dumps shows %r" % lines)
        log = view("git", "log", "-p")
        for index, (name, _, marked) in enumerate(history):
            commit = "HEAD~%d" % (last - index)
            shown = view("git", "show", commit)
            if marked and "+" + marked not in shown:
                failures.append("git show of the %s dump does not show %r" % (name, marked))
            if "\n    %s\n" % name not in log:
                failures.append("git log -p does not reach the %s commit" % name)
            for other in range(index):
                view("git", "diff", "HEAD~%d" % (last - other), commit)
        return failures

    def run_by_ci(self, body):
        failures = []
        for command in re.split(r"&&|;|\n", body):
            command = command.strip()
            if command and self.normalised(command) not in self.ci:
                failures.append(".ci/run does not run: " + command)
        return failures

    def under_wine(self, body):
        folder = self.scratch()
        shutil.copy(self.windows_program, os.path.join(folder, "dumpline.exe"))
        with open(os.path.join(folder, "block.bat"), "w", newline="\r\n") as f:
            f.write("@echo off\n" + body)
        return self.failed_run(subprocess.run([self.emulator, "cmd", "/c", "block.bat"],
                                              cwd=folder, capture_output=True,
                                              timeout=TIMEOUT_SECONDS))


CHECKS = {
    "test: in a scratch folder": Checker.in_a_scratch_folder,
    "test: in the checkout": Checker.in_the_checkout,
    "test: restore": Checker.restore,
    "test: git": Checker.git,
    "test: run by .ci/run": Checker.run_by_ci,
    "test: under Wine": Checker.under_wine,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", required=True, help="the source folder")
    parser.add_argument("--program", help="the POSIX build: runs every block but the Wine ones")
    parser.add_argument("--windows-program", help="the Windows build: runs the Wine blocks only")
    parser.add_argument("--emulator", help="runs the Windows build, such as tests/windows/wine.sh")
    options = parser.parse_args()
    checker = Checker(options)
    with open(os.path.join(checker.source, "README.md")) as f:
        readme = f.read()

    failed = passed = 0
    try:
        for line, marker, language, body in blocks(readme):
            if language not in COMMAND_LANGUAGES:
                continue
            if marker is None or (marker not in CHECKS and not marker.startswith("not run: ")):
                print("FAIL README.md:%d: a command block without a known marker (%r)"
                      % (line, marker))
                failed += 1
                continue
            if marker.startswith("not run: "):
                print("not run README.md:%d: %s" % (line, marker[len("not run: "):]))
                continue
            on_windows = marker == "test: under Wine"
            if on_windows != bool(options.windows_program):
                continue
            failures = CHECKS[marker](checker, body)
            print("%s README.md:%d (%s)" % ("FAIL" if failures else "ok", line, marker))
            for failure in failures:
                print("  " + failure)
            failed += bool(failures)
            passed += not failures
    finally:
        shutil.rmtree(checker.work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
