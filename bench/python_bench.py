"""The qvr Python package beside the native programs, in the same rounds.

On the benchmark's skin-heavy file and one of a quarter of its size, each round runs, one after
the other: qvr convert of the file; qvr dump of it and json.loads of its text (what a script does
without the package); qvr.load; qvr.load(arrays=True) then qvr.build; and qvr.convert twice one
after the other and twice side by side in two threads. It prints the medians and each ratio as the
median of the ratios within a round, then the peak memory of load(arrays=True) and build in a
process of its own beyond what the interpreter and numpy took before, against the input.

    PYTHONPATH=build/python/site /usr/bin/python3 bench/python_bench.py \
        --generator build/default/bench/qvr_bench --qvr build/python/qvr [--size small] [--runs 5]

With --blender, the add-on's import and export in the same Blender beside qvr.load(arrays=True)
and qvr.build there (bench/blender_bench.py).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import qvr

SIZES = {"full": 1_400_000, "small": 40_000}


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL)


def dump_and_loads(program, path):
    text = subprocess.run([program, "dump", path], check=True, stdout=subprocess.PIPE,
                          stdin=subprocess.DEVNULL).stdout
    json.loads(text)


def convert_in_threads(path, threads):
    workers = [threading.Thread(target=qvr.convert, args=(path,)) for _ in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()


PEAK = """
import sys, qvr, numpy

def status(key):
    with open("/proc/self/status") as file:
        return next(int(line.split()[1]) * 1024 for line in file if line.startswith(key + ":"))

# The peak so far is the parent's at the fork: start it anew from what the interpreter holds.
with open("/proc/self/clear_refs", "w") as file:
    file.write("5")
before = status("VmRSS")
qvr.build(qvr.load(sys.argv[1], arrays=True))
print(status("VmHWM") - before)
"""


def peak_beyond_interpreter(path):
    out = subprocess.run([sys.executable, "-c", PEAK, path], check=True, stdout=subprocess.PIPE,
                         env=dict(os.environ)).stdout
    return int(out)


def median_ratio(rounds, top, bottom):
    return statistics.median(r[top] / r[bottom] for r in rounds)


def report(name, size, rounds, peak):
    medians = {key: statistics.median(r[key] for r in rounds) for key in rounds[0]}
    print(f"\n{name} ({size / 2**20:.1f} MiB), {len(rounds)} rounds, median seconds:")
    for key, value in medians.items():
        print(f"  {key:<26} {value:8.3f}")
    targets = [
        ("load(arrays=True) + build", "arrays+build", "qvr convert", 2.0),
        ("load", "load", "dump+json.loads", 0.7),
        ("2 threads side by side", "convert x2 threads", "convert x2 in turn", 0.75),
    ]
    print("  ratios (median of each round's):")
    for label, top, bottom, target in targets:
        ratio = median_ratio(rounds, top, bottom)
        each = ", ".join(f"{r[top] / r[bottom]:.2f}" for r in rounds)
        verdict = "met" if ratio <= target else "NOT met"
        print(f"    {label:<28} {ratio:5.2f} x {bottom:<20} target {target:4.2f}: {verdict} "
              f"(rounds: {each})")
    print(f"  peak memory of load(arrays=True) + build beyond the interpreter's: "
          f"{peak / 2**20:.0f} MiB = {peak / size:.2f} x the input (target 3): "
          f"{'met' if peak <= 3 * size else 'NOT met'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--generator", default="build/default/bench/qvr_bench")
    parser.add_argument("--qvr", default="build/python/qvr")
    parser.add_argument("--size", choices=SIZES, default="full")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default=None)
    parser.add_argument("--blender", default=None, help="also time the add-on in this Blender")
    parser.add_argument("--addon", default="build/python/io_scene_qvr.zip")
    arguments = parser.parse_args()
    print(f"qvr backend: {qvr.backend}")
    folder = arguments.dir or tempfile.mkdtemp(prefix="qvr-python-bench-")
    os.makedirs(folder, exist_ok=True)
    try:
        measure(arguments, folder)
    finally:
        # The generated files are kept only in a folder the caller named.
        if not arguments.dir:
            shutil.rmtree(folder, ignore_errors=True)


def measure(arguments, folder):
    vertices = SIZES[arguments.size]
    files = []
    for label, count in (("skin-heavy", vertices), ("skin-heavy, a quarter", vertices // 4)):
        path = os.path.join(folder, f"skin-heavy-{count}.qvr")
        if not os.path.exists(path):
            run(arguments.generator, "--generate", "skin-heavy", str(count), path)
        files.append((label, path))
    for label, path in files:
        outputs = os.path.join(folder, "out")
        steps = {
            "qvr convert": lambda: run(arguments.qvr, "convert", "-j", "1", path, "-o", outputs),
            "dump+json.loads": lambda: dump_and_loads(arguments.qvr, path),
            "load": lambda: qvr.load(path),
            "arrays+build": lambda: qvr.build(qvr.load(path, arrays=True)),
            "convert x2 in turn": lambda: (qvr.convert(path), qvr.convert(path)),
            "convert x2 threads": lambda: convert_in_threads(path, 2),
        }
        rounds = [{key: timed(step) for key, step in steps.items()}
                  for _ in range(arguments.runs)]
        report(label, os.path.getsize(path), rounds, peak_beyond_interpreter(path))
        if arguments.blender:
            blender(arguments, path)


def blender(arguments, path):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "blender_bench.py")
    with tempfile.TemporaryDirectory(prefix="qvr-blender-") as scripts:
        environment = dict(os.environ, PATH="/usr/bin:/bin", BLENDER_USER_SCRIPTS=scripts)
        completed = subprocess.run(
            [arguments.blender, "-b", "--factory-startup", "--python-exit-code", "1", "--python",
             script, "--", os.path.abspath(arguments.addon), path, str(arguments.runs)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment, check=True,
            stdin=subprocess.DEVNULL)
    for line in completed.stdout.decode().splitlines():
        if line.startswith("  "):
            print(line)


if __name__ == "__main__":
    main()
