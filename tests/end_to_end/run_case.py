#!/usr/bin/env python3
"""Runs dumpline on end-to-end cases kept as data and compares every byte.

A case is a folder under cases/:
  case.json   {"args": [...], "status": N} and optionally
              "stdin": a file of the case fed to standard input (else it is empty),
              "stdout": "/dev/full" to send standard output there,
              "stdout_appends_to": a file of the case that standard output
              appends to (as `>> FILE` does),
              "stdout_to": a file of the case that standard output empties
              and writes (as `> FILE` does),
              "merge_stderr": true to send standard error into standard output
              (as `2>&1` does); expected/stdout then holds both, in the order
              written, after the banner line,
              "posix_only": "why", for a case that the Windows build skips,
              "file_size_limit": N, no file may grow past N bytes (a write
              that would fails, as on a full disk),
              "modes": {"name": "0640"}, permission bits set on a file before
              the run and expected of it after (POSIX only),
              "failing_close_of": "part of a path": closing a file written
              there fails (needs --failing-close; skipped without it),
              "interrupt_after_write": N, signal N reaches the program right
              after its first write to the new file of an in-place run (needs
              --interrupt-after-write; skipped without it); "status" is then
              the negative signal number, as Python reports a killed process,
              and a new file left beside the input (after SIGKILL) is expected
              under its name with XXXXXX for its random end,
              "interrupt_after_rename": N, signal N reaches the program right
              after rename() returns, as the new file of an in-place run has
              taken the input's name (needs --interrupt-after-rename),
              "read_fault": "OFFSET:FAULT", reading the input fails after
              OFFSET bytes with errno FAULT, or the input is cut to OFFSET
              bytes while it is read ("OFFSET:cut"), or grows by OFFSET
              bytes once it is read ("OFFSET:grow"; needs --read-fault),
              "unprivileged": true, the program runs as the user nobody where
              the runner is root, who may write where the case forbids it,
              "unprivileged_groups": [gid, ...], the groups that nobody is a
              member of besides its own for that run,
              "ignored_signal": N, signal N is ignored when the program starts,
              as `nohup` leaves SIGHUP and a shell's background job SIGINT
              (POSIX only),
              "root_only": "why", for a case of what root may do (skipped
              unless the runner is root, and on Windows),
              "owners": {"name": [uid, gid]}, the owner and group set on a file
              before the run and expected of it after (POSIX, as root only;
              skipped elsewhere), "owners_after" the same for a file whose
              owner or group the run is to change,
              "generate": {"name": [generator, argument]} for inputs made here:
              large ones, and directories, FIFOs and sparse files (see GENERATORS);
              they are made in the order given, so a FIFO may be fed a file
              generated before it.
  other files the inputs; they are copied into an empty working folder, where
              the program runs.
  expected/   stdout, stderr (after the banner line) and files/ with every file
              that the run created or changed in the working folder. Files over
              64 KiB are kept as NAME.sha256 ("<sha256> <size>"). Inputs and
              expectations may be links, to keep a bundled example in one place.

--regenerate rewrites expected/ and the status from what the program does now.

--windows checks a Windows build (run through --emulator, such as Wine) against
the same expectations: generated text ends its lines in CR LF there, standard
error is a text stream, and word 0 is the full path of the program.
"""

import argparse
import hashlib
import json
import os
import random
import re
import resource
import signal
import shutil
import stat
import subprocess
import sys
import tempfile
import threading

import dump_format

BANNER_START = b"Dumpline Version 0.3 "
LARGE = 64 * 1024
TIMEOUT_SECONDS = 60
WRITE_FAILURE = re.compile(rb"^(Cannot write output: ).*$", re.M)
# The random end of the name of a new file that a killed run leaves beside its input.
NEW_FILE_NAME_END = re.compile(r"\.dumpline-[A-Za-z0-9]{6}$")
# Exit status when every case given was skipped; CTest reports the test as skipped.
SKIPPED = 77


# Generators of large inputs, so that no megabytes are kept in the repository.

def text_with_cr_at(offset):
    """CR LF text in which the CR of a terminator stands at `offset`."""
    out = bytearray(b"# Generated test text\r\n\r\n")
    number = 0
    while True:
        line = b"  knob %05d = %3d  ; comment %d\r\n" % (number, number * 7 % 128, number)
        if len(out) + len(line) >= offset:
            break
        out += line
        number += 1
    out += b"x" * (offset - len(out)) + b"\r\n"
    for extra in range(500):
        out += b"after %04d\r\n" % extra
    return bytes(out)


def message(block, payload, device=0x00):
    """A message of the generated dumps, which carry model ID 0x15."""
    return dump_format.message(block, payload, device, 0x15)


