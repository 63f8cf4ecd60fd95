"""Benchmarks of the Python package against the C++ library (not tests).

    PYTHONPATH=build/python /usr/bin/python3 bench/python/python_bench.py [--build build] [--skip-dask]

1. Plant.step(3600) from Python against the same hour in C++ (best of many).
2. A Python loop of 3600 step(1) calls against the same loop in C++: the
   cost each call adds.
3. Four plants on four Python threads against one after another.
4. A 64-run dataset on a local Dask cluster of 4 worker processes against 1,
   with the folders compared byte for byte.
"""
from __future__ import annotations

import argparse
import filecmp
import os
import subprocess
import tempfile
import time
from pathlib import Path

import plantsim

GRID = """\
format = "hdf5"
[base]
hours = {hours}
sample_s = 60
[axes]
faults = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]
onsets_h = [1, 2]
seed_count = 2
"""  # 16 faults x 2 onsets x 2 seeds: 64 runs


def best(fn, rounds):
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def hour_from_python(rounds):
    base = plantsim.Plant()
    base.set_disturbance(8)
    plants = [base.copy() for _ in range(rounds)]
    it = iter(plants)
    return best(lambda: next(it).step(3600), rounds)


def single_steps_from_python(rounds):
    """Seconds per call of 3600 step(1) calls: the same hour as step(3600)."""
    base = plantsim.Plant()
    base.set_disturbance(8)
    plants = iter([base.copy() for _ in range(rounds)])

    def loop():
        step = next(plants).step
        for _ in range(3600):
            step()
    return best(loop, rounds) / 3600


def threads_against_one(count, steps=36000):
    """Seconds for count plants of `steps` steps each, one after another and
    on count Python threads at once: step() runs without the GIL."""
    import threading
    plants = [plantsim.Plant() for _ in range(2 * count)]
    t0 = time.perf_counter()
    for p in plants[:count]:
        p.step(steps)
    serial = time.perf_counter() - t0
    threads = [threading.Thread(target=p.step, args=(steps,)) for p in plants[count:]]
    t0 = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return serial, time.perf_counter() - t0


def cpp(program, mode, count):
    return float(subprocess.run([program, mode, str(count)], check=True, capture_output=True,
                                text=True).stdout)


def interleaved(python, program, mode, rounds, repeats=5):
    """Best of Python and of C++ over alternating repeats, on one core."""
    py, cc = [], []
    for _ in range(repeats):
        py.append(python(rounds))
        cc.append(cpp(program, mode, rounds))
    return min(py), min(cc)


def dask_dataset(workers, grid, out):
    from distributed import Client, LocalCluster
    with LocalCluster(n_workers=workers, processes=True, threads_per_worker=1,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.run(__import__, "plantsim")  # workers up, package loaded, before the clock starts
        t0 = time.perf_counter()
        plantsim.dataset(grid, out, client=client)
        return time.perf_counter() - t0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(Path(__file__).resolve().parents[2] / "build"))
    parser.add_argument("--skip-dask", action="store_true")
    parser.add_argument("--hours", type=float, default=12.0, help="hours of each dataset run")
    args = parser.parse_args()
    program = Path(args.build) / "python" / "python_step_timing"

    all_cores = os.sched_getaffinity(0)
    core = sorted(all_cores)[-1]
    os.sched_setaffinity(0, {core})  # the C++ program inherits the core
    print(f"pinned to core {core}")
    rounds = 40
    py_hour, cpp_hour = interleaved(hour_from_python, program, "hour", rounds)
    print(f"step(3600): Python {py_hour * 1e3:.3f} ms, C++ {cpp_hour * 1e3:.3f} ms, "
          f"ratio {py_hour / cpp_hour:.3f} (target <= 1.05)")

    py_single, cpp_single = interleaved(single_steps_from_python, program, "single", rounds)
    print(f"step(1) loop: Python {py_single * 1e6:.3f} us/call, C++ {cpp_single * 1e6:.3f} us/call, "
          f"added {(py_single - cpp_single) * 1e6:.3f} us/call (target <= 1)")

    os.sched_setaffinity(0, all_cores)
    serial, threaded = threads_against_one(4)
    print(f"4 plants x 10 h: one after another {serial:.3f} s, on 4 Python threads {threaded:.3f} s, "
          f"speed-up {serial / threaded:.2f}")
    if args.skip_dask:
        return
    with tempfile.TemporaryDirectory() as tmp:
        grid = Path(tmp) / "grid.toml"
        grid.write_text(GRID.format(hours=args.hours))
        runs = len(plantsim.Grid.from_file(grid).runs())
        one = dask_dataset(1, grid, Path(tmp) / "one")
        four = dask_dataset(4, grid, Path(tmp) / "four")
        names = [p.name for p in (Path(tmp) / "one").iterdir() if p.is_file()]
        _, mismatch, errors = filecmp.cmpfiles(Path(tmp) / "one", Path(tmp) / "four", names, shallow=False)
        same = not mismatch and not errors
        print(f"dataset of {runs} runs x {args.hours:g} h on Dask: 1 worker {one:.2f} s, 4 workers "
              f"{four:.2f} s, speed-up {one / four:.2f} (target >= 3.5), same bytes: {same}")


if __name__ == "__main__":
    main()
