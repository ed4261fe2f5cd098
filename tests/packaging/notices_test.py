#!/usr/bin/env python3
"""The notices that the artifacts carry.

Without options: packaging/notices.py on made-up lockfiles (and bundles'
metafiles), each a case of a table: a package of the page without a licence
file fails the run and is named; the bundler's packages are left out, every
other package is in, with its licence file's text; with metafiles, only the
packages that the bundles hold a byte of are in, and a bundled package that
the lockfile does not pin fails the run. And packaging/reproducible_archive.py
leaves a ZIP with the mode of a file made now, as every other artifact has.

With --site (the web build's page) and --bundled (its bundles' metafiles):
licences.txt holds every package that the bundles hold and no other, each as
web/package-lock.json pins it and with the text of the licence file npm
installed, and Emscripten's C library and runtime; the README's table of
artifacts names each of those packages; the page links it, the service
worker keeps it, and the page in one file holds the same text.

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
import stat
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


def bundled(metafiles):
    """The packages of which the bundles that esbuild's metafiles describe
    hold a byte."""
    names = set()
    for metafile in metafiles:
        with open(metafile) as f:
            for output in json.load(f)["outputs"].values():
                for path, used in output["inputs"].items():
                    if "/node_modules/" in "/" + path and used["bytesInOutput"] > 0:
                        parts = path.rsplit("node_modules/", 1)[1].split("/")
                        names.add("/".join(parts[:2] if parts[0].startswith("@") else parts[:1]))
    return names


def page_packages(lockfile, metafiles):
    """The packages that the bundles hold, as the lockfile pins them: (name, version)."""
    if not metafiles:
        fail("the page's packages are told by its bundles' metafiles: give --bundled")
    with open(lockfile) as f:
        packages = json.load(f)["packages"]
    versions = {key.rsplit("node_modules/", 1)[-1]: entry["version"]
                for key, entry in packages.items() if key}
    names = bundled(metafiles)
    if not names:
        fail("the bundles hold no package")
    unpinned = names - set(versions)
    if unpinned:
        fail("the bundles hold %s, which %s does not pin" % (sorted(unpinned), lockfile))
    return sorted((name, versions[name]) for name in names)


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


# (what, packages and their dependencies, licence files, each bundle's
# packages with the bytes it holds of each, what the run fails saying, in, not in)
BUNDLED_CASES = [
    ("a package pinned as a dependency but not bundled is left out",
     {"a": ["b"], "b": [], "esbuild": []}, {"a": "LICENSE", "b": "LICENSE"},
     [{"a": 120}], None, ["a"], ["b"]),
    ("a package of which the bundle holds no byte is left out",
     {"a": ["b"], "b": [], "esbuild": []}, {"a": "LICENSE", "b": "LICENSE"},
     [{"a": 120, "b": 0}], None, ["a"], ["b"]),
    ("the packages of every bundle are in",
     {"a": [], "@s/b": [], "esbuild": []}, {"a": "LICENSE", "@s/b": "LICENSE"},
     [{"a": 10}, {"@s/b": 5}], None, ["a", "@s/b"], []),
    ("a bundled package that the lockfile does not pin fails the run",
     {"a": [], "esbuild": []}, {"a": "LICENSE"},
     [{"a": 10, "x": 3}], "the bundles hold x, which", [], []),
    ("a bundled package without a licence file fails the run",
     {"a": ["c"], "c": [], "esbuild": []}, {"a": "LICENSE"},
     [{"a": 10, "c": 2}], "package c has no licence file", [], []),
]


def make_metafiles(folder, bundles):
    """One esbuild metafile for each bundle: a package name mapped to the
    bytes of it that the bundle holds."""
    paths = []
    for number, packages in enumerate(bundles):
        inputs = {"node_modules/%s/index.js" % name: {"bytesInOutput": size}
                  for name, size in packages.items()}
        inputs["../src/page.js"] = {"bytesInOutput": 40}
        path = os.path.join(folder, "bundle%d.meta.json" % number)
        with open(path, "w") as f:
            json.dump({"inputs": {}, "outputs": {"out%d.js" % number: {"inputs": inputs}}}, f)
        paths.append(path)
    return paths


def check_generator(source):
    notices = os.path.join(source, "packaging", "notices.py")
    cases = [case[:3] + (None,) + case[3:] for case in CASES] + BUNDLED_CASES
    for what, packages, licence_files, bundles, failing, present, absent in cases:
        with tempfile.TemporaryDirectory() as folder:
            make_tree(folder, packages, licence_files)
            output = os.path.join(folder, "notices.txt")
            metafiles = ["--bundled"] + make_metafiles(folder, bundles) if bundles else []
            run = subprocess.run([sys.executable, notices, "--title", "t", "--npm",
                                  os.path.join(folder, "package-lock.json"),
                                  os.path.join(folder, "node_modules")] + metafiles
                                 + ["--output", output], capture_output=True, text=True)
            if failing:
                expected = ("package %s has no licence file" % failing
                            if bundles is None else failing)
                if run.returncode == 0 or expected not in run.stderr:
                    fail("%s: status %d, %r" % (what, run.returncode, run.stderr))
                print("ok: " + what)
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


def check_archive_mode(source):
    """A ZIP made again by reproducible_archive.py has the mode of a file made
    now (0644 under the usual umask), as the other artifacts have."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "a.zip")
        with zipfile.ZipFile(path, "w") as archive:
            archive.writestr("a/README.txt", "text\n")
        made_now = stat.S_IMODE(os.stat(path).st_mode)
        subprocess.run([sys.executable, os.path.join(source, "packaging", "reproducible_archive.py"),
                        "--epoch", "1765000000", path], check=True)
        mode = stat.S_IMODE(os.stat(path).st_mode)
        if mode != made_now:
            fail("reproducible_archive.py leaves the ZIP with mode %o, not %o" % (mode, made_now))
    print("ok: the ZIP made again keeps the mode %o of a file made now" % made_now)


