"""Fault detection with a PCA monitor on the plant's labelled runs.

Trains principal component analysis on fault-free runs, watches
T² (the variation inside the model's subspace) and Q, the squared prediction
error (variation outside it), and sets each limit at the 1 - alpha quantile
of the statistic on as many other fault-free runs, so the stated false-alarm
rate alpha holds on normal operation. These runs are the dataset's base
scenario with seeds of their own, so every run of the dataset is unseen
test data.
For every fault it then reports the detection rate (share of samples after
the onset above the limit), the false-alarm rate (share of samples before
the onset above it; the whole run for no fault) and the detection delay
(hours from the onset to the first of three alarms in a row), as a table and
a figure.

    /usr/bin/python3 examples/monitor.py                      # makes the dataset first
    /usr/bin/python3 examples/monitor.py --data faults --alpha 0.01 --out monitor.png

The dataset comes from the project's grid file (examples/faults.toml:
no fault and each of the twenty disturbances, two seeds, closed loop) and is
made only when the folder does not hold it yet.
"""
from __future__ import annotations

import argparse
from pathlib import Path

import numpy as np
import pandas as pd
from sklearn.decomposition import PCA
from sklearn.preprocessing import StandardScaler

import plantsim
from plantsim.plots import save_figure

HERE = Path(__file__).resolve().parent
RUN_OF_ALARMS = 3   # alarms in a row that count as a detection
TRAIN_SEED = 900001  # seeds of the training and limit runs, apart from the dataset's


class PcaMonitor:
    def __init__(self, variance: float):
        self.variance = variance

    def fit(self, train: np.ndarray, validate: np.ndarray, alpha: float):
        self.scaler = StandardScaler().fit(train)
        self.pca = PCA(n_components=self.variance, svd_solver="full").fit(self.scaler.transform(train))
        t2, q = self.statistics(validate)
        self.t2_limit = np.quantile(t2, 1 - alpha)
        self.q_limit = np.quantile(q, 1 - alpha)
        return self

    def statistics(self, x: np.ndarray):
        z = self.scaler.transform(x)
        scores = self.pca.transform(z)
        t2 = np.sum(scores ** 2 / self.pca.explained_variance_, axis=1)
        residual = z - self.pca.inverse_transform(scores)
        return t2, np.sum(residual ** 2, axis=1)


def first_detection(time, alarms, onset):
    """Hours from onset to the first of RUN_OF_ALARMS alarms in a row; NaN if none."""
    after = alarms & (time > onset)
    run = np.convolve(after.astype(int), np.ones(RUN_OF_ALARMS, dtype=int), mode="full")[:len(after)]
    hits = np.flatnonzero(run >= RUN_OF_ALARMS)
    return time[hits[0] - RUN_OF_ALARMS + 1] - onset if len(hits) else np.nan


def evaluate(monitor, data, signals):
    rows = []
    labels = data.groupby(level="run")[["fault", "seed", "onset_h"]].first()
    for run, label in labels.iterrows():
        frame = data.xs(run, level="run")
        time = frame.index.to_numpy()
        t2, q = monitor.statistics(frame[signals].to_numpy())
        onset = label["onset_h"] if label["fault"] else np.inf
        row = {"fault": int(label["fault"]), "seed": int(label["seed"])}
        for name, stat, limit in (("T2", t2, monitor.t2_limit), ("Q", q, monitor.q_limit)):
            alarms = stat > limit
            row[f"{name} detection"] = alarms[time > onset].mean() if label["fault"] else np.nan
            row[f"{name} false alarms"] = alarms[time <= onset].mean()
            row[f"{name} delay h"] = first_detection(time, alarms, onset)
        rows.append(row)
    table = pd.DataFrame(rows).groupby("fault").mean(numeric_only=True).drop(columns="seed")
    table.insert(0, "disturbance", [plantsim.names.disturbance(f).key if f else "none" for f in table.index])
    return table


def figure(table, alpha, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, (rate, delay) = plt.subplots(2, 1, figsize=(10, 7), sharex=True)
    normal = table.loc[0] if 0 in table.index else None
    table = table[table.index != 0]
    x = np.arange(len(table))
    for offset, name, color in ((-0.2, "T2", "tab:blue"), (0.2, "Q", "tab:orange")):
        rate.bar(x + offset, table[f"{name} detection"], 0.4, label=f"{name}", color=color)
        delay.bar(x + offset, table[f"{name} delay h"], 0.4, label=f"{name}", color=color)
    rate.axhline(alpha, color="black", linestyle="--", linewidth=1, label=f"false-alarm rate {alpha:g}")
    rate.set_ylabel("detection rate")
    rate.set_ylim(0, 1.2)
    rate.legend(fontsize=8, loc="upper center", ncol=3)
    delay.set_ylabel("detection delay [h]")
    delay.set_xticks(x, [f"{f}" for f in table.index])
    delay.set_xlabel("disturbance flag (no bar: not detected)")
    for ax in (rate, delay):
        ax.grid(alpha=0.3, axis="y")
    measured = "" if normal is None else (
        f"\nfalse alarms measured on the fault-free runs: T2 {normal['T2 false alarms']:.3f}, "
        f"Q {normal['Q false alarms']:.3f}")
    fig.suptitle("PCA monitor on the closed-loop plant: detection of each disturbance" + measured,
                 fontsize=11)
    fig.tight_layout()
    save_figure(fig, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--grid", default=str(HERE / "faults.toml"), help="grid file of the dataset")
    parser.add_argument("--data", default="faults", help="dataset folder (made when missing)")
    parser.add_argument("--alpha", type=float, default=0.01, help="stated false-alarm rate")
    parser.add_argument("--variance", type=float, default=0.9, help="share of variance the PCA keeps")
    parser.add_argument("--normal-runs", type=int, default=3,
                        help="fault-free runs to train on, and as many again to set the limits")
    parser.add_argument("--jobs", type=int, default=None, help="threads that make the dataset")
    parser.add_argument("--out", default="monitor.png", help="figure to write")
    parser.add_argument("--table", default="monitor.csv", help="table to write")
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
    normal = [plantsim.run(base, seed=TRAIN_SEED + k, faults=[])[signals].to_numpy()
              for k in range(2 * args.normal_runs)]
    train, validate = np.vstack(normal[:args.normal_runs]), np.vstack(normal[args.normal_runs:])
    monitor = PcaMonitor(args.variance).fit(train, validate, args.alpha)
    print(f"PCA: {monitor.pca.n_components_} of {len(signals)} components; "
          f"limits T2 {monitor.t2_limit:.2f}, Q {monitor.q_limit:.2f} at false-alarm rate {args.alpha:g}")

    table = evaluate(monitor, data, signals)
    with pd.option_context("display.width", 160, "display.max_columns", 20):
        print(table.round(3).to_string())
    tmp = Path(args.table).with_name(Path(args.table).name + ".tmp")
    table.to_csv(tmp)
    tmp.replace(args.table)  # the old table or the whole new one
    figure(table, args.alpha, args.out)
    print(f"wrote {args.table} and {args.out}")


if __name__ == "__main__":
    main()
