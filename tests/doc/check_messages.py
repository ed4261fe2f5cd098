#!/usr/bin/env python3
"""Checks that the README's messages section lists every message the program
can print, and nothing it cannot.

The program's messages are the string literals that the sources hand to
fputs, fprintf(stderr, ...), perror, warn and say (the drop program's window), and the command-line errors
that the parser returns or sets. A message is listed when an entry (a `backticked`
first cell of a table row in the section) reads like its first line: printf
conversions stand for any text (N, M, c, ... in the README), perror adds
": ..." for the system's text, and an entry that ends in "..." stands for a
longer first line.

  check_messages.py --source .
"""

import argparse
import ast
import glob
import os
import re
import sys

LITERALS = r'((?:"(?:\\.|[^"\\])*"\s*)+)'
PRINTERS = [
    (re.compile(r"(?:std::)?fputs\(\s*" + LITERALS), ""),
    (re.compile(r"(?:std::)?fprintf\(\s*stderr,\s*" + LITERALS), ""),
    (re.compile(r"\bwarn\(\s*" + LITERALS), ""),
    (re.compile(r"\bsay\(\s*" + LITERALS), ""),
    (re.compile(r"(?:std::)?perror\(\s*" + LITERALS), ": %s"),
    (re.compile(r"(?:return|error =|\? nullptr :)\s*" + LITERALS + r"\s*;"), ""),
]
CONVERSION = re.compile(r"%[-+ #0-9.*]*(?:l|ll|z)?[dicsuxX]")


def source_messages(source):
    messages = set()
    for path in glob.glob(os.path.join(source, "src", "**", "*.cc"), recursive=True):
        with open(path) as f:
            code = f.read()
        for pattern, suffix in PRINTERS:
            for match in pattern.finditer(code):
                literals = re.findall(r'"(?:\\.|[^"\\])*"', match.group(1))
                text = "".join(ast.literal_eval(literal) for literal in literals)
                first_line = text.split("\n")[0] + suffix
                if first_line.strip():
                    messages.add(first_line)
    return messages


def readme_entries(source):
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    section = re.search(r"^## Messages and troubleshooting\n(.*?)(?=^## )", readme, re.M | re.S)
    if section is None:
        sys.exit("README.md has no section 'Messages and troubleshooting'")
    return set(re.findall(r"^\| `([^`]+)` \|", section.group(1), re.M))


def listed(message, entry):
    parts = CONVERSION.split(message)
    pattern = ".+".join(re.escape(part) for part in parts)
    if re.fullmatch(pattern, entry):
        return True
    return entry.endswith("...") and message.startswith(entry[:-3])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", required=True)
    options = parser.parse_args()
    messages = source_messages(options.source)
    entries = readme_entries(options.source)
    missing = sorted(m for m in messages if not any(listed(m, e) for e in entries))
    stale = sorted(e for e in entries if not any(listed(m, e) for m in messages))
    for message in missing:
        print("not in the README's messages: %r" % message)
    for entry in stale:
        print("in the README's messages, but the program never prints it: %r" % entry)
    print("%d messages of the program, %d entries in the README" % (len(messages), len(entries)))
    return 1 if missing or stale or not messages else 0


if __name__ == "__main__":
    sys.exit(main())
