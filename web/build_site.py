#!/usr/bin/env python3
"""Finishes the page's folder after the build: writes the service worker with
the list of the page's files and a version from their contents, and the page
in one file (dumpline-offline.html) that works when opened from disk.

The service worker keeps every file of the built folder (but itself): a file
the build adds is kept without a list to change here.

The single file holds the page's style and scripts inline, the workers'
scripts and the WebAssembly as data blocks (compressed with gzip, in base64,
which the page unpacks with the browser's DecompressionStream), and a
Content-Security-Policy as strict as the served page's: its inline style and
scripts are allowed by their SHA-256 hashes, not by 'unsafe-inline'; the
workers are started from blob: addresses made of the data blocks. The notices
of the code that the page carries (licences.txt, served beside the page and
linked from it) stand in the single file as a text to unfold, readable
without a network.

The build names the bundles (web/CMakeLists.txt's list): the page's scripts,
each inlined where index.html loads it (a deferred one at the end of the
body, after the data blocks), and the workers' scripts, each a data block
whose id follows from its name by the rule of common/workers.js.

  build_site.py --source web --site build/web/site --scripts library.js page.js \
                --workers worker.js zip_worker.js clock.js
"""

import argparse
import base64
import gzip
import hashlib
import html
import os
import re
import sys

SERVICE_WORKER = "sw.js"
SINGLE_FILE = "dumpline-offline.html"
NOTICES = "licences.txt"
# The converter's worker runs the tool: Emscripten's script of it goes in
# front of the worker's in its block, and its WebAssembly in a block of its own.
TOOL_WORKER = "worker.js"
TOOL_SCRIPT = "dumpline.js"
TOOL_WASM = "dumpline.wasm"
TOOL_WASM_BLOCK = "wasm-source"


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def hash_source(text):
    return "'sha256-%s'" % base64.b64encode(hashlib.sha256(text.encode()).digest()).decode()


def inline(text):
    """`text` as the content of a script or style element."""
    if "</script" in text.lower() or "</style" in text.lower():
        sys.exit("a script or style to inline holds an end tag")
    return text


def packed(data):
    """`data` compressed with gzip, in base64: a data block a third of its size."""
    return base64.b64encode(gzip.compress(data, mtime=0)).decode()


def block_id(name):
    """The id of the data block of the worker's script `name`, as
    common/workers.js finds it: zip_worker.js is zip-worker-source."""
    return re.sub(r"\.js$", "", name).replace("_", "-") + "-source"


def data_block(block, data):
    return '<script type="text/plain" id="%s">%s</script>\n' % (block, packed(data))


def single_file(site, scripts, workers):
    page = read(site, "index.html").decode()
    style = inline(read(site, "style.css").decode())

    def replace(pattern, replacement):
        nonlocal page
        page, count = re.subn(pattern, lambda _: replacement, page, flags=re.S)
        if count != 1:
            sys.exit("index.html has no single match for %r" % pattern)

    blocks = ""
    for name in workers:
        script = read(site, name)
        if name == TOOL_WORKER:
            script = read(site, TOOL_SCRIPT) + b"\n" + script
        blocks += data_block(block_id(name), script)
        if name == TOOL_WORKER:
            blocks += data_block(TOOL_WASM_BLOCK, read(site, TOOL_WASM))
    sources = {name: inline(read(site, name).decode()) for name in scripts}
    policy = ("default-src 'none'; script-src %s 'wasm-unsafe-eval'; style-src %s; "
              "worker-src blob:; img-src data:; connect-src 'none'; object-src 'none'; "
              "base-uri 'none'; form-action 'none'"
              % (" ".join(hash_source(sources[name]) for name in scripts), hash_source(style)))
    replace(r'content="default-src [^"]*"', 'content="%s"' % policy)
    replace(r'<link rel="icon"[^>]*>\n', "")
    replace(r'<link rel="manifest"[^>]*>\n', "")
    replace(r'<link rel="stylesheet" href="style.css">', "<style>%s</style>" % style)
    # Each script where the page loads it; a deferred one at the end, after
    # the data blocks, which are there when it runs.
    deferred = ""
    for name in scripts:
        tag = re.escape('<script src="%s"' % name)
        if re.search(tag + r" defer></script>", page):
            replace(tag + r" defer></script>\n", "")
            deferred += "<script>%s</script>\n" % sources[name]
        else:
            replace(tag + r"></script>", "<script>%s</script>" % sources[name])
    # The page in one file is what that link saves.
    replace(r'\s*<a id="save-page"[^>]*>[^<]*</a>', "")
    # The notices, which the served page links, as a text to unfold.
    replace(r'<p class="hint"><a id="licences" href="licences.txt">[^<]*</a></p>',
            '<details id="licences" class="hint"><summary>Licences</summary><pre>%s</pre></details>'
            % html.escape(read(site, NOTICES).decode(), quote=False))
    replace(r"</body>", blocks + deferred + "</body>")
    return page


def served(site):
    """The page's files: every file of the built folder but the service worker."""
    return sorted(name for name in os.listdir(site)
                  if name != SERVICE_WORKER and os.path.isfile(os.path.join(site, name)))


def service_worker(source, site):
    digest = hashlib.sha256()
    names = served(site)
    for name in names:
        digest.update(name.encode() + b"\0" + read(site, name))
    files = ", ".join('"%s"' % name for name in ["./"] + names)
    template = read(source, "sw.js").decode()
    return template.replace("@VERSION@", digest.hexdigest()[:16]).replace("@FILES@", files)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", required=True, help="the page's source folder (web/)")
    parser.add_argument("--site", required=True, help="the built page's folder")
    parser.add_argument("--scripts", nargs="+", required=True, metavar="FILE",
                        help="the page's scripts in the built folder, in the order the page loads them")
    parser.add_argument("--workers", nargs="+", required=True, metavar="FILE",
                        help="the workers' scripts in the built folder")
    options = parser.parse_args()
    with open(os.path.join(options.site, SINGLE_FILE), "w") as f:
        f.write(single_file(options.site, options.scripts, options.workers))
    with open(os.path.join(options.site, SERVICE_WORKER), "w") as f:
        f.write(service_worker(options.source, options.site))
    return 0


if __name__ == "__main__":
    sys.exit(main())
