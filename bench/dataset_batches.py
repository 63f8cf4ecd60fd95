#!/usr/bin/python3
"""The dataset runner of two builds on one grid: wall time and the files.

    bench/dataset_batches.py BASE_PLANTSIM NEW_PLANTSIM [--jobs 1,0] [--rounds 3]
                             [--format hdf5] [--scratch DIR]

BASE_PLANTSIM and NEW_PLANTSIM are two `plantsim` commands (say, of the
main branch and of a change). The grid is 100 runs of 48 h in closed loop
(faults 0..19 from 8 h, five seeds each, 3-minute rows). Each round makes
the dataset with both builds into fresh folders, the order of the builds
alternating from round to round, once per --jobs value (0: all cores);
one job is pinned to one core (--core), so that both builds see the same.
Prints the median wall time of each build, the median of the per-round
ratios base / new, and whether the two folders hold the same bytes
(diff -r, every file: runs, records, manifest, identity).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

GRID = """format = "{format}"
[base]
record = ["meas", "mv", "labels"]
closed_loop = true
hours = 48
sample_s = 180
[axes]
faults = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19]
onsets_h = [8]
seed_count = 5
seed_base = 1
"""


def make(plantsim, grid, out, jobs, core):
    """Wall seconds of one dataset made from scratch into out (one job: pinned to core)."""
    shutil.rmtree(out, ignore_errors=True)
    pin = ["taskset", "-c", str(core)] if jobs == 1 else []
    start = time.perf_counter()
    threads = ["--jobs", str(jobs)] if jobs else []  # none: every core
    subprocess.run(pin + [plantsim, "dataset", grid, "--out", out] + threads, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("base")
    ap.add_argument("new")
    ap.add_argument("--jobs", default="1,0", help="job counts, comma separated (0: all cores)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--core", type=int, default=3, help="the core --jobs 1 is pinned to")
    ap.add_argument("--format", default="hdf5", choices=["csv", "hdf5", "mat"])
    ap.add_argument("--scratch", default=None, help="folder for the datasets (default: a temporary one)")
    a = ap.parse_args()
    scratch = a.scratch or tempfile.mkdtemp(prefix="dataset-batches-")
    os.makedirs(scratch, exist_ok=True)
    grid = os.path.join(scratch, "grid.toml")
    with open(grid, "w") as f:
        f.write(GRID.format(format=a.format))
    print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}; grid: 100 runs of 48 h, {a.format}")
    for jobs in [int(j) for j in a.jobs.split(",")]:
        times = {"base": [], "new": []}
        ratios, same = [], True
        for r in range(a.rounds):
            order = ["base", "new"] if r % 2 == 0 else ["new", "base"]
            got = {}
            for which in order:
                got[which] = make(getattr(a, which), grid, os.path.join(scratch, which), jobs, a.core)
                times[which].append(got[which])
            ratios.append(got["base"] / got["new"])
            diff = subprocess.run(["diff", "-r", os.path.join(scratch, "base"), os.path.join(scratch, "new")],
                                  capture_output=True, text=True)
            same = same and diff.returncode == 0
            if diff.returncode != 0:
                print(diff.stdout[:2000])
        shown = jobs if jobs else f"{os.cpu_count()} (all cores)"
        print(f"--jobs {shown}: base {statistics.median(times['base']):.1f} s, "
              f"new {statistics.median(times['new']):.1f} s, base/new {statistics.median(ratios):.2f}x "
              f"(rounds {', '.join(f'{x:.2f}' for x in ratios)}); folders {'identical' if same else 'DIFFER'}")
    if not a.scratch:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
