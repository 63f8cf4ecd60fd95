"""Detection rate against the size of a fault, on the grid of
examples/fault_size.toml (one fault at several intensities, several process
and noise seeds).

A simple monitor: principal component analysis of the standardised
readings and valve commands of fault-free runs, and the squared prediction
error Q (what the model's subspace does not explain), with its limit at
the 1 - alpha quantile of Q on as many other fault-free runs. The detection
rate of a run is the share of its samples after the onset above the limit;
the table and the figure give its mean over the seeds for each intensity
(intensity 0 is the fault-free plant: its rate is the false-alarm rate).

    /usr/bin/python3 examples/fault_size.py                 # makes the dataset first
    /usr/bin/python3 examples/fault_size.py --data fault_size --out fault_size.png
"""
from __future__ import annotations

import argparse
from pathlib import Path

import numpy as np
import pandas as pd
import plantsim
from plantsim.detectors import PcaQ
from plantsim.files import write_whole
from plantsim.plots import save_figure

HERE = Path(__file__).resolve().parent
TRAIN_SEED = 900001  # seeds of the training and limit runs, apart from the dataset's


def detection_table(data, signals, monitor, limit):
    rows = []
    manifest = data.attrs["manifest"]
    for label in manifest.itertuples(index=False):
        frame = data.xs(label.run_id, level="run")
        time = frame.index.to_numpy()
        alarms = monitor.score_samples(frame[signals].to_numpy()) > limit
        after = time > (label.onset_h if label.fault else 0.0)
        size = label.intensity if label.fault else 0.0
        rows.append({"intensity": size, "seed": label.seed, "noise_seed": label.noise_seed,
                     "detection": alarms[after].mean()})
    runs = pd.DataFrame(rows)
    table = runs.groupby("intensity")["detection"].agg(["mean", "min", "max", "count"])
    return table.rename(columns={"mean": "detection rate", "min": "lowest", "max": "highest",
                                 "count": "runs"})


def figure(table, alpha, fault, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(7, 4))
    x = table.index.to_numpy()
    ax.fill_between(x, table["lowest"], table["highest"], color="tab:blue", alpha=0.2,
                    label="lowest to highest run")
    ax.plot(x, table["detection rate"], "o-", color="tab:blue", label="mean over the runs")
    ax.axhline(alpha, color="black", linestyle="--", linewidth=1, label=f"stated false-alarm rate {alpha:g}")
    ax.set_xlabel(f"intensity of flag {fault} ({plantsim.names.disturbance(fault).key}); 1 = full step")
    ax.set_ylabel("detection rate (samples after onset)")
    ax.set_ylim(0, 1.05)
    ax.grid(alpha=0.3)
    ax.legend(fontsize=8, loc="upper left")
    ax.set_title("PCA monitor (Q): detection against the size of the fault", fontsize=10)
    fig.tight_layout()
    save_figure(fig, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--grid", default=str(HERE / "fault_size.toml"), help="grid file of the dataset")
    parser.add_argument("--data", default="fault_size", help="dataset folder (made when missing)")
    parser.add_argument("--alpha", type=float, default=0.01, help="stated false-alarm rate")
    parser.add_argument("--variance", type=float, default=0.9, help="share of variance the PCA keeps")
    parser.add_argument("--normal-runs", type=int, default=3,
                        help="fault-free runs to train on, and as many again to set the limit")
    parser.add_argument("--jobs", type=int, default=None, help="threads that make the dataset")
    parser.add_argument("--out", default="fault_size.png", help="figure to write")
    parser.add_argument("--table", default="fault_size.csv", help="table to write")
    args = parser.parse_args()
    if not 0 < args.alpha < 1:
        parser.error("--alpha must lie between 0 and 1")
    if args.normal_runs < 1:
        parser.error("--normal-runs must be at least 1")

    made = plantsim.dataset(args.grid, args.data, jobs=args.jobs)
    print(f"dataset {args.data}: {made['runs']} runs ({made['made']} made now)")
    data = plantsim.load_dataset(args.data)
    signals = [c for c in data.columns if c.startswith(("meas_", "mv_"))]
    base = plantsim.Grid.from_file(args.grid).base
    fault = int(data.attrs["manifest"]["fault"].max())
    normal = [plantsim.run(base, seed=TRAIN_SEED + k, noise_seed=TRAIN_SEED + k, faults=[])[signals]
              .to_numpy() for k in range(2 * args.normal_runs)]
    train, validate = np.vstack(normal[:args.normal_runs]), np.vstack(normal[args.normal_runs:])
    monitor = PcaQ(variance=args.variance).fit(train)
    limit = np.quantile(monitor.score_samples(validate), 1 - args.alpha)
    print(f"PCA: {monitor.pca_.n_components_} of {len(signals)} components; Q limit {limit:.2f} "
          f"at false-alarm rate {args.alpha:g}")

    table = detection_table(data, signals, monitor, limit)
    print(table.round(3).to_string())
    write_whole(args.table, table.to_csv)  # the old table or the whole new one
    figure(table, args.alpha, fault, args.out)
    print(f"wrote {args.table} and {args.out}")


if __name__ == "__main__":
    main()