def dump_with_message_at(offset):
    """A dump in which a message starts at `offset`; blocks numbered from 0."""
    out = bytearray()
    block = 0
    while True:
        payload = b"parameter %05d = %d" % (block, block % 128)
        if len(out) + 2 * len(message(0, payload)) > offset:
            break
        out += message(block, payload)
        block += 1
    out += message(block, b"p" * (offset - len(out) - 10))
    block += 1
    for _ in range(500):
        out += message(block & 0x3FFF, b"after %05d" % block)
        block += 1
    assert out[offset] == 0xF0
    return bytes(out)


def dump_with_faults(size):
    """Messages up to `size` bytes, with garbage a quarter in, a message of
    another device halfway and a gap of five block numbers three quarters in."""
    out = bytearray()
    block = 0
    faults = [size // 4, size // 2, size * 3 // 4]
    while len(out) < size:
        if faults and len(out) >= faults[0]:
            fault = 3 - len(faults)
            faults.pop(0)
            if fault == 0:
                out += b"garbage"
            elif fault == 1:
                out += message(0, b"another device", device=0x01)
            else:
                block += 5
        out += message(block & 0x3FFF, b"parameter %06d = %d" % (block, block % 128))
        block += 1
    return bytes(out)


def long_line(length):
    return b"short line\n" + b"x" * length + b"\nlast line\n"


def blank_line_then_line(length):
    """A blank line, then a line of `length` bytes with its line end."""
    return b"\n" + b"x" * length + b"\n"


def random_bytes(seed_and_size):
    """Seeded binary garbage; a seed of 0 leaves the first byte below 0x80."""
    seed, size = seed_and_size
    content = bytearray(random.Random(seed).randbytes(size))
    if seed == 0:
        content[0] &= 0x7F
    return bytes(content)


def dump_without_end(size):
    return message(0, b"a" * size)[:-1]


def create_sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def create_sparse_after_message(path, size):
    """One message, then zero bytes up to `size` that take no disk."""
    with open(path, "wb") as f:
        f.write(message(0, b"a"))
        f.truncate(size)


def create_copy(path, original):
    shutil.copy(os.path.join(os.path.dirname(path), original), path)


def create_hard_link(path, target):
    os.link(os.path.join(os.path.dirname(path), target), path)


def create_symbolic_link(path, target):
    os.symlink(target, path)


def create_directory(path, _):
    os.mkdir(path)


def create_fifo(path, content):
    os.mkfifo(path)
    FIFO_CONTENT[path] = content.encode()


def create_fifo_of(path, original):
    """A FIFO fed with the bytes of another file of the case."""
    os.mkfifo(path)
    FIFO_CONTENT[path] = read(os.path.join(os.path.dirname(path), original))


# name -> (function, True when it makes file content, False when it makes the file itself)
GENERATORS = {
    "text_with_cr_at": (text_with_cr_at, True),
    "dump_with_message_at": (dump_with_message_at, True),
    "dump_with_faults": (dump_with_faults, True),
    "long_line": (long_line, True),
    "blank_line_then_line": (blank_line_then_line, True),
    "random_bytes": (random_bytes, True),
    "dump_without_end": (dump_without_end, True),
    "sparse": (create_sparse, False),
    "sparse_after_message": (create_sparse_after_message, False),
    "copy_of": (create_copy, False),
    "hard_link": (create_hard_link, False),
    "symbolic_link": (create_symbolic_link, False),
    "directory": (create_directory, False),
    "fifo": (create_fifo, False),
    "fifo_of": (create_fifo_of, False),
}

# FIFOs made for the run -> what a writer puts into them while the program runs.
FIFO_CONTENT = {}


def generate(folder, name, recipe):
    kind, argument = recipe
    function, makes_content = GENERATORS[kind]
    path = os.path.join(folder, name)
    if makes_content:
        with open(path, "wb") as f:
            f.write(function(argument))
    else:
        function(path, argument)


def feed_fifo(path, content):
    try:
        with open(path, "wb") as f:
            f.write(content)
    except (BrokenPipeError, OSError):
        pass


def start_fifo_writers():
    threads = []
    for path, content in FIFO_CONTENT.items():
        thread = threading.Thread(target=feed_fifo, args=(path, content), daemon=True)
        thread.start()
        threads.append((path, thread))
    return threads


def stop_fifo_writers(threads):
    # A writer still waiting for a reader is let go by opening the FIFO here.
    for path, thread in threads:
        if thread.is_alive():
            try:
                os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
            except OSError:
                pass
        thread.join(5)
    FIFO_CONTENT.clear()


NOBODY = 65534


def limits(file_size_limit, unprivileged, ignored_signal, groups):
    """What the child sets up before it starts the program, or None."""
    drop_root = unprivileged and os.geteuid() == 0
    if file_size_limit is None and not drop_root and ignored_signal is None:
        return None

    def set_up():
        if ignored_signal is not None:
            signal.signal(ignored_signal, signal.SIG_IGN)  # kept across exec, as nohup does it
        if file_size_limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write fails with EFBIG instead
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        if drop_root:
            os.setgroups(groups)
            os.setgid(NOBODY)
            os.setuid(NOBODY)
    return set_up


def snapshot(folder):
    state = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            if stat.S_ISREG(info.st_mode) or stat.S_ISLNK(info.st_mode):
                state[os.path.relpath(path, folder)] = (info.st_size, info.st_mtime_ns)
    return state


def read(path):
    with open(path, "rb") as f:
        return f.read()


def expected_form(content):
    """What expected/ keeps of `content`: the bytes, or a digest for large ones."""
    if len(content) > LARGE:
        return b"%s %d\n" % (hashlib.sha256(content).hexdigest().encode(), len(content))
    return content


def expected_name(name, content):
    return name + ".sha256" if len(content) > LARGE else name


def windows_text(text, dump):
    """`text` as the Windows build writes it: each line end CR LF, payloads unchanged.

    Line ends are told from payload bytes by following the payloads of `dump`."""
    header_end = text.index(b"\n\n") + 2
    out = bytearray(text[:header_end - 2] + b"\r\n\r\n")
    position = header_end
    start = dump.find(b"\xF0")
    while start >= 0 and position < len(text):
        end = dump.find(b"\xF7", start + 9)
        if end < 0:
            break
        payload = dump[start + 9:end]
        if text.startswith(payload + b"\n", position):
            out += payload + b"\r\n"
            position += len(payload) + 1
            start = dump.find(b"\xF0", end)
        else:
            start = dump.find(b"\xF0", start + 1)
    if position != len(text):
        raise ValueError("cannot follow the expected text through the input dump")
    return bytes(out)


def input_path(case, work):
    if "stdin" in case:
        return os.path.join(work, case["stdin"])
    args = case["args"]
    for index, word in enumerate(args[:-1]):
        if word.startswith("-i"):
            return os.path.join(work, args[index + 1])
    return None


# Case key -> (the option that names the library preloaded for it, the
# variable that hands it the key's value).
PRELOADS = {
    "failing_close_of": ("failing_close", "DUMPLINE_FAIL_CLOSE_OF"),
    "interrupt_after_write": ("interrupt_after_write", "DUMPLINE_INTERRUPT_AFTER_WRITE"),
    "interrupt_after_rename": ("interrupt_after_rename", "DUMPLINE_INTERRUPT_AFTER_RENAME"),
    "read_fault": ("read_fault", "DUMPLINE_READ_FAULT"),
}


def environment(case, libraries):
    """The program's environment: this one, with a library preloaded where asked."""
    for key, (option, variable) in PRELOADS.items():
        if key in case:
            return dict(os.environ, LD_PRELOAD=libraries[option], **{variable: str(case[key])},
                        # The sanitizers' runtime need not come first for this.
                        ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "")
                        + ":verify_asan_link_order=0")
    return None


