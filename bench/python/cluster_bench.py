"""Datasets beyond one thread (not a test): HDF5 on threads, Dask workers,
and the scheduler's cost of a large grid.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/cluster_bench.py [--part hdf5|workers|scheduler]

hdf5: 10,000 runs of 36 s (sample 1 s) into HDF5 with `plantsim dataset`
on --jobs 1, 4 and every core, and 1,000 runs of 1 h; prints the times and
ratios (jobs 1 / jobs n) and whether the folders are the same bytes. workers: a grid of 12 runs of 48 h on a local
cluster of 1 and of 3 single-thread workers (ratio). scheduler: a grid of
10^5 runs split into batches as plantsim.dataset splits them; the time
client.map takes to submit them and the scheduler's resident memory
before and after.
"""
from __future__ import annotations

import argparse
import os
import subprocess
import tempfile
import time
from pathlib import Path

import plantsim

ROOT = Path(__file__).resolve().parents[2]


def command():
    return os.environ.get("PLANTSIM", str(ROOT / "build" / "plantsim"))


def timed_dataset(grid: Path, out: Path, jobs: int) -> float:
    start = time.perf_counter()
    subprocess.run([command(), "dataset", str(grid), "--out", str(out), "--jobs", str(jobs)],
                   check=True, capture_output=True)
    return time.perf_counter() - start


def hdf5(tmp: Path):
    cores = os.cpu_count()
    for runs, hours, sample in ((10000, 0.01, 1), (1000, 1, 60)):
        grid = tmp / f"h{runs}.toml"
        grid.write_text(f'format = "hdf5"\n[base]\nhours = {hours}\nsample_s = {sample}\n'
                        f'[axes]\nseed_count = {runs}\n')
        one = timed_dataset(grid, tmp / f"jobs1_{runs}", 1)
        for jobs in sorted({4, cores}):
            many = timed_dataset(grid, tmp / f"jobs{jobs}_{runs}", jobs)
            same = subprocess.run(["diff", "-r", str(tmp / f"jobs1_{runs}"),
                                   str(tmp / f"jobs{jobs}_{runs}")]).returncode == 0
            print(f"hdf5 {runs} runs of {hours} h: jobs 1 {one:.2f} s, jobs {jobs} {many:.2f} s, "
                  f"ratio {one / many:.2f}, same bytes {same}")


def workers(tmp: Path):
    from distributed import Client, LocalCluster
    grid = ('format = "hdf5"\n[base]\nhours = 48\nsample_s = 180\n[axes]\n'
            'faults = [0, 1, 6, 13]\nonsets_h = [8]\nseed_count = 3\n')
    times = {}
    for n in (1, 3):
        with LocalCluster(n_workers=n, processes=True, threads_per_worker=1, dashboard_address=None) as c, \
                Client(c) as client:
            start = time.perf_counter()
            plantsim.dataset(grid, tmp / f"w{n}", client=client)
            times[n] = time.perf_counter() - start
    print(f"48 h grid of 12 runs: 1 worker {times[1]:.2f} s, 3 workers {times[3]:.2f} s, "
          f"ratio {times[1] / times[3]:.2f}")


def scheduler(tmp: Path):
    from distributed import Client, LocalCluster
    from plantsim.cluster import batches
    from plantsim.tasks import dataset_batch
    grid = 'format = "hdf5"\n[base]\nhours = 0.5\nsample_s = 60\n[axes]\nseed_count = 100000\n'
    # No workers: the tasks stay queued on the scheduler, where they are measured.
    with LocalCluster(n_workers=0, processes=True, dashboard_address=None) as c, Client(c) as client:
        def rss():
            return client.run_on_scheduler(lambda: int(open("/proc/self/statm").read().split()[1]) * 4096)
        for label, parts in (("batches", batches(list(range(100000)), 0.5 * 0.0045, 12)),
                             ("one task a run", [[i] for i in range(100000)])):
            before = rss()
            start = time.perf_counter()
            futures = client.map(dataset_batch, [grid] * len(parts), ["<grid>"] * len(parts),
                                 [str(tmp / "never")] * len(parts), ["no-lease"] * len(parts), parts,
                                 pure=False)
            client.run_on_scheduler(lambda dask_scheduler: len(dask_scheduler.tasks))  # the map has arrived
            submitted = time.perf_counter() - start
            after = rss()
            client.cancel(futures)
            del futures
            time.sleep(1)
            print(f"10^5 runs as {len(parts)} tasks ({label}): submitted in {submitted:.2f} s, scheduler "
                  f"{before / 1e6:.0f} MB before, {after / 1e6:.0f} MB with them queued")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--part", choices=["hdf5", "workers", "scheduler"], action="append")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        for part in args.part or ["hdf5", "workers", "scheduler"]:
            globals()[part](Path(tmp))


if __name__ == "__main__":
    main()
