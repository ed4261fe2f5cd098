#!/usr/bin/env python3
"""Makes the archives that CPack wrote the same bytes from every build of the
same sources: CPack stamps each member with the time of the build and takes
them in the order the file system lists them.

  .zip  every member again, sorted by name, dated SOURCE_DATE_EPOCH (in UTC),
        mode 0644 or 0755 (directories 0755) as made on Unix, compressed by
        deflate at level 9
  .deb  unpacked and built again by dpkg-deb, every file dated
        SOURCE_DATE_EPOCH, owned by root, the members sorted, gzip without
        names or times

  reproducible_archive.py --epoch 1765000000 build/package/dumpline_0.3-1_amd64.deb
"""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import zipfile

# The earliest date a ZIP member can carry.
ZIP_EPOCH = 315532800


def zip_again(path, epoch):
    date = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    with zipfile.ZipFile(path) as source:
        members = [(info, source.read(info)) for info in source.infolist()]
    members.sort(key=lambda member: member[0].filename)
    fd, temporary = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), suffix=".zip")
    os.close(fd)
    try:
        with zipfile.ZipFile(temporary, "w") as target:
            for info, data in members:
                mode = (info.external_attr >> 16) & 0o777
                entry = zipfile.ZipInfo(info.filename, date)
                entry.create_system = 3
                if info.is_dir():
                    entry.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                    entry.compress_type = zipfile.ZIP_STORED
                else:
                    entry.external_attr = (stat.S_IFREG | (0o755 if mode & 0o111 else 0o644)) << 16
                    entry.compress_type = zipfile.ZIP_DEFLATED
                target.writestr(entry, data, compresslevel=9)
        # The temporary file is made for this user alone (0600): the ZIP keeps
        # the mode that CPack gave it, as the other artifacts have theirs.
        os.chmod(temporary, stat.S_IMODE(os.stat(path).st_mode))
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.unlink(temporary)


def deb_again(path, epoch):
    work = tempfile.mkdtemp()
    try:
        root = os.path.join(work, "root")
        subprocess.run(["dpkg-deb", "--raw-extract", path, root], check=True)
        # Modes as the package meant them, whatever the umask of the unpacking.
        for folder, folders, files in os.walk(root):
            for name in folders + files:
                member = os.path.join(folder, name)
                if not os.path.islink(member):
                    executable = os.path.isdir(member) or os.stat(member).st_mode & 0o111
                    os.chmod(member, 0o755 if executable else 0o644)
                os.utime(member, (epoch, epoch), follow_symlinks=False)
        os.utime(root, (epoch, epoch))
        rebuilt = os.path.join(work, "package.deb")
        environment = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "-z9", "--build", root, rebuilt],
                       check=True, env=environment, stdout=subprocess.DEVNULL)
        shutil.copyfile(rebuilt, path)
    finally:
        shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--epoch", type=int, required=True, help="SOURCE_DATE_EPOCH")
    parser.add_argument("archives", nargs="+")
    options = parser.parse_args()
    for path in options.archives:
        if path.endswith(".zip"):
            zip_again(path, options.epoch)
        elif path.endswith(".deb"):
            deb_again(path, options.epoch)
        else:
            sys.exit("reproducible_archive.py: %s is neither a ZIP nor a Debian package" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