def readme_row(source, artifact):
    with open(os.path.join(source, "README.md")) as f:
        rows = [line for line in f if line.startswith("| `%s`" % artifact)]
    if len(rows) != 1:
        fail("README.md has no row for %s in its table of artifacts" % artifact)
    return rows[0]


def check_site(source, site, node_modules, metafiles):
    with open(os.path.join(site, "licences.txt")) as f:
        notices = f.read()
    packages = page_packages(os.path.join(source, "web", "package-lock.json"), metafiles)
    for name, version in packages:
        if not re.search(r"^-- %s %s \(" % (re.escape(name), re.escape(version)), notices, re.M):
            fail("licences.txt has no notice for %s %s" % (name, version))
        if licence_of(node_modules, name) not in notices:
            fail("licences.txt lacks the text of %s's licence file" % name)
    named = set(re.findall(r"^-- (\S+) \S+ \(", notices, re.M))
    if named - {name for name, _ in packages}:
        fail("licences.txt names %s, of which the bundles hold nothing"
             % sorted(named - {name for name, _ in packages}))
    # The README's table names each package the page carries: CodeMirror and
    # Lezer by the family's name, the others by their own.
    row = readme_row(source, "page/")
    for name, _ in packages:
        family = {"@codemirror/": "CodeMirror", "@lezer/": "Lezer"}.get(name[:name.find("/") + 1])
        if (family or "`%s`" % name) not in row:
            fail("README.md's table of artifacts does not name %s in the row of page/" % name)
    if re.search(r"^-- (@esbuild/|esbuild )", notices, re.M):
        fail("licences.txt names the bundler, of which the page carries nothing")
    for part in ("system/lib/libc/musl/*", "system/lib/compiler-rt/*",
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


def check_windows_notices(source, archive=None, notices=None, page=False, metafiles=None):
    """The ZIP's notices: from the ZIP itself, or from the build tree."""
    if archive:
        mask = os.umask(0)
        os.umask(mask)
        if stat.S_IMODE(os.stat(archive).st_mode) != 0o666 & ~mask:
            fail("%s has mode %o, not %o as a file made now (as the other artifacts)"
                 % (archive, stat.S_IMODE(os.stat(archive).st_mode), 0o666 & ~mask))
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
    # GCC's runtime libraries: their copyright line, and the GPL v3 whole beside
    # the exception, as the notice that names them promises ("included in this file").
    if not re.search(r"GCC is Copyright \(C\) 1986, .*?\sFree Software Foundation, Inc\.",
                     text, re.S):
        fail("THIRD-PARTY-NOTICES.txt lacks the copyright line of GCC's runtime libraries")
    gpl = re.search(r"GNU GENERAL PUBLIC LICENSE\s+Version 3, 29 June 2007.*?"
                    r"TERMS AND CONDITIONS.*?END OF TERMS AND CONDITIONS", text, re.S)
    if "(included in this file)" in text and not gpl:
        fail("THIRD-PARTY-NOTICES.txt says the GPL v3 is included, but lacks its text")
    if page:
        for name, version in page_packages(os.path.join(source, "web", "package-lock.json"),
                                           metafiles):
            if "-- %s %s (" % (name, version) not in text:
                fail("THIRD-PARTY-NOTICES.txt lacks the page's %s %s" % (name, version))
    print("ok: THIRD-PARTY-NOTICES.txt%s" % (" with the page's notices" if page else ""))


def check_deb_copyright(path, source, page, metafiles=None):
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
        for name, _ in page_packages(os.path.join(source, "web", "package-lock.json"), metafiles):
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
    parser.add_argument("--bundled", nargs="+", metavar="METAFILE",
                        help="esbuild's metafiles of the page's bundles (build/web/bundler/)")
    parser.add_argument("--with-page", action="store_true",
                        help="the artifact carries the page (with --deb-copyright, "
                             "--windows-notices)")
    options = parser.parse_args()
    if options.deb_copyright:
        check_deb_copyright(options.deb_copyright, options.source, options.with_page,
                            options.bundled)
    elif options.zip or options.windows_notices:
        check_windows_notices(options.source, options.zip, options.windows_notices,
                              options.with_page, options.bundled)
    else:
        check_generator(options.source)
        check_archive_mode(options.source)
        if options.site:
            check_site(options.source, options.site, options.node_modules, options.bundled)
    return 0


if __name__ == "__main__":
    sys.exit(main())
