#!/usr/bin/env python3
"""Runs the README's command blocks as a user who copies them would.

Every fenced command block (sh, bat, powershell) stands right below a marker.
The blocks call the program by name: the README's PATH line puts the release
build on the PATH, and here every block but that one runs with the program
under test first on the PATH instead. A block that calls it by name before
the PATH line fails the check, since a newcomer's shell would not find it.
The recipes that a user runs on files of their own are also run on a damaged
input, pasted as into a terminal (bash without -e), and must do there what
the README says:
  <!-- test: in a scratch folder -->  bash runs it in an empty git repository
                                      that holds the files the README names
  <!-- test: in the checkout -->      bash runs it in the source folder
  <!-- test: put on the PATH -->      bash runs it in the source folder, without
                                      the program on the PATH: then dumpline is
                                      the release build (which the first command
                                      made), and it runs
  <!-- test: convert -->              the first recipes; with a truncated dump
                                      the text holds every line before the damage
  <!-- test: restore -->              the restore recipe: it must give back the
                                      dump with the device's own IDs; a text
                                      without its last line end gives the
                                      messages of the lines before it
  <!-- test: keep the text -->        the text committed; another maker's dump
                                      is refused and nothing is committed
  <!-- test: warning check -->        a clean run says nothing, warnings and a
                                      failed run are told apart
  <!-- test: git -->                  the git recipe: git diff, log -p and show
                                      succeed over good and damaged dumps, show a
                                      changed message as one changed line, a
                                      damaged dump's messages as marked lines and
                                      a text saved as a dump as it is
  <!-- test: run by .ci/run -->       every command of it is one that .ci/run runs
  <!-- test: merge -->                the merge driver's set-up, the recipe
  <!-- test: finish a merge -->       that finishes a conflict, the conflict
  <!-- test: diff3 conflict -->       made again in diff3 style and the branches
  <!-- test: octopus merge -->        of an octopus merge one at a time: each
                                      run by tests/git/merge_driver_test.py,
                                      which must read the block by its marker
  <!-- test: library to text -->     the library folder's recipes, in a folder as
  <!-- test: library to dumps -->     the page keeps its library in: every dump's
                                      text beside it, and each text edited back to
                                      its dump with its IDs; a damaged file is named
                                      and the file it would replace left as it was
  <!-- test: library in git -->       a change of the library folder committed and
  <!-- test: library pulled -->       pushed shows as text lines, and a clone pulls it
  <!-- test: under Wine -->           Wine's cmd runs it beside the Windows build
                                      (only with --windows-program); with a
                                      truncated dump the text holds every line
                                      before the damage
  <!-- not run: REASON -->            a MIDI device, Windows PowerShell, root ...
A command block without a marker, or with another one, fails the check.

With --windows-readme, the README.txt of the Windows ZIP is checked too: a
plain text with CR LF line ends and no build steps, whose cmd commands (the
lines indented by four blanks that set the PATH, go to the presets' folder
and start dumpline.exe) run under Wine's cmd with the program in a folder of
its own, also with a truncated dump; its PowerShell lines are not run.

  check_readme.py --program build/test/dumpline --source .
  check_readme.py --windows-program build/windows/dumpline.exe --emulator tests/windows/wine.sh \
      --source . --windows-readme build/windows/README.txt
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
INCOMPLETE = "For some reason, the input file couldn't be handled completely"
FOREIGN = "This is no Behringer SysEx dump. Terminating."
ANOTHER_MAKERS_DUMP = b"\xF0\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7"
# A command that starts with the program's bare name (not a path to it).
CALLS_BY_NAME = re.compile(r"(?:^|[;&|(]|\$\(|\b(?:then|else|do|if)\s)\s*dumpline(?:-merge)?\s", re.M)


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

    def run(self, command, folder, program_on_path=True, **kwargs):
        environment = git_environment(folder)
        if self.program and program_on_path:
            environment["PATH"] = os.path.dirname(self.program) + os.pathsep + environment["PATH"]
        return subprocess.run(command, cwd=folder, env=environment, capture_output=True,
                              timeout=TIMEOUT_SECONDS, **kwargs)

    def scratch(self, damage=None):
        """An empty git repository with the files the README's blocks name:
        backup.syx (the example dump), dump.syx (a device's dump, IDs 0 and 21)
        and preset.txt (that dump as text); `damage` spoils them: "truncated"
        cuts both dumps inside a message, "foreign" makes them another maker's,
        "no final line end" takes the text's last line end away."""
        folder = tempfile.mkdtemp(dir=self.work)
        self.run(["git", "init", "-q"], folder, check=True)
        with open(os.path.join(self.source, "examples", "preset.syx"), "rb") as f:
            self.backup_dump = f.read()
        self.device_dump = self.convert(["-d", "0", "-m", "21", "-s", "-i",
                                         os.path.join(self.source, "examples", "preset.txt")])
        self.write(folder, "dump.syx", self.device_dump)
        self.device_text = self.convert(["-t", "-i", os.path.join(folder, "dump.syx")])
        files = {"backup.syx": self.backup_dump, "dump.syx": self.device_dump,
                 "preset.txt": self.device_text}
        if damage == "truncated":
            files["backup.syx"] = self.backup_dump[:300]
            files["dump.syx"] = self.device_dump[:300]
        elif damage == "foreign":
            files["backup.syx"] = files["dump.syx"] = ANOTHER_MAKERS_DUMP
        elif damage == "no final line end":
            files["preset.txt"] = self.device_text.rstrip(b"\r\n")
        for name, content in files.items():
            self.write(folder, name, content)
        return folder

    @staticmethod
    def write(folder, name, content):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)

    @staticmethod
    def read(folder, name):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    @staticmethod
    def cut_short(part, whole, unit_end):
        """Failures unless `part` is the start of `whole`, shorter, ending where a unit ends."""
        if part is None:
            return ["no output file was written"]
        if not (len(part) < len(whole) and whole.startswith(part) and part.endswith(unit_end)):
            return ["the output is not every whole line or message before the damage: %r"
                    % part[-80:]]
        return []

    def convert(self, args, folder=None):
        """What the program under test writes on standard output for `args`."""
        program = [self.program] if self.program else [self.emulator, self.windows_program]
        result = subprocess.run(program + args, cwd=folder, capture_output=True, check=True)
        return result.stdout

    def bash(self, body, folder):
        return self.run(["bash", "-e", "-o", "pipefail", "-c", body], folder)

    def pasted(self, body, folder):
        """`body` as pasted into a terminal, which goes on after a failed command."""
        result = self.run(["bash", "-c", body], folder)
        return result, (result.stdout + result.stderr).decode(errors="replace")

    @staticmethod
    def says(output, text):
        return [] if text in output else ["with a damaged input it does not say %r: %s"
                                          % (text, output[-500:])]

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

    def put_on_the_path(self, body):
        """After the block, `dumpline` is the release build of the checkout."""
        result = self.run(["bash", "-e", "-c", body + "\ncommand -v dumpline\ndumpline -h"],
                          self.source, program_on_path=False)
        found = result.stdout.decode().strip()
        release = os.path.join(self.source, "build", "release", "dumpline")
        failures = []
        if found != release:
            failures.append("after it, dumpline is %r, not %s" % (found, release))
        if b"Usage: dumpline [options]" not in result.stderr:
            failures.append("after it, dumpline -h does not run the program: %s"
                            % result.stderr.decode(errors="replace")[-300:])
        return failures

    def convert_recipe(self, body):
        failures = self.in_a_scratch_folder(body)
        folder = self.scratch("truncated")
        _, output = self.pasted(body, folder)
        whole_text = self.convert(["-i", os.path.join(self.source, "examples", "preset.syx")])
        return (failures + self.says(output, INCOMPLETE)
                + self.cut_short(self.read(folder, "backup.txt"), whole_text, b"\n"))

    def keep_the_text(self, body):
        folder = self.scratch()
        failures = self.failed_run(self.bash(body, folder))
        shown = self.run(["git", "show", "HEAD:preset.txt"], folder).stdout
        if shown != self.device_text:
            failures.append("the text of the dump is not committed")
        folder = self.scratch("foreign")
        _, output = self.pasted(body, folder)
        if self.run(["git", "rev-parse", "-q", "--verify", "HEAD"], folder).returncode == 0:
            failures.append("another maker's dump was committed")
        return failures + self.says(output, FOREIGN)

    def warning_check(self, body):
        failures = []
        folder = self.scratch()
        result, output = self.pasted(body, folder)
        if result.returncode != 0 or result.stdout:
            failures.append("a clean conversion is reported: %s" % output[-300:])
        # Garbage between two messages: a warning, and status 0.
        second = self.device_dump.index(b"\xF7") + 1
        self.write(folder, "dump.syx",
                   self.device_dump[:second] + b"noise" + self.device_dump[second:])
        _, output = self.pasted(body, folder)
        failures += self.says(output, "converted with warnings")
        folder = self.scratch("truncated")
        _, output = self.pasted(body, folder)
        return failures + self.says(output, "conversion failed:") + self.says(output, INCOMPLETE)

    def restore(self, body):
        failures = self.restore_clean(body)
        folder = self.scratch("no final line end")
        _, output = self.pasted(body, folder)
        return (failures + self.says(output, INCOMPLETE)
                + self.cut_short(self.read(folder, "preset.syx"), self.device_dump, b"\xF7"))

    def restore_clean(self, body):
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
        every view of it succeeds, the change shows as one changed line, each
        bad dump as the program's marked messages and the text as it is."""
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
            # A text (as a conflicted merge leaves one) shows as it is.
            ("text", text, "VERSION 3"),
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

    # ---- The library kept in a folder (as the page writes it) ----

    def library_folder(self, folder):
        """Puts in `folder` (a scratch folder) a library as the page writes
        it: two dumps, an earlier version, each with its text, the list, and
        a note of the user's. Returns the dumps' paths."""
        os.makedirs(os.path.join(folder, "versions", "Night Drive"))
        dumps = {"Night Drive.syx": self.device_dump, "Bass.syx": self.backup_dump,
                 "versions/Night Drive/1.syx": self.backup_dump}
        for name, dump in dumps.items():
            self.write(folder, name, dump)
            self.write(folder, name[:-4] + ".txt", self.convert(["-t", "-i", os.path.join(folder, name)]))
        self.write(folder, "notes.txt", b"my notes\n")
        self.write(folder, "dumpline-library.json",
                   b'{\n  "kind": "dumpline library",\n  "version": 1,\n  "entries": [\n'
                   b'    {"name":"Bass","dump":"Bass.syx","text":"Bass.txt","versions":[]},\n'
                   b'    {"name":"Night Drive","dump":"Night Drive.syx","text":"Night Drive.txt","versions":'
                   b'[{"dump":"versions/Night Drive/1.syx","text":"versions/Night Drive/1.txt"}]}\n  ]\n}\n')
        return dumps

    @staticmethod
    def left_over(folder):
        """Failures for files the recipe left beside the library's."""
        return ["a file is left behind: %s" % os.path.join(root, name)
                for root, _, names in os.walk(folder) for name in names if name.endswith(".new")]

    def library_to_text(self, body):
        folder = self.scratch()
        dumps = self.library_folder(folder)
        for name in dumps:
            os.remove(os.path.join(folder, name[:-4] + ".txt"))
        failures = self.failed_run(self.bash(body, folder))
        for name in dumps:
            if self.read(folder, name[:-4] + ".txt") != self.convert(["-i", os.path.join(folder, name)]):
                failures.append("%s is not the text of %s" % (name[:-4] + ".txt", name))
        # A damaged dump: named, and its text left as it was.
        self.write(folder, "cut.syx", self.device_dump[:300])
        self.write(folder, "cut.txt", b"kept\n")
        _, output = self.pasted(body, folder)
        failures += self.says(output, "not converted: cut.syx")
        if self.read(folder, "cut.txt") != b"kept\n":
            failures.append("the text of a damaged dump was replaced")
        if self.read(folder, "notes.txt") != b"my notes\n":
            failures.append("a note of the user's was changed")
        return failures + self.left_over(folder)

    def library_to_dumps(self, body):
        folder = self.scratch()
        self.library_folder(folder)
        bass = os.stat(os.path.join(folder, "Bass.syx")).st_mtime_ns
        edited = self.read(folder, "Night Drive.txt").replace(b"\nVERSION 3\n", b"\nVERSION 4\n")
        self.write(folder, "Night Drive.txt", edited)
        self.write(folder, "edited.txt", edited)
        failures = self.failed_run(self.bash(body, folder))
        if self.read(folder, "Night Drive.syx") != self.convert(["-d", "0", "-m", "21", "-s", "-i", "edited.txt"],
                                                               folder):
            failures.append("the edited text is not its dump's with the IDs of its first line")
        if os.stat(os.path.join(folder, "Bass.syx")).st_mtime_ns != bass:
            failures.append("a dump whose text was not edited was written again")
        # A text that does not convert (no last line end): named, and its dump left as it was.
        self.write(folder, "Broken.syx", self.device_dump)
        self.write(folder, "Broken.txt", edited.rstrip(b"\n"))
        _, output = self.pasted(body, folder)
        failures += self.says(output, "not converted: Broken.txt")
        if self.read(folder, "Broken.syx") != self.device_dump:
            failures.append("the dump of a text that did not convert was replaced")
        return failures + self.left_over(folder)

    def library_clones(self):
        """A repository of presets with the git recipe set up, a library in it
        pushed to a shared repository, and a second clone of that; then a new
        version of a dump as the page writes it, in the first clone."""
        with open(os.path.join(self.source, "README.md")) as f:
            setup = next(body for _, marker, _, body in blocks(f.read()) if marker == "test: git")
        mine = self.scratch()
        for name in ("backup.syx", "dump.syx", "preset.txt"):
            os.remove(os.path.join(mine, name))
        shared = tempfile.mkdtemp(dir=self.work)
        self.run(["git", "init", "-q", "--bare"], shared, check=True)
        self.bash(setup, mine).check_returncode()
        self.library_folder(mine)
        for command in (["git", "add", "-A"], ["git", "commit", "-q", "-m", "library"],
                        ["git", "remote", "add", "origin", shared], ["git", "push", "-q", "-u", "origin", "HEAD"]):
            self.run(command, mine, check=True)
        theirs = tempfile.mkdtemp(dir=self.work)
        self.run(["git", "clone", "-q", shared, "."], theirs, check=True)
        edited = self.read(mine, "Night Drive.txt").replace(b"\nVERSION 3\n", b"\nVERSION 4\n")
        self.write(mine, "versions/Night Drive/2.syx", self.device_dump)
        self.write(mine, "Night Drive.txt", edited)
        self.write(mine, "Night Drive.syx", self.convert(["-d", "0", "-m", "21", "-s", "-i", "Night Drive.txt"], mine))
        return mine, theirs, shared

    def library_in_git(self, body):
        mine, _, shared = self.library_clones()
        result = self.bash(body, mine)
        failures = self.failed_run(result)
        lines = [line for line in result.stdout.decode(errors="replace").splitlines()
                 if line.startswith(("+", "-")) and not line.startswith(("+++", "---"))]
        if "-VERSION 3" not in lines or "+VERSION 4" not in lines:
            failures.append("git diff does not show the dump's change as text: %r" % lines[:20])
        if self.run(["git", "status", "--porcelain"], mine).stdout:
            failures.append("the library's change is not committed whole")
        head = self.run(["git", "rev-parse", "HEAD"], mine).stdout
        if self.run(["git", "rev-parse", "HEAD"], shared).stdout != head:
            failures.append("the commit was not pushed")
        return failures

    def library_pulled(self, body):
        mine, theirs, _ = self.library_clones()
        for command in (["git", "add", "-A"], ["git", "commit", "-q", "-m", "backed up"], ["git", "push", "-q"]):
            self.run(command, mine, check=True)
        failures = self.failed_run(self.bash(body, theirs))
        for name in ("Night Drive.syx", "Night Drive.txt", "versions/Night Drive/2.syx"):
            if self.read(theirs, name) != self.read(mine, name):
                failures.append("the clone did not get %s" % name)
        return failures

    def run_by_ci(self, body):
        failures = []
        for command in re.split(r"&&|;|\n", body):
            command = command.strip()
            if command and self.normalised(command) not in self.ci:
                failures.append(".ci/run does not run: " + command)
        return failures

    def by_the_merge_test(self, marker, body):
        """A merge driver's block: tests/git/merge_driver_test.py reads it from
        this README by its marker and runs it in the repositories it merges in."""
        with open(os.path.join(self.source, "tests", "git", "merge_driver_test.py")) as f:
            test = f.read()
        return [] if body.strip() and 'readme_block("%s")' % marker in test else [
            "tests/git/merge_driver_test.py does not run the README's block %r" % marker]

    def windows_path(self, folder):
        return subprocess.run([self.emulator, "winepath", "-w", folder], capture_output=True,
                              text=True, check=True).stdout.strip()

    def wine_cmd(self, body, folder, program_apart=False):
        """Runs `body` in Wine's cmd in `folder`, beside dumpline.exe. With
        `program_apart` the program stands in a folder of its own, which the
        body must put on the PATH as C:\\Tools\\Dumpline, and the body starts
        elsewhere and must go to the presets' folder itself."""
        program_folder = folder
        start = folder
        if program_apart:
            program_folder = tempfile.mkdtemp(dir=self.work)
            start = tempfile.mkdtemp(dir=self.work)
            body = body.replace("C:\\Tools\\Dumpline", self.windows_path(program_folder))
            body = body.replace("%USERPROFILE%\\Documents\\Presets", self.windows_path(folder))
        shutil.copy(self.windows_program, os.path.join(program_folder, "dumpline.exe"))
        script = os.path.join(self.work, "block.bat")
        with open(script, "w", newline="\r\n") as f:
            f.write("@echo off\n" + body)
        return subprocess.run([self.emulator, "cmd", "/c", self.windows_path(script)], cwd=start,
                              capture_output=True, timeout=TIMEOUT_SECONDS)

    def under_wine(self, body, program_apart=False):
        failures = self.failed_run(self.wine_cmd(body, self.scratch(), program_apart))
        folder = self.scratch("truncated")
        result = self.wine_cmd(body, folder, program_apart)
        output = (result.stdout + result.stderr).decode(errors="replace")
        return (failures + self.says(output, INCOMPLETE)
                + self.cut_short(self.read(folder, "preset.txt"), self.device_text, b"\r\n"))


