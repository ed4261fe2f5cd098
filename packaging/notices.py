#!/usr/bin/env python3
"""Writes the notices of the third-party code that an artifact carries, from
the licence files of that code itself, at build time:

  --npm LOCKFILE NODE_MODULES  every package that the lockfile pins, except
                               the bundler (esbuild) and what only it pulls
                               in, and those for development only, with the licence file that npm installed
                               with it; a package without one fails the run
  --bundled METAFILE...        with --npm: only the packages whose code the
                               bundles hold, as esbuild's metafiles of them
                               list it (a package that the lockfile pins as a
                               dependency, but of which no bundle takes in a
                               byte, carries nothing); a bundled package that
                               the lockfile does not pin fails the run
  --dep5 COPYRIGHT PREFIX...   the paragraphs of a Debian machine-readable
                               copyright file (Emscripten's, MinGW-w64's) that
                               cover the source paths that start with a
                               PREFIX, with the licence texts they name
  --section COPYRIGHT FIRST LAST
                               the lines of a Debian copyright file in free
                               form (GCC's) from the line that starts with
                               FIRST to the one before the line that starts
                               with LAST
  --licence FILE               a licence's whole text as a file of its own
                               (Debian's /usr/share/common-licenses/GPL-3,
                               which a --section names as included)
  --include FILE               a notices file written before (the page's, for
                               an artifact that ships the page)

and writes them as a text (--format text, with --crlf for Windows), or, for
the Debian package, as its machine-readable copyright file (--format dep5,
with --own LICENSE for the project's own paragraph): the npm packages as
Files paragraphs of their own, and what --dep5 took as it was, its paths put
below the package's name.

  notices.py --title "the web page" --npm web/package-lock.json build/web/bundler/node_modules \\
      --dep5 /usr/share/doc/emscripten/copyright emscripten system/lib/libc/ --output notices.txt
"""

import argparse
import json
import os
import re
import sys
import textwrap

BUNDLER = "esbuild"
LICENCE_FILE = re.compile(r"^(licen[cs]e|copying)(\.(md|txt|markdown))?$", re.I)
RULE = "=" * 78


def fail(message):
    sys.exit("notices.py: " + message)


# npm packages ---------------------------------------------------------------

def package_name(path):
    """The package's name from its lockfile key (node_modules/@scope/name)."""
    return path.rsplit("node_modules/", 1)[1]


def bundled_packages(metafiles):
    """The names of the packages of which the bundles that esbuild's
    `metafiles` describe hold at least one byte."""
    names = set()
    for metafile in metafiles:
        with open(metafile, encoding="utf-8") as f:
            outputs = json.load(f).get("outputs", {})
        for output in outputs.values():
            for path, used in output.get("inputs", {}).items():
                if "node_modules/" in path and used.get("bytesInOutput", 0) > 0:
                    parts = package_name(path).split("/")
                    names.add("/".join(parts[:2] if parts[0].startswith("@") else parts[:1]))
    return names


def page_packages(lockfile, metafiles=None):
    """(name, version, licence field) of every package of the lockfile except
    the bundler and the packages that only the bundler needs, sorted by name;
    with `metafiles`, of every package that the bundles hold."""
    with open(lockfile, encoding="utf-8") as f:
        packages = json.load(f).get("packages", {})
    by_name = {package_name(path): entry for path, entry in packages.items() if path}
    if metafiles:
        bundled = bundled_packages(metafiles)
        unpinned = sorted(bundled - set(by_name))
        if unpinned:
            fail("the bundles hold %s, which %s does not pin" % (", ".join(unpinned), lockfile))
        return [(name, by_name[name].get("version", "?"), by_name[name].get("license", "?"))
                for name in sorted(bundled)]

    def closure(roots):
        seen, todo = set(), list(roots)
        while todo:
            name = todo.pop()
            if name in seen or name not in by_name:
                continue
            seen.add(name)
            entry = by_name[name]
            for field in ("dependencies", "optionalDependencies", "peerDependencies"):
                todo.extend(entry.get(field, {}))
        return seen

    root = packages.get("", {})
    roots = [name for field in ("dependencies", "optionalDependencies")
             for name in root.get(field, {})]
    bundler_only = closure([BUNDLER]) - closure([name for name in roots if name != BUNDLER])
    # Packages that npm marks as for development only (the unit tests' tools)
    # are never bundled into the page.
    return [(name, by_name[name].get("version", "?"), by_name[name].get("license", "?"))
            for name in sorted(by_name)
            if name not in bundler_only and not by_name[name].get("dev")]


def licence_text(node_modules, name):
    folder = os.path.join(node_modules, name)
    found = sorted(entry for entry in os.listdir(folder) if LICENCE_FILE.match(entry)) \
        if os.path.isdir(folder) else []
    if not found:
        fail("the package %s has no licence file in %s: its notice cannot be written"
             % (name, folder))
    texts = []
    for entry in found:
        with open(os.path.join(folder, entry), encoding="utf-8") as f:
            texts.append(f.read().strip("\n"))
    return "\n\n".join(texts), found


