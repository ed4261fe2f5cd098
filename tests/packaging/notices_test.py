#!/usr/bin/env python3
"""The notices that the artifacts carry.

Without options: packaging/notices.py on made-up lockfiles, each a case of a
table: a package of the page without a licence file fails the run and is
named; the bundler's packages are left out, every other package is in, with
its licence file's text.

With --site (the web build's page): licences.txt holds every package that
web/package-lock.json pins, the bundler and its platform packages aside, each
with the text of the licence file npm installed, and Emscripten's C library
and runtime; the page links it, the service worker keeps it, and the page in
one file holds the same text.

With --zip (the Windows ZIP) or --windows-notices (the file in the build
tree): THIRD-PARTY-NOTICES.txt in CR LF, with the
MinGW-w64 runtime, winpthreads, GCC's runtime exception and the page's
notices when the page is in the ZIP.

With --deb-copyright (the Debian package's copyright file, unpacked): the
machine-readable format, with a Files paragraph for every package of the
page's lockfile when the package carries the page.

  notices_test.py --source . [--site build/web/site --node-modules build/web/bundler/node_modules]
"""

import argparse
import html
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile

# Names that the made-up lockfiles mark as for development only.
DEV_ONLY = {"fc", "pr"}
MIT = "Copyright (C) 2020 by {name}'s author\n\nPermission is hereby granted, free of charge.\n"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def page_packages(lockfile):
    """The lockfile's packages, the bundler and its platform packages and those
    for development only aside: (name, version)."""
    with open(lockfile) as f:
        packages = json.load(f)["packages"]
    found = []
    for key, entry in packages.items():
        name = key.rsplit("node_modules/", 1)[-1]
        if key and name != "esbuild" and not name.startswith("@esbuild/") and not entry.get("dev"):
            found.append((name, entry["version"]))
    if not found:
        fail("%s pins no package" % lockfile)
    return found


def make_tree(folder, packages, licence_files):
    """A lockfile and node_modules: `packages` maps a name to its dependencies,
    `licence_files` a name to its licence file's name (None: none)."""
    lock = {"name": "t", "lockfileVersion": 3, "packages": {
        "": {"dependencies": {name: "1.0.0" for name in ("a", "esbuild") if name in packages}}}}
    for name, dependencies in packages.items():
        entry = {"version": "1.0.0", "license": "MIT"}
        if name in DEV_ONLY:
            entry["dev"] = True
        if dependencies:
            key = "optionalDependencies" if name == "esbuild" else "dependencies"
            entry[key] = {dependency: "1.0.0" for dependency in dependencies}
        lock["packages"]["node_modules/" + name] = entry
        os.makedirs(os.path.join(folder, "node_modules", name))
        if licence_files.get(name):
            with open(os.path.join(folder, "node_modules", name, licence_files[name]), "w") as f:
                f.write(MIT.format(name=name))
    with open(os.path.join(folder, "package-lock.json"), "w") as f:
        json.dump(lock, f)


# (what, packages and their dependencies, licence files, fails naming, in, not in)
CASES = [
    ("every package with a licence file",
     {"a": ["@s/b"], "@s/b": [], "esbuild": ["@esbuild/linux-x64"], "@esbuild/linux-x64": []},
     {"a": "LICENSE", "@s/b": "LICENSE.md", "esbuild": "LICENSE.md"},
     None, ["a", "@s/b"], ["esbuild", "@esbuild/linux-x64"]),
    ("a package added to the bundle without a licence file",
     {"a": ["@s/b", "c"], "@s/b": [], "c": [], "esbuild": []},
     {"a": "LICENSE", "@s/b": "COPYING", "esbuild": "LICENSE.md"},
     "c", [], []),
    ("a package that the bundler also uses keeps its notice",
     {"a": ["d"], "d": [], "esbuild": ["d"]},
     {"a": "licence.txt", "d": "LICENSE"},
     None, ["a", "d"], ["esbuild"]),
    ("packages for development only, even without a licence file, are left out",
     {"a": [], "fc": ["pr"], "pr": [], "esbuild": []},
     {"a": "LICENSE", "esbuild": "LICENSE.md"},
     None, ["a"], ["fc", "pr"]),
]


def check_generator(source):
    notices = os.path.join(source, "packaging", "notices.py")
    for what, packages, licence_files, failing, present, absent in CASES:
        with tempfile.TemporaryDirectory() as folder:
            make_tree(folder, packages, licence_files)
            output = os.path.join(folder, "notices.txt")
            run = subprocess.run([sys.executable, notices, "--title", "t", "--npm",
                                  os.path.join(folder, "package-lock.json"),
                                  os.path.join(folder, "node_modules"), "--output", output],
                                 capture_output=True, text=True)
            if failing:
                if run.returncode == 0 or "package %s has no licence file" % failing not in run.stderr:
                    fail("%s: status %d, %r" % (what, run.returncode, run.stderr))
                continue
            if run.returncode != 0:
                fail("%s: %s" % (what, run.stderr))
            with open(output) as f:
                text = f.read()
            for name in present:
                if "-- %s 1.0.0 (MIT)" % name not in text or MIT.format(name=name).strip() not in text:
                    fail("%s: %s has no notice:\n%s" % (what, name, text))
            for name in absent:
                if "-- %s " % name in text:
                    fail("%s: %s has a notice, but the page carries nothing of it" % (what, name))
        print("ok: " + what)