def windows_readme_failures(checker, path):
    """Failures of the README.txt of the Windows ZIP (see above)."""
    with open(path, "rb") as f:
        text = f.read()
    failures = []
    if text.count(b"\n") != text.count(b"\r\n") or not text.endswith(b"\r\n"):
        failures.append("%s: not every line ends in CR LF" % path)
    for developer_word in (b"cmake", b"apt-get", b"```", b"](", b".md"):
        if developer_word in text:
            failures.append("%s: a developer's word or Markdown: %r" % (path, developer_word))
    lines = text.decode().split("\r\n")
    # The cmd block: the PATH set, the presets' folder, and the conversions.
    commands = [line.strip() for line in lines
                if line.startswith(("    dumpline.exe ", "    set PATH=", "    cd /d "))]
    if len([command for command in commands if command.startswith("dumpline.exe")]) < 2:
        failures.append("%s: no cmd commands found" % path)
    for line in lines:
        if line.startswith("    .\\dumpline.exe "):
            print("not run %s: PowerShell: %s" % (os.path.basename(path), line.strip()))
    failures += checker.under_wine("\n".join(commands) + "\n", program_apart=True)
    return failures


CHECKS = {
    "test: in a scratch folder": Checker.in_a_scratch_folder,
    "test: convert": Checker.convert_recipe,
    "test: keep the text": Checker.keep_the_text,
    "test: warning check": Checker.warning_check,
    "test: in the checkout": Checker.in_the_checkout,
    "test: put on the PATH": Checker.put_on_the_path,
    "test: restore": Checker.restore,
    "test: git": Checker.git,
    "test: run by .ci/run": Checker.run_by_ci,
    "test: merge": lambda checker, body: checker.by_the_merge_test("test: merge", body),
    "test: finish a merge":
        lambda checker, body: checker.by_the_merge_test("test: finish a merge", body),
    "test: diff3 conflict":
        lambda checker, body: checker.by_the_merge_test("test: diff3 conflict", body),
    "test: octopus merge":
        lambda checker, body: checker.by_the_merge_test("test: octopus merge", body),
    "test: under Wine": Checker.under_wine,
    "test: library to text": Checker.library_to_text,
    "test: library to dumps": Checker.library_to_dumps,
    "test: library in git": Checker.library_in_git,
    "test: library pulled": Checker.library_pulled,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", required=True, help="the source folder")
    parser.add_argument("--program", help="the POSIX build: runs every block but the Wine ones")
    parser.add_argument("--windows-program", help="the Windows build: runs the Wine blocks only")
    parser.add_argument("--emulator", help="runs the Windows build, such as tests/windows/wine.sh")
    parser.add_argument("--windows-readme", help="the README.txt of the Windows ZIP")
    options = parser.parse_args()
    checker = Checker(options)
    with open(os.path.join(checker.source, "README.md")) as f:
        readme = f.read()

    failed = passed = 0
    on_the_path = False
    try:
        for line, marker, language, body in blocks(readme):
            if language not in COMMAND_LANGUAGES:
                continue
            if marker == "test: put on the PATH":
                on_the_path = True
            elif language == "sh" and not on_the_path and CALLS_BY_NAME.search(body):
                print("FAIL README.md:%d: calls dumpline by name before the README puts it on "
                      "the PATH" % line)
                failed += 1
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
        if options.windows_readme:
            failures = windows_readme_failures(checker, options.windows_readme)
            print("%s %s" % ("FAIL" if failures else "ok", options.windows_readme))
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
