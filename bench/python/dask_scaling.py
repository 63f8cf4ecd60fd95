"""How a Dask dataset's cost grows with its number of runs (not a test).

    PYTHONPATH=build/python /usr/bin/python3 bench/python/dask_scaling.py [--hours 0.5] [--workers 2]

Makes datasets of 100 and of 200 short runs (20 faults x 5 or 10 seeds) on
one local cluster and prints their wall-clock times and the ratio: with one
task per run that makes only its own run, the ratio is about 2 (linear).
Short runs make the per-task cost, where a grid expanded again in every
task would show, the larger share.
"""
from __future__ import annotations

import argparse
import tempfile
import time
from pathlib import Path

import plantsim

GRID = """\
format = "csv"
[base]
hours = {hours}
sample_s = 60
[axes]
faults = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]
onsets_h = [0.1]
seed_count = {seeds}
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hours", type=float, default=0.5, help="hours of each run")
    parser.add_argument("--workers", type=int, default=2, help="local worker processes")
    parser.add_argument("--rounds", type=int, default=3, help="rounds; the best of each size counts")
    args = parser.parse_args()
    from distributed import Client, LocalCluster
    with LocalCluster(n_workers=args.workers, processes=True, threads_per_worker=1,
                      dashboard_address=None) as cluster, Client(cluster) as client, \
            tempfile.TemporaryDirectory() as tmp:
        client.run(__import__, "plantsim")
        best = {}
        for r in range(args.rounds):
            for seeds in (5, 10):
                grid = GRID.format(hours=args.hours, seeds=seeds)
                runs = len(plantsim.Grid.from_toml(grid, str(Path(tmp) / "g.toml")).runs())
                t0 = time.perf_counter()
                plantsim.dataset(grid, Path(tmp) / f"d{r}_{runs}", client=client)
                t = time.perf_counter() - t0
                best[runs] = min(best.get(runs, t), t)
                print(f"round {r + 1}: {runs} runs in {t:.2f} s")
        print(f"best: 100 runs {best[100]:.2f} s, 200 runs {best[200]:.2f} s, "
              f"ratio {best[200] / best[100]:.2f} (linear: 2)")


if __name__ == "__main__":
    main()