def licence_of(node_modules, name):
    folder = os.path.join(node_modules, name)
    names = [entry for entry in sorted(os.listdir(folder))
             if re.match(r"(licen[cs]e|copying)", entry, re.I)]
    if not names:
        fail("%s has no licence file" % folder)
    with open(os.path.join(folder, names[0])) as f:
        return f.read().strip()


def check_site(source, site, node_modules):
    with open(os.path.join(site, "licences.txt")) as f:
        notices = f.read()
    packages = page_packages(os.path.join(source, "web", "package-lock.json"))
    for name, version in packages:
        if not re.search(r"^-- %s %s \(" % (re.escape(name), re.escape(version)), notices, re.M):
            fail("licences.txt has no notice for %s %s" % (name, version))
        if licence_of(node_modules, name) not in notices:
            fail("licences.txt lacks the text of %s's licence file" % name)
    if re.search(r"^-- (@esbuild/|esbuild )", notices, re.M):
        fail("licences.txt names the bundler, of which the page carries nothing")
    for part in ("system/lib/libc/musl/*", "system/lib/compiler-rt/*", "system/lib/dlmalloc.c",
                 "The Emscripten Authors"):
        if part not in notices:
            fail("licences.txt lacks Emscripten's %s" % part)
    print("ok: licences.txt: %d packages and Emscripten's parts" % len(packages))
    with open(os.path.join(site, "index.html")) as f:
        if '<a id="licences" href="licences.txt">Licences</a>' not in f.read():
            fail("index.html does not link licences.txt")
    with open(os.path.join(site, "sw.js")) as f:
        if '"licences.txt"' not in f.read():
            fail("the service worker does not keep licences.txt")
    with open(os.path.join(site, "dumpline-offline.html")) as f:
        single = f.read()
    embedded = re.search(r'<details id="licences"[^>]*><summary>Licences</summary><pre>(.*?)</pre>',
                         single, re.S)
    if not embedded or html.unescape(embedded.group(1)) != notices:
        fail("dumpline-offline.html does not hold licences.txt")
    if 'href="licences.txt"' in single:
        fail("dumpline-offline.html links licences.txt, which is not beside it on disk")
    print("ok: linked from the page, kept offline, and in the page in one file")


def check_windows_notices(source, archive=None, notices=None, page=False):
    """The ZIP's notices: from the ZIP itself, or from the build tree."""
    if archive:
        with zipfile.ZipFile(archive) as z:
            names = [name for name in z.namelist() if name.endswith("/THIRD-PARTY-NOTICES.txt")]
            if len(names) != 1:
                fail("%s has no THIRD-PARTY-NOTICES.txt" % archive)
            data = z.read(names[0])
            page = any(name.endswith("/dumpline-offline.html") for name in z.namelist())
    else:
        with open(notices, "rb") as f:
            data = f.read()
    if data.count(b"\n") != data.count(b"\r\n") or not data.endswith(b"\r\n"):
        fail("THIRD-PARTY-NOTICES.txt has lines that do not end in CR LF")
    text = data.decode()
    for part in ("Files: mingw-w64-crt/crt/*", "Files: mingw-w64-libraries/winpthreads/*",
                 "License: ZPL-2.1", "GCC RUNTIME LIBRARY EXCEPTION", "libstdc++-v3"):
        if part not in text:
            fail("THIRD-PARTY-NOTICES.txt lacks %s" % part)
    if page:
        for name, version in page_packages(os.path.join(source, "web", "package-lock.json")):
            if "-- %s %s (" % (name, version) not in text:
                fail("THIRD-PARTY-NOTICES.txt lacks the page's %s %s" % (name, version))
    print("ok: THIRD-PARTY-NOTICES.txt%s" % (" with the page's notices" if page else ""))


def check_deb_copyright(path, source, page):
    with open(path) as f:
        text = f.read()
    if not text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"):
        fail("%s is not in the machine-readable format" % path)
    paragraphs = re.split(r"\n\n+", text.strip())
    files = [p for p in paragraphs if p.startswith("Files:")]
    if not files or not files[0].startswith("Files: *\nCopyright: ") or "Dumpline" not in files[0]:
        fail("%s does not begin with the project's own paragraph" % path)
    for p in paragraphs[1:]:
        if not re.search(r"^License: ", p, re.M):
            fail("a paragraph of %s has no License field:\n%s" % (path, p))
    if page:
        for name, _ in page_packages(os.path.join(source, "web", "package-lock.json")):
            if not any(p.startswith("Files: node_modules/%s/*\n" % name) for p in files):
                fail("%s has no Files paragraph for %s" % (path, name))
        if not any(p.startswith("Files: emscripten/system/lib/libc/musl/*") for p in files):
            fail("%s has no Files paragraph for Emscripten's C library" % path)
    print("ok: the package's copyright file%s" % (", with the page's code" if page else ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", required=True)
    parser.add_argument("--site")
    parser.add_argument("--node-modules")
    parser.add_argument("--zip")
    parser.add_argument("--windows-notices", help="THIRD-PARTY-NOTICES.txt in the build tree")
    parser.add_argument("--deb-copyright")
    parser.add_argument("--with-page", action="store_true",
                        help="the artifact carries the page (with --deb-copyright, "
                             "--windows-notices)")
    options = parser.parse_args()
    if options.deb_copyright:
        check_deb_copyright(options.deb_copyright, options.source, options.with_page)
    elif options.zip or options.windows_notices:
        check_windows_notices(options.source, options.zip, options.windows_notices,
                              options.with_page)
    else:
        check_generator(options.source)
        if options.site:
            check_site(options.source, options.site, options.node_modules)
    return 0


if __name__ == "__main__":
    sys.exit(main())
