#!/usr/bin/env python3
"""Merges dumps in throwaway git repositories set up by the README's own
blocks (the ones marked "test: merge" and "test: finish a merge"), with the
merge driver and the program of a build on the PATH.

  merge_driver_test.py --program build/test/dumpline --driver build/test/dumpline-merge
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

OPTIONS = None
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ANOTHER_MAKERS_DUMP = b"\xF0\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7"
INCOMPLETE = b"For some reason, the input file couldn't be handled completely"
FOREIGN = b"This is no Behringer SysEx dump. Terminating."
DUMPS = {}  # (text, IDs): the dump that the program makes of it


def readme_block(marker):
    with open(os.path.join(SOURCE, "README.md")) as f:
        readme = f.read()
    match = re.search(r"^<!-- %s -->\n```sh\n(.*?)^```$" % re.escape(marker), readme, re.M | re.S)
    assert match, "README.md has no block marked %r" % marker
    return match.group(1)


def with_foreign_message(dump):
    """`dump` with a copy of its first message, of device 9 and model 9, after it."""
    first = dump[:dump.index(b"\xF7") + 1]
    return first + first[:4] + b"\x09\x09" + first[6:] + dump[len(first):]


# What the driver and the diff recipe run besides dumpline, for a PATH without it.
SYSTEM_TOOLS = ("sh", "bash", "git", "sed", "grep", "cmp", "od", "tr", "cat", "rm", "mktemp",
                "dirname")


class Repository:
    """A git repository in a folder of its own, set up as the README says.
    `program` is the dumpline beside the driver and on the PATH: the build's
    by default, None for none at all (the PATH then holds only the tools the
    driver needs), or a script of a failing one."""

    def __init__(self, folder, with_driver=True, with_diff=False, program=""):
        self.folder = folder
        tools = os.path.join(folder, ".tools")
        os.mkdir(tools)
        # The driver finds the program beside itself, as installed.
        if program == "":
            shutil.copy(OPTIONS.program, os.path.join(tools, "dumpline"))
        elif program is not None:
            with open(os.path.join(tools, "dumpline"), "w") as f:
                f.write(program)
            os.chmod(os.path.join(tools, "dumpline"), 0o755)
        shutil.copy(OPTIONS.driver, os.path.join(tools, "dumpline-merge"))
        self.temporary = os.path.join(folder, ".tmp")
        os.mkdir(self.temporary)
        path = os.environ["PATH"]
        if program is None:
            system = os.path.join(tools, "system")
            os.mkdir(system)
            for tool in SYSTEM_TOOLS:
                os.symlink(shutil.which(tool), os.path.join(system, tool))
            path = system
        self.environment = dict(
            os.environ, HOME=folder, GIT_CONFIG_NOSYSTEM="1", TMPDIR=self.temporary,
            PATH=tools + os.pathsep + path,
            GIT_AUTHOR_NAME="Test", GIT_AUTHOR_EMAIL="test@example.invalid",
            GIT_COMMITTER_NAME="Test", GIT_COMMITTER_EMAIL="test@example.invalid")
        self.environment.pop("GIT_CONFIG_GLOBAL", None)
        self.git("init", "-q", "-b", "main")
        with open(os.path.join(folder, ".git", "info", "exclude"), "a") as f:
            f.write(".tools/\n.tmp/\n")
        if with_driver:
            self.bash(readme_block("test: merge"))
        if with_diff:
            self.bash(readme_block("test: git"))
        if with_driver or with_diff:
            self.git("add", ".gitattributes")

    def run(self, command, check=True, **kwargs):
        result = subprocess.run(command, cwd=self.folder, env=self.environment,
                                capture_output=True, timeout=120, **kwargs)
        if check and result.returncode != 0:
            raise AssertionError("%s: exit status %d\n%s" % (
                command, result.returncode, (result.stdout + result.stderr).decode()))
        return result

    def git(self, *args, check=True):
        return self.run(["git"] + list(args), check=check)

    def bash(self, body):
        return self.run(["bash", "-c", body])

    def write(self, name, content):
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(content)

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def dump_of(self, text, ids=("0", "21")):
        if (text, ids) not in DUMPS:
            self.write(".tools/text", text)
            DUMPS[text, ids] = subprocess.run(
                [OPTIONS.program, "-s", "-d", ids[0], "-m", ids[1], "-i",
                 os.path.join(self.folder, ".tools", "text")], capture_output=True,
                check=True).stdout
        return DUMPS[text, ids]

    def text_of(self, dump):
        self.write(".tools/dump", dump)
        return subprocess.run([OPTIONS.program, "-t", "-i",
                               os.path.join(self.folder, ".tools", "dump")],
                              capture_output=True, check=True).stdout

    def commit(self, name, content, message):
        self.write(name, content)
        self.git("add", "--", name)
        self.git("commit", "-q", "-m", message)

    def leftovers(self):
        """Files that neither the test nor git put there."""
        return sorted(os.listdir(self.temporary)) + sorted(
            name for name in os.listdir(self.folder)
            if name not in (".git", ".tools", ".tmp", ".gitattributes") and not name.endswith(".syx"))


class MergeDriver(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dumpline-merge-test-")
        with open(os.path.join(SOURCE, "examples", "preset.txt"), "rb") as f:
            example = f.read()
        self.base_text = example
        self.ours_text = example.replace(b"KNOB 2 CC 71 MIN 0 MAX 100", b"KNOB 2 CC 71 MIN 0 MAX 90")
        self.theirs_text = example.replace(b"KNOB 7 CC ", b"KNOB 7 CC 1")
        self.both_text = self.ours_text.replace(b"KNOB 7 CC ", b"KNOB 7 CC 1")
        assert len({self.base_text, self.ours_text, self.theirs_text, self.both_text}) == 4

    def tearDown(self):
        shutil.rmtree(self.folder)

    def repository(self, name="repo", **options):
        folder = os.path.join(self.folder, name)
        os.mkdir(folder)
        return Repository(folder, **options)

    def diverge(self, repo, ours, theirs, name="preset.syx", base=None):
        """main and a branch `theirs`, each with one commit on a common one."""
        repo.commit(name, base if base is not None else repo.dump_of(self.base_text), "base")
        repo.git("checkout", "-q", "-b", "theirs")
        repo.commit(name, theirs, "theirs")
        repo.git("checkout", "-q", "main")
        repo.commit(name, ours, "ours")

    def test_edits_to_different_lines_merge_cleanly_by_merge_rebase_and_cherry_pick(self):
        for way in ("merge", "rebase", "cherry-pick"):
            with self.subTest(way=way):
                repo = self.repository(way)
                self.diverge(repo, repo.dump_of(self.ours_text), repo.dump_of(self.theirs_text))
                if way == "merge":
                    repo.git("merge", "-q", "--no-edit", "theirs")
                elif way == "rebase":
                    repo.git("checkout", "-q", "theirs")
                    repo.git("rebase", "-q", "main")
                else:
                    repo.git("cherry-pick", "theirs")
                self.assertEqual(repo.read("preset.syx"), repo.dump_of(self.both_text))
                self.assertEqual(repo.git("status", "--porcelain").stdout, b"")
                self.assertEqual(repo.leftovers(), [])

    def test_without_the_driver_git_sees_a_binary_conflict(self):
        repo = self.repository(with_driver=False)
        ours = repo.dump_of(self.ours_text)
        self.diverge(repo, ours, repo.dump_of(self.theirs_text))
        result = repo.git("merge", "theirs", check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(b"Cannot merge binary files", result.stdout + result.stderr)

    def test_the_same_line_conflicts_and_the_finishing_recipe_gives_the_dump(self):
        # Lines that only look like git's markers are content to the recipe.
        for lookalikes in (b"", b"==========\n=======x\n<<<<<<<<\n>>>>>>>> far right\n"):
            with self.subTest(lookalikes=lookalikes):
                repo = self.repository("lookalikes" if lookalikes else "plain")
                base = self.base_text.replace(b"\nEND\n", b"\n" + lookalikes + b"END\n")
                mine = base.replace(b"VERSION 3", b"VERSION 4")
                yours = base.replace(b"VERSION 3", b"VERSION 5")
                self.diverge(repo, repo.dump_of(mine), repo.dump_of(yours),
                             base=repo.dump_of(base))
                result = repo.git("merge", "theirs", check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"CONFLICT (content): Merge conflict in preset.syx", result.stdout)
                self.assertIn(b"conflicting edits in its text", result.stderr)
                merged = repo.read("preset.syx")
                self.assertIn(b"<<<<<<< ours\nVERSION 4\n=======\nVERSION 5\n>>>>>>> theirs\n",
                              merged)
                self.assertTrue(merged.startswith(
                    b"# Generated by Dumpline. Input was DeviceID 0, ModelID 21\n"))
                self.assertEqual(repo.leftovers(), [])

                # With the markers still in, the recipe refuses and changes nothing.
                said = repo.bash(readme_block("test: finish a merge")).stdout
                self.assertIn(b"still holds conflict markers", said)
                self.assertEqual(repo.read("preset.syx"), merged)

                resolved = re.sub(rb"<<<<<<< ours\n.*?>>>>>>> theirs\n", b"VERSION 5\n", merged,
                                  flags=re.S)
                repo.write("preset.syx", resolved)
                said = repo.bash(readme_block("test: finish a merge")).stdout
                self.assertNotIn(b"still holds conflict markers", said)
                repo.git("commit", "-q", "--no-edit")
                self.assertEqual(repo.read("preset.syx"), repo.dump_of(yours))
                self.assertEqual(repo.git("show", "HEAD:preset.syx").stdout, repo.dump_of(yours))

    def test_a_damaged_version_on_either_side_keeps_ours_and_conflicts_with_the_reason(self):
        def with_message(text):
            return lambda good: good.replace(b"VERSION 3", text)

        # Each damage with the reason that the driver prints for it.
        damaged = {
            "truncated": (lambda good: good[:300], INCOMPLETE),
            "another maker's": (lambda good: ANOTHER_MAKERS_DUMP, FOREIGN),
            "empty": (lambda good: b"", b"Input file is empty"),
            "a text": (lambda good: self.theirs_text, FOREIGN),
            # Converts with status 0 and a warning: its text lacks the foreign message.
            "with a message of another device": (with_foreign_message,
                                                 b"SysEx message isn't of expected type"),
            # These convert without a word; the way back tells or nothing does.
            "with a byte of 0x80 or more": (with_message(b"VERSION\x833"),
                                            b"Found invalid character"),
            "with a CR in a message": (with_message(b"VERSION\r3"),
                                       b"holds an empty text, #, ;, CR or LF"),
        }
        # One repository for each side, a file for each damage in it: the
        # driver runs once for each file, and says which file it speaks of.
        for side in ("ours", "theirs", "base"):
            repo = self.repository(side)
            names = {}
            versions = {"base": {}, "ours": {}, "theirs": {}}
            for number, (damage, (spoil, _)) in enumerate(damaged.items()):
                if damage == "empty" and side == "base":
                    continue  # no common ancestor: see the add/add test
                names[damage] = "damage %d.syx" % number
                for version, text in (("base", self.base_text), ("ours", self.ours_text),
                                      ("theirs", self.theirs_text)):
                    dump = repo.dump_of(text)
                    versions[version][names[damage]] = spoil(dump) if version == side else dump
            for checkout, version in ((None, "base"), (["-b", "theirs"], "theirs"),
                                      (["main"], "ours")):
                if checkout:
                    repo.git("checkout", "-q", *checkout)
                for name, content in versions[version].items():
                    repo.write(name, content)
                repo.git("add", "--", *versions[version])
                repo.git("commit", "-q", "-m", version)
            result = repo.git("merge", "theirs", check=False)
            self.assertEqual(result.returncode, 1, result.stderr)
            conflicted = repo.git("diff", "--name-only", "--diff-filter=U").stdout
            for damage, name in names.items():
                with self.subTest(damage=damage, side=side):
                    self.assertIn(name.encode() + b"\n", conflicted)
                    self.assertEqual(repo.read(name), versions["ours"][name])
                    said = re.search(rb"dumpline-merge: %s: .*?dumpline-merge: %s is left as ours"
                                     % ((re.escape(name.encode()),) * 2), result.stderr, re.S)
                    self.assertIsNotNone(said, result.stderr)
                    self.assertIn(damaged[damage][1], said.group(0))
            self.assertEqual(repo.leftovers(), [])

    def test_names_with_blanks_and_letters_of_any_language(self):
        for name in ("my preset (live).syx", "Пресет.syx", "プリセット 1.syx"):
            with self.subTest(name=name):
                repo = self.repository(name.replace(".syx", ""))
                self.diverge(repo, repo.dump_of(self.ours_text), repo.dump_of(self.theirs_text),
                             name=name)
                repo.git("merge", "-q", "--no-edit", "theirs")
                self.assertEqual(repo.read(name), repo.dump_of(self.both_text))

    def test_ids_are_kept_and_differing_ids_conflict_on_the_first_line(self):
        repo = self.repository("kept")
        self.diverge(repo, repo.dump_of(self.ours_text, ("0", "21")),
                     repo.dump_of(self.theirs_text, ("0", "21")),
                     base=repo.dump_of(self.base_text, ("0", "21")))
        repo.git("merge", "-q", "--no-edit", "theirs")
        merged = repo.read("preset.syx")
        self.assertEqual(merged[4:6], b"\x00\x15")
        self.assertEqual(merged, repo.dump_of(self.both_text, ("0", "21")))

        # IDs changed on one side only are taken like any other line.
        repo = self.repository("theirs changed")
        self.diverge(repo, repo.dump_of(self.ours_text, ("0", "21")),
                     repo.dump_of(self.theirs_text, ("5", "21")),
                     base=repo.dump_of(self.base_text, ("0", "21")))
        repo.git("merge", "-q", "--no-edit", "theirs")
        self.assertEqual(repo.read("preset.syx"), repo.dump_of(self.both_text, ("5", "21")))

        repo = self.repository("both changed")
        self.diverge(repo, repo.dump_of(self.ours_text, ("3", "21")),
                     repo.dump_of(self.theirs_text, ("5", "21")),
                     base=repo.dump_of(self.base_text, ("0", "21")))
        result = repo.git("merge", "theirs", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(repo.read("preset.syx").startswith(
            b"<<<<<<< ours\n# Generated by Dumpline. Input was DeviceID 3, ModelID 21\n"
            b"=======\n# Generated by Dumpline. Input was DeviceID 5, ModelID 21\n>>>>>>> theirs\n"))

    def test_an_interrupted_driver_leaves_no_file_of_its_own(self):
        repo = self.repository()
        for name, content in (("base", self.base_text), ("ours", self.ours_text),
                              ("theirs", self.theirs_text)):
            repo.write(".tmp/%s.syx" % name, repo.dump_of(content))
        for name in os.listdir(repo.temporary):
            os.rename(os.path.join(repo.temporary, name), os.path.join(repo.folder, name))
        # A converter that hangs: Ctrl+C stops the driver and it while it waits.
        slow = os.path.join(repo.folder, ".tools", "slow")
        os.mkdir(slow)
        shutil.copy(OPTIONS.driver, os.path.join(slow, "dumpline-merge"))
        with open(os.path.join(slow, "dumpline"), "w") as f:
            f.write('#!/bin/sh\n: >"$(dirname "$0")/started"\nsleep 30\n')
        os.chmod(os.path.join(slow, "dumpline"), 0o755)
        process = subprocess.Popen([os.path.join(slow, "dumpline-merge"), "base.syx", "ours.syx",
                                    "theirs.syx", "7", "preset.syx"],
                                   cwd=repo.folder, env=repo.environment,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        # Once the converter runs, the driver has set up its files and traps.
        for _ in range(100):
            if os.path.exists(os.path.join(slow, "started")):
                break
            subprocess.run(["sleep", "0.05"])
        self.assertNotEqual(os.listdir(repo.temporary), [])
        os.killpg(process.pid, signal.SIGINT)
        self.assertEqual(process.wait(timeout=30), 130)
        self.assertEqual(os.listdir(repo.temporary), [])
        self.assertEqual(repo.read("ours.syx"), repo.dump_of(self.ours_text))

    def criss_cross(self, repo, ours_base, theirs_base, ours_settled, theirs_settled, ours, theirs,
                    spoil_ours_base=b""):
        """A history with two merge bases: main and `theirs` change the base
        text, merge each other's change settled as given, then change on;
        main then merges `theirs`. The texts are turned into dumps; our change
        has `spoil_ours_base` after its dump."""
        def commit(text, message, after=b""):
            repo.commit("preset.syx", repo.dump_of(text) + after, message)

        commit(self.base_text, "base")
        repo.git("checkout", "-q", "-b", "theirs")
        commit(theirs_base, "their change")
        repo.git("checkout", "-q", "main")
        commit(ours_base, "our change", spoil_ours_base)
        repo.git("merge", "-q", "--no-commit", "--no-ff", "theirs", check=False)
        commit(ours_settled, "theirs merged")
        repo.git("checkout", "-q", "theirs")
        repo.git("merge", "-q", "--no-commit", "--no-ff", "main~1", check=False)
        commit(theirs_settled, "ours merged")
        commit(theirs, "theirs")
        repo.git("checkout", "-q", "main")
        commit(ours, "ours")
        self.assertEqual(len(repo.git("merge-base", "--all", "main", "theirs").stdout.split()), 2)
        return repo.git("merge", "--no-edit", "theirs", check=False)

    def test_a_criss_cross_history_merges_as_a_text_file_would(self):
        def version(text, number):
            return text.replace(b"VERSION 3", b"VERSION %d" % number)

        # The merge bases conflict on VERSION (4 against 5); both sides settled it.
        with self.subTest(history="settled alike"):
            repo = self.repository("settled alike")
            result = self.criss_cross(repo, version(self.base_text, 4),
                                      version(self.base_text, 5), version(self.base_text, 5),
                                      version(self.base_text, 5), version(self.ours_text, 5),
                                      version(self.theirs_text, 5))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(repo.read("preset.syx"), repo.dump_of(version(self.both_text, 5)))
            self.assertEqual(result.stderr, b"")  # nothing of git's own merge of the bases
            self.assertEqual(repo.leftovers(), [])

        # Settled differently, it conflicts there alone, with git's markers of
        # the merge, and the finishing recipe gives the dump.
        with self.subTest(history="settled differently"):
            repo = self.repository("settled differently")
            result = self.criss_cross(repo, version(self.base_text, 4),
                                      version(self.base_text, 5), version(self.base_text, 6),
                                      version(self.base_text, 7), version(self.ours_text, 6),
                                      version(self.theirs_text, 7))
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn(b"conflicting edits in its text", result.stderr)
            self.assertNotIn(b"is not a dump", result.stderr)
            merged = repo.read("preset.syx")
            resolved = version(self.both_text, 6)
            self.assertEqual(merged, repo.text_of(repo.dump_of(resolved)).replace(
                b"VERSION 6\n",
                b"<<<<<<< ours\nVERSION 6\n=======\nVERSION 7\n>>>>>>> theirs\n"))
            repo.write("preset.syx", re.sub(rb"<<<<<<< ours\n(.*?)=======\n.*?>>>>>>> theirs\n",
                                            rb"\1", merged, flags=re.S))
            repo.bash(readme_block("test: finish a merge"))
            repo.git("commit", "-q", "--no-edit")
            self.assertEqual(repo.git("show", "HEAD:preset.syx").stdout, repo.dump_of(resolved))
            self.assertEqual(repo.leftovers(), [])

        # A merge base that is no dump cannot be merged: the ancestor is then
        # the bases' own (as git makes it for a file it cannot merge), so both
        # sides' changes of VERSION meet as the conflict they are, where the
        # damaged base taken as the ancestor let theirs win unseen.
        with self.subTest(history="a merge base damaged"):
            repo = self.repository("damaged base")
            result = self.criss_cross(repo, version(self.base_text, 4),
                                      version(self.base_text, 5), version(self.base_text, 4),
                                      version(self.base_text, 5), version(self.ours_text, 4),
                                      version(self.theirs_text, 5), spoil_ours_base=b"\x01")
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn(b"conflicting edits in its text", result.stderr)
            self.assertIn(b"<<<<<<< ours\nVERSION 4\n=======\nVERSION 5\n>>>>>>> theirs\n",
                          repo.read("preset.syx"))
            self.assertEqual(repo.leftovers(), [])

        # Merge bases that merge cleanly give their merged dump as the
        # ancestor, so a change undone on one side stays undone.
        with self.subTest(history="merge bases without conflict"):
            repo = self.repository("undone")
            result = self.criss_cross(repo, self.ours_text, self.theirs_text, self.both_text,
                                      self.both_text, self.theirs_text,
                                      version(self.both_text, 4))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(repo.read("preset.syx"),
                             repo.dump_of(version(self.theirs_text, 4)))

    def both_add(self, repo, ours, theirs):
        """main and a branch `theirs` that each add preset.syx."""
        repo.git("commit", "-q", "-m", "set-up")
        repo.git("checkout", "-q", "-b", "theirs")
        repo.commit("preset.syx", theirs, "theirs added")
        repo.git("checkout", "-q", "main")
        repo.commit("preset.syx", ours, "ours added")

    def test_a_dump_added_on_both_sides_merges_as_two_texts(self):
        knob_2 = b"KNOB 2 CC 71 MIN 0 MAX %d ABSOLUTE\n"
        knob_7 = b"KNOB 7 CC %s MIN 0 MAX 127 ABSOLUTE\n"
        for ancestor in ("none", "an empty file"):
            with self.subTest(ancestor=ancestor):
                repo = self.repository(ancestor)
                if ancestor == "none":
                    self.both_add(repo, repo.dump_of(self.ours_text),
                                  repo.dump_of(self.theirs_text))
                else:
                    self.diverge(repo, repo.dump_of(self.ours_text),
                                 repo.dump_of(self.theirs_text), base=b"")
                result = repo.git("merge", "theirs", check=False)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(b"conflicting edits in its text", result.stderr)
                merged = repo.read("preset.syx")
                # The lines in common once, markers where the sides differ.
                self.assertEqual(merged, repo.text_of(repo.dump_of(self.ours_text)).replace(
                    knob_2 % 90, b"<<<<<<< ours\n" + knob_2 % 90 + b"=======\n" + knob_2 % 100
                    + b">>>>>>> theirs\n").replace(
                    knob_7 % b"7 ", b"<<<<<<< ours\n" + knob_7 % b"7 " + b"=======\n"
                    + knob_7 % b"17 " + b">>>>>>> theirs\n"))
                self.assertEqual(repo.leftovers(), [])

        # The same dump added on both sides is no conflict.
        repo = self.repository("the same")
        self.both_add(repo, repo.dump_of(self.ours_text), repo.dump_of(self.ours_text))
        repo.git("merge", "-q", "--no-edit", "theirs")
        self.assertEqual(repo.read("preset.syx"), repo.dump_of(self.ours_text))

    def test_git_diff_during_a_conflict_shows_the_conflict(self):
        # A name that starts with "-" reaches the recipe's od and cat as it is;
        # core.autocrlf (git for Windows sets it) must not give the conflict's
        # text CR LF in the work tree.
        for name, autocrlf in (("preset.syx", "false"), ("-lead.syx", "false"),
                               ("preset.syx", "true")):
            with self.subTest(name=name, autocrlf=autocrlf):
                repo = self.repository("%s-%s" % (name.strip("-."), autocrlf), with_diff=True)
                repo.git("config", "core.autocrlf", autocrlf)
                self.diverge(repo, repo.dump_of(self.base_text.replace(b"VERSION 3", b"VERSION 4")),
                             repo.dump_of(self.base_text.replace(b"VERSION 3", b"VERSION 5")),
                             name=name)
                self.assertEqual(repo.git("merge", "theirs", check=False).returncode, 1)
                self.assertNotIn(b"\r", repo.read(name))
                self.assert_diff_shows_the_conflict(repo, "./" + name)

    def assert_diff_shows_the_conflict(self, repo, path):
        """Every view of the conflict in `path` shows the lines that conflict
        as changed, their markers as added, and no line of Dumpline's."""
        for view in (["diff"], ["diff", "-1"], ["diff", "-2"], ["diff", "-3"], ["diff", "HEAD"],
                     ["diff", "--", path]):
            with self.subTest(view=view):
                result = repo.git(*view)
                shown = result.stdout
                for line in (b"<<<<<<< ours", b"=======", b">>>>>>> theirs"):
                    self.assertRegex(shown, rb"\n[ +]*\+" + re.escape(line) + rb"\n")
                for line in (b"VERSION 4", b"VERSION 5"):
                    self.assertRegex(shown, rb"\n[ +]*" + re.escape(line) + rb"\n")
                self.assertNotIn(b"#!", shown)
                self.assertEqual(result.stderr, b"")
                # Only the conflict is changed (at most its five lines and the line
                # it replaced), not the lines around it.
                columns = 2 if shown.startswith(b"diff --cc") else 1
                body = shown.split(b"\n@@", 1)[1].splitlines()[1:]
                changed = [line for line in body if line[:columns].strip(b" ")]
                self.assertLessEqual(len(changed), 6, shown.decode(errors="replace"))

    def test_rerere_replays_a_recorded_resolution(self):
        repo = self.repository()
        repo.git("config", "rerere.enabled", "true")
        self.diverge(repo, repo.dump_of(self.base_text.replace(b"VERSION 3", b"VERSION 4")),
                     repo.dump_of(self.base_text.replace(b"VERSION 3", b"VERSION 5")))
        self.assertEqual(repo.git("merge", "theirs", check=False).returncode, 1)
        resolved_text = self.base_text.replace(b"VERSION 3", b"VERSION 6")
        repo.write("preset.syx", repo.text_of(repo.dump_of(resolved_text)))
        repo.bash(readme_block("test: finish a merge"))
        repo.git("commit", "-q", "--no-edit")
        resolved = repo.dump_of(resolved_text)
        self.assertEqual(repo.git("show", "HEAD:preset.syx").stdout, resolved)

        repo.git("reset", "-q", "--hard", "HEAD~1")
        result = repo.git("merge", "theirs", check=False)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"Resolved 'preset.syx' using previous resolution.", result.stderr)
        self.assertNotIn(b"is not a dump", result.stderr)
        self.assertEqual(repo.read("preset.syx"), resolved)
        repo.git("add", "preset.syx")
        repo.git("commit", "-q", "--no-edit")
        self.assertEqual(repo.git("show", "HEAD:preset.syx").stdout, resolved)
        self.assertEqual(repo.leftovers(), [])

    def conflict_on_version(self, repo):
        """A merge of main (VERSION 4) and theirs (VERSION 5), which conflicts."""
        self.diverge(repo, repo.dump_of(self.base_text.replace(b"VERSION 3", b"VERSION 4")),
                     repo.dump_of(self.base_text.replace(b"VERSION 3", b"VERSION 5")))
        self.assertEqual(repo.git("merge", "theirs", check=False).returncode, 1)

    def test_the_readme_line_makes_the_conflict_again_with_the_ancestors_lines(self):
        repo = self.repository()
        self.conflict_on_version(repo)
        two_way = b"<<<<<<< ours\nVERSION 4\n=======\nVERSION 5\n>>>>>>> theirs\n"
        # Git asks for the style, but hands it to no driver.
        repo.git("checkout", "--conflict=diff3", "preset.syx")
        self.assertIn(two_way, repo.read("preset.syx"))
        repo.bash(readme_block("test: diff3 conflict"))
        self.assertIn(b"<<<<<<< ours\nVERSION 4\n||||||| base\nVERSION 3\n=======\nVERSION 5\n"
                      b">>>>>>> theirs\n", repo.read("preset.syx"))
        self.assertEqual(repo.leftovers(), [])

    def test_an_octopus_merge_stops_and_the_readme_loop_merges_each_branch(self):
        repo = self.repository()
        edits = {"a": (b"KNOB 1 CC 74", b"KNOB 1 CC 75"), "b": (b"KNOB 4 CC 72", b"KNOB 4 CC 70"),
                 "c": (b"PAD 1 NOTE 36", b"PAD 1 NOTE 35")}
        repo.commit("preset.syx", repo.dump_of(self.base_text), "base")
        for branch, (old, new) in edits.items():
            repo.git("checkout", "-q", "-b", branch, "main")
            repo.commit("preset.syx", repo.dump_of(self.base_text.replace(old, new)), branch)
        repo.git("checkout", "-q", "main")
        result = repo.git("merge", "a", "b", "c", check=False)
        self.assertNotEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Merge with strategy octopus failed", result.stderr)
        self.assertEqual(repo.git("status", "--porcelain").stdout, b"")
        self.assertEqual(repo.read("preset.syx"), repo.dump_of(self.base_text))
        repo.bash(readme_block("test: octopus merge"))
        merged = self.base_text
        for old, new in edits.values():
            merged = merged.replace(old, new)
        self.assertEqual(repo.read("preset.syx"), repo.dump_of(merged))
        self.assertEqual(repo.git("status", "--porcelain").stdout, b"")
        self.assertEqual(repo.leftovers(), [])

    def test_after_mergetool_the_finishing_recipe_stages_the_dump(self):
        repo = self.repository()
        self.conflict_on_version(repo)
        # A tool that keeps ours in MERGED, as a user editing it would.
        repo.git("config", "mergetool.keep-ours.cmd",
                 'sed -i "/^<<<<<<< /d; /^=======\\$/,/^>>>>>>> /d" "$MERGED"')
        repo.git("config", "mergetool.keep-ours.trustExitCode", "true")
        repo.git("config", "mergetool.keepBackup", "false")
        repo.git("mergetool", "--no-prompt", "--tool=keep-ours", "preset.syx")
        resolved = repo.dump_of(self.base_text.replace(b"VERSION 3", b"VERSION 4"))
        # Git staged the text that the tool left.
        self.assertEqual(repo.git("show", ":preset.syx").stdout, repo.text_of(resolved))
        repo.bash(readme_block("test: finish a merge"))
        self.assertEqual(repo.git("show", ":preset.syx").stdout, resolved)
        repo.git("commit", "-q", "--no-edit")
        self.assertEqual(repo.git("show", "HEAD:preset.syx").stdout, resolved)
        self.assertEqual(repo.leftovers(), [])

    def test_a_missing_or_failing_dumpline_is_named_and_blames_no_dump(self):
        failing = "#!/bin/sh\necho 'dumpline: broken' >&2\nkill -SEGV $$\n"
        for program, says, recipe_says in (
                (None, b"dumpline was not found, neither beside dumpline-merge nor on the PATH",
                 [b"#! dumpline was not found on the PATH"]),
                (failing, b"dumpline failed (exit status 139):\n  dumpline: broken\n",
                 [b"#! dumpline: broken", b"#! dumpline failed: exit status 139"])):
            with self.subTest(program="failing" if program else "missing"):
                repo = self.repository("failing" if program else "missing", with_diff=True,
                                       program=program)
                ours, theirs, base = (repo.dump_of(text) for text in (
                    self.ours_text, self.theirs_text, self.base_text))
                self.diverge(repo, ours, theirs, base=base)
                shown = repo.git("show", "main~1").stdout
                self.assertIn(b"\n".join(b"+" + line for line in recipe_says) + b"\n", shown)
                result = repo.git("merge", "theirs", check=False)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(says, result.stderr)
                self.assertIn(b"is left as ours", result.stderr)
                self.assertNotIn(b"is not a dump", result.stderr)
                self.assertEqual(repo.read("preset.syx"), ours)
                self.assertEqual(repo.leftovers(), [])

    def test_a_nul_byte_in_a_message_is_merged(self):
        def with_nul(dump):
            return dump.replace(b"VERSION 3", b"VERSION\x003")

        with self.subTest(merge="clean"):
            repo = self.repository("clean")
            self.diverge(repo, with_nul(repo.dump_of(self.ours_text)),
                         repo.dump_of(self.theirs_text))
            repo.git("merge", "-q", "--no-edit", "theirs")
            self.assertEqual(repo.read("preset.syx"), with_nul(repo.dump_of(self.both_text)))

        with self.subTest(merge="conflict"):
            repo = self.repository("conflict")
            self.diverge(repo, with_nul(repo.dump_of(self.ours_text)),
                         repo.dump_of(self.theirs_text.replace(b"VERSION 3", b"VERSION 5")))
            result = repo.git("merge", "theirs", check=False)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn(b"<<<<<<< ours\nVERSION\x003\n=======\nVERSION 5\n>>>>>>> theirs\n",
                          repo.read("preset.syx"))

def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the dumpline program")
    parser.add_argument("--driver", required=True, help="the dumpline-merge script")
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.program = os.path.abspath(OPTIONS.program)
    OPTIONS.driver = os.path.abspath(OPTIONS.driver)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
