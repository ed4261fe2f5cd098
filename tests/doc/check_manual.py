#!/usr/bin/env python3
"""Checks the manual pages: groff renders them without a warning, the
program's SYNOPSIS and OPTIONS name exactly the options of its usage block,
the recipes they share with the README (which the README's check runs) are
the README's to the letter, and each page's date is not older than the last
commit that changed it (the author's date, which a rebase keeps; from git's
history, never the clock, and not checked without that history).

  check_manual.py --program build/test/dumpline --manual doc/dumpline.1 \
      --merge-manual doc/dumpline-merge.1 --readme README.md
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

SKIPPED = 77


def section(manual, name):
    match = re.search(r"^\.SH \"?%s\"?\n(.*?)(?=^\.SH )" % name, manual, re.M | re.S)
    return match.group(1) if match else ""


# Lines of the manual's examples that are recipes the README's check runs.
SHARED_RECIPE = re.compile(r"^(ids=|git config diff|git config merge|echo '\*\.syx|if dumpline|  if grep|"
                           r"dumpline \$ids|git -c merge|for branch|if grep -qE|  ids=|  dumpline -s)")


def recipe_lines(manual):
    """The shared recipes' lines of the manual's no-fill blocks, as a reader sees them."""
    lines = []
    for block in re.findall(r"^\.nf\n(.*?)^\.fi$", manual, re.M | re.S):
        for line in block.splitlines():
            line = line.replace("\\(aq", "'").replace("\\-", "-").replace("\\e", "\\")
            if SHARED_RECIPE.match(line):
                lines.append(line)
    return lines


def last_change(page):
    """The date (YYYY-MM-DD) of the last commit that changed `page`, or None
    without git's history."""
    folder = os.path.dirname(os.path.abspath(page))
    try:
        result = subprocess.run(["git", "-C", folder, "log", "-1", "--format=%as", "--",
                                 os.path.basename(page)], capture_output=True, text=True)
    except OSError:
        return None
    if result.returncode != 0 or not result.stdout.strip():
        return None
    return result.stdout.strip()


def date_failures(page, text):
    dated = re.search(r"^\.TH \S+ \d+ (\d{4}-\d\d-\d\d) ", text, re.M)
    if dated is None:
        return ["%s: no date in its .TH line" % page]
    changed = last_change(page)
    if changed is None:
        print("%s: no git history here, its date is not checked" % page)
        return []
    if dated.group(1) < changed:
        return ["%s is dated %s, but was changed on %s: date it anew"
                % (page, dated.group(1), changed)]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--manual", required=True)
    parser.add_argument("--merge-manual", help="the merge driver's page: groff and its recipes")
    parser.add_argument("--readme", required=True)
    options = parser.parse_args()
    if shutil.which("groff") is None:
        print("skipped: groff is not installed (Debian package groff-base)")
        return SKIPPED

    failures = []
    pages = [options.manual] + ([options.merge_manual] if options.merge_manual else [])
    for page in pages:
        rendered = subprocess.run(["groff", "-man", "-ww", "-z", page],
                                  capture_output=True, text=True)
        if rendered.returncode != 0 or rendered.stderr:
            failures.append("groff warns on %s:\n%s" % (page, rendered.stderr))

    usage = subprocess.run([options.program, "-h"], capture_output=True, text=True).stderr
    usage_options = set(re.findall(r"^\t-(\w)", usage, re.M))
    with open(options.manual) as f:
        manual = f.read()
    synopsis = set(re.findall(r"\\-(\w)\b", section(manual, "SYNOPSIS")))
    listed = set(re.findall(r"^\.TP\n\.BI? \\-(\w)\b", section(manual, "OPTIONS"), re.M))
    # The usage block leaves out -h; the manual names it.
    expected = usage_options | {"h"}
    if len(usage_options) < 6:
        failures.append("no options found in the usage block:\n" + usage)
    if synopsis != expected:
        failures.append("SYNOPSIS names %s, the usage block %s" % (sorted(synopsis), sorted(expected)))
    if listed != expected:
        failures.append("OPTIONS lists %s, the usage block %s" % (sorted(listed), sorted(expected)))
    with open(options.readme) as f:
        readme_lines = set(f.read().splitlines())
    for page in pages:
        with open(page) as f:
            text = f.read()
        failures += date_failures(page, text)
        recipes = recipe_lines(text)
        # The program's page holds the diff and merge recipes and the IDs' lines.
        if len(recipes) < (4 if page == options.manual else 2):
            failures.append("%s: the shared recipes were not found: %r" % (page, recipes))
        for line in recipes:
            if line not in readme_lines:
                failures.append("%s: the recipe line is not the README's: %s" % (page, line))
    for failure in failures:
        print(failure)
    print("manual page: %s" % ("FAILED" if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
