"""Fault detection with a PCA monitor, measured by the plant's benchmark.

Principal component analysis fit on fault-free runs watches T² (variation
inside the model's subspace) and Q, the squared prediction error (variation
outside it). The benchmark makes (or reuses) the protocol's runs, sets each
statistic's alarm threshold on fault-free calibration runs at the stated
false-alarm rate, and measures detection rate, false alarms and detection
delay per fault on test runs of their own seeds.

    /usr/bin/python3 examples/monitor.py                      # protocol small, into monitor/
    /usr/bin/python3 examples/monitor.py --protocol large --out monitor_large
    /usr/bin/python3 examples/monitor.py --figure docs/figures/monitor.png   # the README's figure

Any detector with fit(X) and score_samples(X) (higher = more anomalous)
goes in the same way: see MyMonitor below, or
python3 -m plantsim benchmark --detector MODULE:CLASS.
"""
import argparse

import numpy as np

import plantsim.benchmark as bm
from plantsim.detectors import PcaQ, PcaT2


class MyMonitor:
    """A detector of one's own: the largest standardised deviation of a row."""

    def fit(self, X):
        self.mean, self.std = X.mean(axis=0), X.std(axis=0)
        return self

    def score_samples(self, X):
        return np.max(np.abs((X - self.mean) / self.std), axis=1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--protocol", default="small", choices=sorted(bm.PROTOCOLS))
    parser.add_argument("--cache", default=None, help="folder of the protocol's data")
    parser.add_argument("--jobs", type=int, default=None, help="threads that make the data")
    parser.add_argument("--out", default="monitor", help="folder for results.csv, .json and .png")
    parser.add_argument("--mine", action="store_true", help="add MyMonitor to the comparison")
    parser.add_argument("--figure", default=None, help="also write the figure to this PNG")
    args = parser.parse_args()

    data = bm.load(args.protocol, args.cache, args.jobs)   # made once, then reused
    detectors = {"PCA T2": PcaT2(variance=0.9), "PCA Q": PcaQ(variance=0.9)}
    if args.mine:
        detectors["max deviation"] = MyMonitor()
    results = [bm.run(args.protocol, d, data=data) | {"detector": name} for name, d in detectors.items()]
    print(bm.tables(results).round(3).to_string(index=False))
    print(bm.write(results, args.out)["figure"])
    if args.figure:
        from plantsim.benchmark_plots import benchmark_figure
        from plantsim.plots import save_figure
        save_figure(benchmark_figure(results), args.figure)
        print(args.figure)


if __name__ == "__main__":
    main()