def npm_notices(lockfile, node_modules, metafiles=None):
    """(name, version, licence field, licence text, licence file names) per package."""
    return [(name, version, licence) + licence_text(node_modules, name)
            for name, version, licence in page_packages(lockfile, metafiles)]


# Debian copyright files ---------------------------------------------------------

def paragraphs(path):
    """The paragraphs of a machine-readable copyright file: (text, fields),
    fields mapping each field's name to its value (continuation lines kept)."""
    with open(path, encoding="utf-8") as f:
        blocks = re.split(r"\n[ \t]*\n", f.read().strip("\n"))
    result = []
    for block in blocks:
        fields, name = {}, None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line
            elif ":" in line:
                name, value = line.split(":", 1)
                fields.setdefault(name, value.strip())
        result.append((block, fields))
    return result


def licence_names(expression):
    """The short names of a License field's first line: "Expat or NCSA~LLVM",
    "Apache-2.0 with LLVM exception", "FSFULLR~Sun and ISC"."""
    first = expression.split("\n", 1)[0]
    first = re.sub(r"\s+with\s+.*?exception", "", first)
    return {name.strip(" ,()") for name in re.split(r"\s+(?:or|and)\s+|,", first) if name.strip()}


def covers(patterns, prefixes):
    for pattern in patterns:
        # "*" is the whole project; "*/configure" and the like are build
        # scripts wherever they are, which no artifact carries.
        stem = pattern.split("*", 1)[0]
        if not stem and pattern != "*":
            continue
        if any(prefix.startswith(stem) or stem.startswith(prefix) for prefix in prefixes):
            return True
    return False


def dep5_selection(path, prefixes):
    """The Files paragraphs that cover a path under one of `prefixes`, and the
    stand-alone License paragraphs they name; (header fields, files, licences)."""
    found = paragraphs(path)
    if not found or "Format" not in found[0][1]:
        fail("%s is not a machine-readable copyright file" % path)
    header = found[0][1]
    files = [(text, fields) for text, fields in found[1:]
             if "Files" in fields and covers(fields["Files"].split(), prefixes)]
    if not files:
        fail("%s has no paragraph for %s" % (path, ", ".join(prefixes)))
    named = set()
    for _, fields in files:
        named |= licence_names(fields.get("License", ""))
    licences = [(text, fields) for text, fields in found[1:]
                if "Files" not in fields and "License" in fields
                and fields["License"].split("\n", 1)[0].strip() in named]
    stated = {fields["License"].split("\n", 1)[0].strip() for _, fields in licences}
    # A name whose text stands in the Files paragraph itself needs no paragraph of its own.
    inline = {fields["License"].split("\n", 1)[0].strip() for _, fields in files
              if "\n" in fields.get("License", "")}
    missing = named - stated - inline
    for name in sorted(missing):
        if not any(name in licence_names(fields.get("License", "")) and "\n" in fields["License"]
                   for _, fields in files):
            fail("%s names the licence %s without its text" % (path, name))
    return header, files, licences


def free_form_section(path, first, last):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    starts = [i for i, line in enumerate(lines) if line.startswith(first)]
    if not starts:
        fail("%s has no line that starts with %r" % (path, first))
    ends = [i for i, line in enumerate(lines) if i > starts[0] and line.startswith(last)]
    if not ends:
        fail("%s has no line after %r that starts with %r" % (path, first, last))
    return "\n".join(lines[starts[0]:ends[0]]).strip("\n")


# Output -------------------------------------------------------------------------

def heading(text):
    return "%s\n%s\n%s" % (RULE, text, RULE)


def as_text(options, npm, dep5, sections, licence_texts, includes):
    parts = ["Third-party notices for %s" % options.title,
             "",
             "%s carries code of the projects below, under their licences. Each notice" % options.title,
             "is taken, when it is built, from that code's own licence file."]
    if npm:
        parts += ["", heading("The page's scripts: the npm packages they hold, as web/package-lock.json "
                                      "pins them")]
        for name, version, licence, text, files in npm:
            parts += ["", "-- %s %s (%s), from its %s" % (name, version, licence, ", ".join(files)),
                      "", text]
    for (path, label, prefixes), (header, files, licences) in dep5:
        parts += ["", heading("%s: as Debian's %s states them for\n%s"
                              % (header.get("Upstream-Name", label), path, ", ".join(prefixes)))]
        parts += ["", "\n\n".join(text for text, _ in files + licences)]
    for (path, _, _), text in sections:
        parts += ["", heading("From Debian's %s" % path), "", text]
    for path, text in licence_texts:
        parts += ["", heading("The licence text of Debian's %s" % path), "", text]
    for path, text in includes:
        parts += ["", heading("The page in one file (dumpline-offline.html) carries:"), "", text]
    return "\n".join(parts) + "\n"


def dep5_body(text):
    return "\n".join(" " + line if line.strip() else " ." for line in text.strip("\n").split("\n"))