def run(program, case_dir, work, emulator, libraries):
    with open(os.path.join(case_dir, "case.json")) as f:
        case = json.load(f)
    for name in os.listdir(case_dir):
        if name not in ("case.json", "expected"):
            shutil.copy(os.path.join(case_dir, name), os.path.join(work, name))
    for name, recipe in case.get("generate", {}).items():
        generate(work, name, recipe)
    for name, mode in case.get("modes", {}).items():
        os.chmod(os.path.join(work, name), int(mode, 8))
    for name, (uid, gid) in case.get("owners", {}).items():
        os.chown(os.path.join(work, name), uid, gid)
    if case.get("unprivileged") and os.geteuid() == 0:
        # The user nobody may work in the working folder, as its owner would.
        os.chmod(work, 0o777)
    before = snapshot(work)
    writers = start_fifo_writers()

    stdin = subprocess.DEVNULL
    if "stdin" in case:
        stdin_path = os.path.join(work, case["stdin"])
        # A folder is opened as a shell's `<` opens it: reading it then fails.
        stdin = os.open(stdin_path, os.O_RDONLY) if os.path.isdir(stdin_path) \
            else open(stdin_path, "rb")
    if "stdout_appends_to" in case:
        stdout = open(os.path.join(work, case["stdout_appends_to"]), "ab")
    elif "stdout_to" in case:
        stdout = open(os.path.join(work, case["stdout_to"]), "wb")
    elif "stdout" in case:
        stdout = open(case["stdout"], "wb")
    else:
        stdout = subprocess.PIPE
    try:
        if emulator:
            command = [emulator, program] + case["args"]
        else:
            command = ["dumpline"] + case["args"]
        stderr = subprocess.STDOUT if case.get("merge_stderr") else subprocess.PIPE
        result = subprocess.run(command, executable=None if emulator else program, cwd=work,
                                stdin=stdin, stdout=stdout, stderr=stderr,
                                timeout=TIMEOUT_SECONDS,
                                preexec_fn=limits(case.get("file_size_limit"),
                                                  case.get("unprivileged"),
                                                  case.get("ignored_signal"),
                                                  case.get("unprivileged_groups", [])),
                                env=environment(case, libraries))
    finally:
        stop_fifo_writers(writers)
        for stream in (stdin, stdout):
            if hasattr(stream, "close"):
                stream.close()
            elif isinstance(stream, int) and stream >= 0:
                os.close(stream)

    after = snapshot(work)
    files = {NEW_FILE_NAME_END.sub(".dumpline-XXXXXX", name): read(os.path.join(work, name))
             for name, state in after.items() if before.get(name) != state}
    return case, result, files


