#!/usr/bin/env python3
"""Measures dumpline against cat on the same bytes and prints a table.

  cmake --workflow --preset release && python3 bench/run_bench.py

For each input size it makes a preset-like text (lines of 10 to 60 printable
bytes, indentation, some comments) and the dump made from it, then times
dumpline in both directions, from a named file and from standard input, to a
file and to /dev/null, and cat on the same input to the same sink, with a
plain read-and-write copy (dd) beside cat as a second yardstick. Figures are
medians over several runs in this one run, the commands taking turns so that
a drift in the machine's speed meets them all alike; peak memory is the maximum resident
set told by GNU time (package "time"). Instructions per input byte come from
valgrind's callgrind.

With --baseline OTHER, another build of dumpline takes its turns in every row
too, and each row shows its median and the ratio of this build's to it: a
before-and-after comparison in one sitting, under the same drift.
"""

import argparse
import os
import random
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SIZES = {"20KB": 20_000, "1MB": 1_000_000, "64MB": 64_000_000, "1GB": 1_000_000_000}
WORDS = [b"KNOB", b"PAD", b"CC", b"NOTE", b"CHANNEL", b"MIN", b"MAX", b"VALUE", b"ABSOLUTE",
         b"RELATIVE", b"TOGGLE", b"MOMENTARY", b"PROGRAM", b"TRANSPOSE", b"VELOCITY", b"soft"]


def preset_lines(rng, count):
    lines = []
    for _ in range(count):
        indent = b"  " * rng.choice((0, 0, 1, 2))
        line = indent
        while len(line) < rng.randint(10, 50):
            line += rng.choice(WORDS) + b" " + str(rng.randint(0, 127)).encode() + b" "
        line = line[:60].rstrip() or b"KNOB 1"
        if rng.random() < 0.2:
            line += b"   ; " + rng.choice(WORDS).lower()
        lines.append(line[:60] + b"\n")
    return lines


def make_inputs(folder, program, names):
    """Text and dump of each size; a pool of lines is repeated for the large ones."""
    os.makedirs(folder, exist_ok=True)
    pool = b"".join(preset_lines(random.Random(7), 40_000))  # about 1.5 MB
    inputs = {}
    for name in names:
        size = SIZES[name]
        text_path = os.path.join(folder, "preset-%s.txt" % name)
        dump_path = os.path.join(folder, "preset-%s.syx" % name)
        if not os.path.exists(text_path) or os.path.getsize(text_path) < size * 0.99:
            with open(text_path + ".tmp", "wb") as f:
                written = 0
                while written < size:
                    chunk = pool[:size - written]
                    chunk = chunk[:chunk.rfind(b"\n") + 1] or pool[:pool.find(b"\n") + 1]
                    f.write(chunk)
                    written += len(chunk)
            os.replace(text_path + ".tmp", text_path)
            subprocess.run([program, "-i", text_path, "-o", dump_path], check=True,
                           stderr=subprocess.DEVNULL)
        inputs[name] = (text_path, dump_path)
    return inputs


def timed(command, stdin_path, sink):
    """Wall time of one run."""
    with open(stdin_path or os.devnull, "rb") as stdin, open(sink, "wb") as stdout:
        start = time.perf_counter()
        status = subprocess.run(command, stdin=stdin, stdout=stdout,
                                stderr=subprocess.DEVNULL).returncode
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("failed (%d): %s" % (status, " ".join(command)))
    return elapsed


def peak_rss_kib(command, stdin_path, sink):
    """Peak resident set of one run, told by GNU time: a child of Python would
    count Python's own memory from before its exec."""
    with tempfile.NamedTemporaryFile("r") as report, \
            open(stdin_path or os.devnull, "rb") as stdin, open(sink, "wb") as stdout:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                       stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL, check=True)
        return int(report.read().split()[-1])


