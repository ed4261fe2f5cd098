#!/usr/bin/env python3
"""Checks the manual page: groff renders it without a warning, its
SYNOPSIS and OPTIONS name exactly the options of the program's usage block,
and the recipes it shares with the README (which the README's check runs)
are the README's to the letter.

  check_manual.py --program build/test/dumpline --manual doc/dumpline.1
"""

import argparse
import re
import shutil
import subprocess
import sys

SKIPPED = 77


def section(manual, name):
    match = re.search(r"^\.SH \"?%s\"?\n(.*?)(?=^\.SH )" % name, manual, re.M | re.S)
    return match.group(1) if match else ""


# Lines of the manual's examples that are recipes the README's check runs.
SHARED_RECIPE = re.compile(r"^(ids=|git config diff|git config merge|echo '\*\.syx|if dumpline|  if grep|dumpline \$ids)")


def recipe_lines(manual):
    """The shared recipes' lines of the manual's no-fill blocks, as a reader sees them."""
    lines = []
    for block in re.findall(r"^\.nf\n(.*?)^\.fi$", manual, re.M | re.S):
        for line in block.splitlines():
            line = line.replace("\\(aq", "'").replace("\\-", "-").replace("\\e", "\\")
            if SHARED_RECIPE.match(line):
                lines.append(line)
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--manual", required=True)
    parser.add_argument("--readme", required=True)
    options = parser.parse_args()
    if shutil.which("groff") is None:
        print("skipped: groff is not installed (Debian package groff-base)")
        return SKIPPED

    failures = []
    rendered = subprocess.run(["groff", "-man", "-ww", "-z", options.manual],
                              capture_output=True, text=True)
    if rendered.returncode != 0 or rendered.stderr:
        failures.append("groff warns:\n" + rendered.stderr)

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
    recipes = recipe_lines(manual)
    if len(recipes) < 4:
        failures.append("the manual's shared recipes were not found: %r" % recipes)
    for line in recipes:
        if line not in readme_lines:
            failures.append("the manual's recipe line is not the README's: %s" % line)
    for failure in failures:
        print(failure)
    print("manual page: %s" % ("FAILED" if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