def actual_outputs(result, files, windows):
    """Name in expected/ -> bytes, for everything the run produced."""
    if result.stderr is None:
        # Standard error went into standard output. On Windows both end their
        # lines in CR LF there (the cases that merge them write no CR LF of
        # their own).
        merged = result.stdout.replace(b"\r\n", b"\n") if windows else result.stdout
        first_line, _, rest = merged.partition(b"\n")
        return first_line, {"stdout": expected_form(rest)}
    stderr = result.stderr
    if windows:
        # Standard error is the platform's text stream there.
        stderr = stderr.replace(b"\r\n", b"\n")
    first_line, _, rest = stderr.partition(b"\n")
    outputs = {
        "stdout": expected_form(result.stdout or b""),
        "stderr": rest,
    }
    for name, content in files.items():
        outputs[os.path.join("files", expected_name(name, content))] = expected_form(content)
    return first_line, outputs


def for_windows(expected, case, work, program_path):
    """The expectations of a POSIX run turned into those of the Windows build."""
    dump_path = input_path(case, work)
    dump = read(dump_path) if dump_path and os.path.isfile(dump_path) else b""
    converted = {}
    for name, content in expected.items():
        if name == "stderr":
            content = content.replace(b"Usage: dumpline [options]",
                                      b"Usage: %s [options]" % program_path.encode())
        elif content.startswith(b"# Generated by Dumpline."):
            content = windows_text(content, dump)
        converted[name] = content
    return converted


def expected_outputs(case_dir):
    expected_dir = os.path.join(case_dir, "expected")
    outputs = {}
    for root, _, names in os.walk(expected_dir):
        for name in names:
            path = os.path.join(root, name)
            outputs[os.path.relpath(path, expected_dir)] = read(path)
    if "stdout.sha256" in outputs:
        outputs["stdout"] = outputs.pop("stdout.sha256")
    return outputs