def interleaved_medians(commands, sink, runs):
    """Median wall time of each (command, stdin) pair, run in turns: on a
    shared machine whose speed drifts, every command meets the same drift."""
    times = [[] for _ in commands]
    for _ in range(runs):
        for index, (command, stdin_path) in enumerate(commands):
            times[index].append(timed(command, stdin_path, sink))
    return [statistics.median(t) for t in times]


def instructions(program, path):
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                             program, "-i", path, "-o", "/dev/null"],
                            capture_output=True, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", result.stderr).group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "release", "dumpline"))
    parser.add_argument("--sizes", default="20KB,1MB,64MB,1GB")
    parser.add_argument("--folder", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--baseline", help="another dumpline build to compare with, row by row")
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    baseline = os.path.abspath(options.baseline) if options.baseline else None
    names = options.sizes.split(",")
    inputs = make_inputs(options.folder, program, names)
    output = os.path.join(options.folder, "output")

    print("| input | direction | mode | sink | median s | MB/s | cat s | ratio | RSS MiB "
          "| cat RSS MiB | copy ratio |" + (" baseline s | vs baseline |" if baseline else ""))
    print("|---|---|---|---|---|---|---|---|---|---|---|" + ("---|---|" if baseline else ""))
    for name in names:
        runs = 3 if SIZES[name] >= 500_000_000 else 9
        for direction, path in (("text to dump", inputs[name][0]), ("dump to text", inputs[name][1])):
            size = os.path.getsize(path)
            for sink_name, sink in (("file", output), ("/dev/null", os.devnull)):
                # dd is a plain copy through user space in blocks of the size
                # that standard input is read in: the least any reading and
                # writing program pays, beside cat's copy inside the kernel.
                commands = {"cat": (["cat", path], None),
                            "copy": (["dd", "if=" + path, "bs=128k", "status=none"], None),
                            "named": ([program, "-i", path], None),
                            "stdin": ([program], path)}
                if baseline:
                    commands["named baseline"] = ([baseline, "-i", path], None)
                    commands["stdin baseline"] = ([baseline], path)
                medians = dict(zip(commands, interleaved_medians(list(commands.values()), sink,
                                                                 runs)))
                cat_time = medians["cat"]
                cat_rss = peak_rss_kib(*commands["cat"], sink)
                copy_ratio = "%.2f" % (medians["copy"] / cat_time) if sink_name == "file" else "-"
                for mode in ("named", "stdin"):
                    elapsed = medians[mode]
                    rss = peak_rss_kib(*commands[mode], sink)
                    ratio = "%.2f" % (elapsed / cat_time) if sink_name == "file" else "-"
                    against = ""
                    if baseline:
                        before = medians[mode + " baseline"]
                        against = " %.4f | %.2f |" % (before, elapsed / before)
                    print("| %s | %s | %s | %s | %.4f | %.0f | %.4f | %s | %.1f | %.1f | %s |%s"
                          % (name, direction, mode, sink_name, elapsed, size / elapsed / 1e6,
                             cat_time, ratio, rss / 1024, cat_rss / 1024, copy_ratio, against),
                          flush=True)
    if os.path.exists(output):
        os.remove(output)

    if not options.no_callgrind:
        print()
        print("| input | direction | instructions | per input byte |"
              + (" baseline instructions | vs baseline |" if baseline else ""))
        print("|---|---|---|---|" + ("---|---|" if baseline else ""))
        for name in [n for n in names if n in ("1MB", "64MB")]:
            for direction, path in (("text to dump", inputs[name][0]),
                                    ("dump to text", inputs[name][1])):
                count = instructions(program, path)
                against = ""
                if baseline:
                    before = instructions(baseline, path)
                    against = " %d | %.3f |" % (before, count / before)
                print("| %s | %s | %d | %.2f |%s" % (name, direction, count,
                                                     count / os.path.getsize(path), against),
                      flush=True)


if __name__ == "__main__":
    main()