def copyright_lines(text):
    lines = [re.sub(r"^\s*Copyright\s*(\(c\)|©)?\s*", "", line, flags=re.I).strip()
             for line in text.split("\n") if re.match(r"^\s*Copyright\b.*\d", line, re.I)]
    return lines


def as_dep5(options, npm, dep5, includes):
    with open(options.own, encoding="utf-8") as f:
        own = f.read()
    own_copyright = copyright_lines(own)
    if not own_copyright:
        fail("%s holds no copyright line" % options.own)
    comment = textwrap.wrap("This is the Debian package of %s, built from the project's own "
                            "sources with CPack. %s" % (options.name, options.comment), 76)
    parts = ["Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
             "Upstream-Name: %s\nComment: %s" % (options.name, "\n ".join(comment))]
    own_text = re.sub(r"^\s*Copyright\b.*\n", "", own, count=1, flags=re.I | re.M)
    parts.append("Files: *\nCopyright: %s\nLicense: Expat\n%s"
                 % ("\n ".join(own_copyright), dep5_body(own_text.strip("\n"))))
    for name, version, licence, text, files in npm:
        holders = copyright_lines(text) or ["the authors of %s" % name]
        short = "Expat" if licence == "MIT" else licence
        parts.append("Files: node_modules/%s/*\nCopyright: %s\nLicense: %s\n%s\n"
                     "Comment: The npm package %s %s (its %s), bundled into the page."
                     % (name, "\n ".join(holders), short, dep5_body(text), name, version,
                        ", ".join(files)))
    licences_seen = set()
    for (path, label, _), (header, files, licences) in dep5:
        for text, fields in files:
            # The Files field (one line or continued) gives way to one with the
            # paths below the project's name; the rest stays as Debian wrote it.
            lines, kept, in_files = text.split("\n"), [], False
            for line in lines:
                if line.startswith("Files:"):
                    in_files = True
                elif not (in_files and line[:1] in (" ", "\t")):
                    in_files = False
                    kept.append(line)
            patterns = " ".join("%s/%s" % (label, p) for p in fields["Files"].split())
            parts.append("Files: %s\n%s" % (patterns, "\n".join(kept)))
        for text, fields in licences:
            name = fields["License"].split("\n", 1)[0].strip()
            if name not in licences_seen:
                licences_seen.add(name)
                parts.append(text)
    return "\n\n".join(parts) + "\n"


def main():
    # @FILE reads arguments from FILE, one a line: the web build writes the
    # page's sources so, for the builds that ship the page.
    parser = argparse.ArgumentParser(description=__doc__, fromfile_prefix_chars="@",
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--title", default="this program", help="what the notices are for")
    parser.add_argument("--npm", nargs=2, metavar=("LOCKFILE", "NODE_MODULES"))
    parser.add_argument("--bundled", nargs="+", metavar="METAFILE")
    parser.add_argument("--dep5", nargs="+", action="append", default=[],
                        metavar="COPYRIGHT LABEL PREFIX",
                        help="a copyright file, the name its paths go below, the paths carried")
    parser.add_argument("--section", nargs=3, action="append", default=[],
                        metavar=("COPYRIGHT", "FIRST", "LAST"))
    parser.add_argument("--licence", action="append", default=[], metavar="FILE")
    parser.add_argument("--include", action="append", default=[], metavar="FILE")
    parser.add_argument("--format", choices=("text", "dep5"), default="text")
    parser.add_argument("--crlf", action="store_true", help="end lines with CR LF")
    parser.add_argument("--own", help="the project's licence (for --format dep5)")
    parser.add_argument("--name", default="dumpline", help="the project's name (dep5)")
    parser.add_argument("--comment", default="", help="what the package carries (dep5)")
    parser.add_argument("--output", required=True)
    options = parser.parse_args()

    if options.bundled and not options.npm:
        parser.error("--bundled goes with --npm")
    npm = npm_notices(*options.npm, options.bundled) if options.npm else []
    dep5 = []
    for given in options.dep5:
        if len(given) < 3:
            parser.error("--dep5 takes a copyright file, a label and at least one path prefix")
        dep5.append(((given[0], given[1], given[2:]), dep5_selection(given[0], given[2:])))
    sections = [((path, first, last), free_form_section(path, first, last))
                for path, first, last in options.section]
    licence_texts = []
    for path in options.licence:
        with open(path, encoding="utf-8") as f:
            licence_texts.append((path, f.read().strip("\n")))
    includes = []
    for path in options.include:
        with open(path, encoding="utf-8") as f:
            includes.append((path, f.read().strip("\n")))
    if options.format == "dep5":
        if not options.own:
            parser.error("--format dep5 needs --own")
        text = as_dep5(options, npm, dep5, includes)
    else:
        text = as_text(options, npm, dep5, sections, licence_texts, includes)
    if options.crlf:
        text = text.replace("\n", "\r\n")
    with open(options.output, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