def regenerate(case_dir, case, result, outputs):
    expected_dir = os.path.join(case_dir, "expected")
    # An expectation kept as a link (to a bundled example, say) stays a link,
    # and the file it points to is rewritten.
    links = {}
    for root, _, names in os.walk(expected_dir):
        for name in names:
            path = os.path.join(root, name)
            if os.path.islink(path):
                links[path] = os.readlink(path)
    shutil.rmtree(expected_dir, ignore_errors=True)
    for path, target in links.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.symlink(target, path)
    for name, content in outputs.items():
        if name == "stdout" and len(result.stdout or b"") > LARGE:
            name = "stdout.sha256"
        path = os.path.join(expected_dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    case["status"] = result.returncode
    with open(os.path.join(case_dir, "case.json"), "w") as f:
        json.dump(case, f, indent=2)
        f.write("\n")


def check(case, expected, result, first_line, outputs, work, windows):
    failures = []
    for name, mode in case.get("modes", {}).items() if not windows else ():
        actual = stat.S_IMODE(os.stat(os.path.join(work, name)).st_mode)
        if actual != int(mode, 8):
            failures.append("%s: permission bits %o, expected %s" % (name, actual, mode))
    for name, owner in dict(case.get("owners", {}), **case.get("owners_after", {})).items():
        info = os.stat(os.path.join(work, name))
        if [info.st_uid, info.st_gid] != owner:
            failures.append("%s: owner and group %d %d, expected %d %d"
                            % (name, info.st_uid, info.st_gid, owner[0], owner[1]))
    if not first_line.startswith(BANNER_START):
        failures.append("standard error does not open with the banner: %r" % first_line)
    if result.returncode != case["status"]:
        failures.append("exit status %d, expected %d" % (result.returncode, case["status"]))
    for name in sorted(set(expected) | set(outputs)):
        if name not in outputs:
            failures.append("%s: expected, but the run did not produce it" % name)
        elif name not in expected:
            failures.append("%s: produced, but not expected" % name)
        elif outputs[name] != expected[name]:
            failures.append("%s differs:\n  expected %r\n  actual   %r"
                            % (name, expected[name][:400], outputs[name][:400]))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the dumpline program to run")
    parser.add_argument("--regenerate", action="store_true",
                        help="rewrite the expectations from what the program does now")
    parser.add_argument("--emulator", help="runs the program, such as tests/windows/wine.sh")
    parser.add_argument("--windows", action="store_true",
                        help="the program is a Windows build (see above)")
    parser.add_argument("--failing-close",
                        help="the library that makes a close fail (tests/frontend/failing_close.cc)")
    parser.add_argument("--interrupt-after-write",
                        help="the library that interrupts a run "
                             "(tests/frontend/interrupt_after_write.cc)")
    parser.add_argument("--interrupt-after-rename",
                        help="the library that interrupts a run after its rename "
                             "(tests/frontend/interrupt_after_rename.cc)")
    parser.add_argument("--read-fault",
                        help="the library that makes a read of the input fail "
                             "(tests/frontend/read_fault.cc)")
    parser.add_argument("cases", nargs="+", help="case folders")
    options = parser.parse_args()
    if options.regenerate and options.windows:
        parser.error("expectations are regenerated from the POSIX build only")
    program = os.path.abspath(options.program)
    libraries = {option: os.path.abspath(getattr(options, option))
                 for option, _ in PRELOADS.values() if getattr(options, option)}
    emulator = os.path.abspath(options.emulator) if options.emulator else None
    program_path = program
    if options.windows:
        # Word 0 as the Windows start-up delivers it: the full Windows path.
        program_path = subprocess.run([emulator or "wine", "winepath", "-w", program],
                                      capture_output=True, text=True, check=True).stdout.strip()

    failed = skipped = 0
    for case_dir in options.cases:
        name = os.path.basename(os.path.normpath(case_dir))
        with open(os.path.join(case_dir, "case.json")) as f:
            case = json.load(f)
        if options.windows and case.get("posix_only"):
            print("skipped %s on Windows: %s" % (name, case["posix_only"]))
            skipped += 1
            continue
        missing = [option for key, (option, _) in PRELOADS.items()
                   if key in case and option not in libraries]
        if missing:
            print("skipped %s: no --%s" % (name, missing[0].replace("_", "-")))
            skipped += 1
            continue
        if "owners" in case and (options.windows or os.geteuid() != 0):
            print("skipped %s: only root gives a file to another owner" % name)
            skipped += 1
            continue
        if "root_only" in case and (options.windows or os.geteuid() != 0):
            print("skipped %s: not root: %s" % (name, case["root_only"]))
            skipped += 1
            continue
        with tempfile.TemporaryDirectory(prefix="dumpline-e2e-") as work:
            try:
                case, result, files = run(program, case_dir, work, emulator, libraries)
            except subprocess.TimeoutExpired:
                print("FAIL %s: no end within %d s" % (name, TIMEOUT_SECONDS))
                failed += 1
                continue
            first_line, outputs = actual_outputs(result, files, options.windows)
            if options.windows and "file_size_limit" in case:
                # Wine describes a write past the limit with an errno of its own.
                outputs["stderr"] = WRITE_FAILURE.sub(b"\\1<reason>", outputs["stderr"])
            if options.regenerate:
                regenerate(case_dir, case, result, outputs)
                print("regenerated %s" % name)
                continue
            expected = expected_outputs(case_dir)
            if options.windows:
                expected = for_windows(expected, case, work, program_path)
                if "file_size_limit" in case:
                    expected["stderr"] = WRITE_FAILURE.sub(b"\\1<reason>", expected["stderr"])
            failures = check(case, expected, result, first_line, outputs, work, options.windows)
        if failures:
            failed += 1
            print("FAIL %s (%s)" % (name, case_dir))
            for failure in failures:
                print("  " + failure)
        else:
            print("ok %s" % name)
    if failed:
        return 1
    return SKIPPED if skipped == len(options.cases) else 0


if __name__ == "__main__":
    sys.exit(main())
