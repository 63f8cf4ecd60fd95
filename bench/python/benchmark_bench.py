"""Timing of the fault-detection benchmark (not a test).

    PYTHONPATH=build/python /usr/bin/python3 bench/python/benchmark_bench.py [--build build] [--jobs 6]

1. The small protocol's data made by plantsim.benchmark.make_data into a new
   folder, against the plantsim command's dataset runner on the same three
   grids (best of --rounds each, same jobs): the ratio of throughputs, target
   at least 0.9.
2. The large protocol: its data made by make_data, against the evaluation of
   the PCA baseline (pca-q) on them, loading included: target, the
   evaluation takes less time than the data.
"""
from __future__ import annotations

import argparse
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from plantsim import benchmark as bm


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def command_data(program, proto, root, jobs):
    for part in bm.PARTS:
        grid = root / f"{part}.toml"
        grid.write_text(proto.grid(part))
        subprocess.run([str(program), "dataset", str(grid), "--out", str(root / part), "--jobs", str(jobs)],
                       check=True, capture_output=True)


def fresh(root):
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    return root


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="CMake build with the plantsim command")
    parser.add_argument("--jobs", type=int, default=6, help="threads that make the data")
    parser.add_argument("--rounds", type=int, default=3, help="repetitions of the small protocol's data")
    parser.add_argument("--skip-large", action="store_true")
    args = parser.parse_args()
    program = Path(args.build) / "plantsim"
    small = bm.protocol("small")
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        runner = min(timed(lambda: command_data(program, small, fresh(tmp / "cmd"), args.jobs))
                     for _ in range(args.rounds))
        package = min(timed(lambda: bm.make_data(small, fresh(tmp / "py"), jobs=args.jobs))
                      for _ in range(args.rounds))
        print(f"small protocol data, {args.jobs} jobs: dataset runner {runner:.2f} s, "
              f"benchmark {package:.2f} s; throughput ratio {runner / package:.2f} (target >= 0.9)")
        if args.skip_large:
            return
        large = bm.protocol("large")
        cache = fresh(tmp / "large")
        made = timed(lambda: bm.make_data(large, cache, jobs=args.jobs))
        t0 = time.perf_counter()
        data = bm.load(large, cache, jobs=args.jobs)
        bm.run(large, "pca-q", data=data)
        evaluated = time.perf_counter() - t0
        print(f"large protocol, {args.jobs} jobs: data {made:.1f} s; pca-q evaluation with loading "
              f"{evaluated:.1f} s; ratio {evaluated / made:.2f} (target < 1)")


if __name__ == "__main__":
    main()
