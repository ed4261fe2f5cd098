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

  build_site.py --source web --site build/web/site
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


def single_file(site):
    page = read(site, "index.html").decode()
    style = inline(read(site, "style.css").decode())
    page_js = inline(read(site, "page.js").decode())
    library_js = inline(read(site, "library.js").decode())
    worker = packed("\n".join(read(site, name).decode()
                               for name in ("dumpline.js", "worker.js")).encode())
    zip_worker = packed(read(site, "zip_worker.js"))
    wasm = packed(read(site, "dumpline.wasm"))
    clock = packed(read(site, "clock.js"))

    def replace(pattern, replacement):
        nonlocal page
        page, count = re.subn(pattern, lambda _: replacement, page, flags=re.S)
        if count != 1:
            sys.exit("index.html has no single match for %r" % pattern)

    policy = ("default-src 'none'; script-src %s %s 'wasm-unsafe-eval'; style-src %s; "
              "worker-src blob:; img-src data:; connect-src 'none'; object-src 'none'; "
              "base-uri 'none'; form-action 'none'"
              % (hash_source(library_js), hash_source(page_js), hash_source(style)))
    replace(r'content="default-src [^"]*"', 'content="%s"' % policy)
    replace(r'<link rel="icon"[^>]*>\n', "")
    replace(r'<link rel="manifest"[^>]*>\n', "")
    replace(r'<link rel="stylesheet" href="style.css">', "<style>%s</style>" % style)
    replace(r'<script src="page.js" defer></script>\n', "")
    replace(r'<script src="library.js"></script>', "<script>%s</script>" % library_js)
    # The page in one file is what that link saves.
    replace(r'\s*<a id="save-page"[^>]*>[^<]*</a>', "")
    # The notices, which the served page links, as a text to unfold.
    replace(r'<p class="hint"><a id="licences" href="licences.txt">[^<]*</a></p>',
            '<details id="licences" class="hint"><summary>Licences</summary><pre>%s</pre></details>'
            % html.escape(read(site, NOTICES).decode(), quote=False))
    replace(r"</body>", ('<script type="text/plain" id="worker-source">%s</script>\n'
                         '<script type="text/plain" id="zip-worker-source">%s</script>\n'
                         '<script type="text/plain" id="wasm-source">%s</script>\n'
                         '<script type="text/plain" id="clock-source">%s</script>\n'
                         "<script>%s</script>\n</body>")
            % (worker, zip_worker, wasm, clock, page_js))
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
    options = parser.parse_args()
    with open(os.path.join(options.site, SINGLE_FILE), "w") as f:
        f.write(single_file(options.site))
    with open(os.path.join(options.site, SERVICE_WORKER), "w") as f:
        f.write(service_worker(options.source, options.site))
    return 0


if __name__ == "__main__":
    sys.exit(main())
