"""Figures of runs and datasets (matplotlib, drawn without a display)."""
from __future__ import annotations

import os
from typing import Optional, Union

import numpy as np
import pandas as pd

from . import names
from .files import write_whole

# (panel title, unit, measurement keys): the key trends of a run.
PANELS = [
    ("Pressures", "kPa g", ["reactor_pressure", "separator_pressure", "header_pressure"]),
    ("Levels", "%", ["reactor_level", "separator_level", "stripper_level"]),
    ("Temperatures", "degC", ["reactor_temp", "separator_temp", "stripper_temp"]),
    ("Production", "m3/h", ["product_flow"]),
]


def _pyplot():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def save_figure(fig, out) -> None:
    """Writes fig as a PNG to out through a temporary name and a rename, so
    out is either the old file or the whole new one."""
    write_whole(out, lambda tmp: fig.savefig(tmp, dpi=100, format="png"))


def _as_run(run) -> pd.DataFrame:
    if isinstance(run, pd.DataFrame):
        return run
    if isinstance(run, (str, os.PathLike)):
        from .files import read_run_file
        return read_run_file(run)
    raise TypeError(f"run: expected a DataFrame from plantsim.run or a run file path, got {type(run).__name__}")


def _mark_events(ax, frame, labelled=False):
    """Fault onsets (red dashed), fault ends (red dotted), the trip (black)."""
    marks = []
    for flag, onset, end in frame.attrs.get("faults", []):
        if np.isfinite(onset):
            marks.append((onset, f"fault {flag} on", dict(color="tab:red", linestyle="--", linewidth=1)))
        if end is not None:
            marks.append((end, f"fault {flag} off", dict(color="tab:red", linestyle=":", linewidth=1)))
    result = frame.attrs.get("result", {})
    if result.get("tripped") and result.get("trip_time_h") is not None:
        marks.append((result["trip_time_h"], "trip", dict(color="black", linewidth=1.5)))
    for x, text, style in marks:
        ax.axvline(x, **style)
        if labelled:
            ax.annotate(text, (x, 1.0), xycoords=("data", "axes fraction"), xytext=(2, 2),
                        textcoords="offset points", fontsize=7, color=style["color"])


def _limit_lines(ax, meas_numbers):
    """Limits that read one of these measurements: a line at the threshold."""
    for lim in names.LIMITS:
        if lim.meas in meas_numbers:
            ax.axhline(lim.threshold, color="tab:red", linewidth=1, alpha=0.7)
            ax.annotate(f"{lim.key} {lim.threshold:g} {lim.unit}", (0.01, lim.threshold),
                        xycoords=("axes fraction", "data"), fontsize=7, color="tab:red",
                        va="bottom")


def _volume_limits_text():
    volume = [lim for lim in names.LIMITS if lim.meas == 0]
    by_vessel = {}
    for lim in volume:
        vessel = lim.key.split("_")[0]
        by_vessel.setdefault(vessel, []).append(lim.threshold)
    return "trip limits on liquid volume: " + ", ".join(
        f"{v} {min(t):g}-{max(t):g} m3" for v, t in by_vessel.items())


def plot(run, out: Optional[Union[str, os.PathLike]] = None, title: Optional[str] = None):
    """The key trends of a run: pressures, levels, temperatures, production
    and the valve commands, with the fault onset (red dashed), the trip
    (black) and the operating limits of the names table marked.

    run: a DataFrame from plantsim.run, or a run file path. out: where to
    save a PNG. Returns the matplotlib Figure.
    """
    frame = _as_run(run)
    plt = _pyplot()
    fig, axes = plt.subplots(len(PANELS) + 1, 1, figsize=(9, 11), sharex=True)
    time = frame.index.to_numpy()
    for ax, (panel, unit, keys) in zip(axes, PANELS):
        shown = []
        for key in keys:
            entry = names.measurement(key)
            column = f"meas_{entry.number}"
            if column in frame:
                ax.plot(time, frame[column].to_numpy(), linewidth=1, label=key.replace("_", " "))
                shown.append(entry.number)
        sp = "sp_production"
        if panel == "Production" and sp in frame:
            ax.plot(time, frame[sp].to_numpy(), color="gray", linestyle="--", linewidth=1, label="setpoint")
        _limit_lines(ax, shown)
        if panel == "Levels":
            ax.set_title(_volume_limits_text(), fontsize=7, loc="left", color="tab:red")
        _mark_events(ax, frame, labelled=ax is axes[0])
        ax.set_ylabel(f"{panel}\n[{unit}]")
        ax.legend(fontsize=7, loc="best", ncol=3)
        ax.grid(alpha=0.3)
    ax = axes[-1]
    for v in names.VALVES:
        column = f"mv_{v.number}"
        if column in frame:
            ax.plot(time, frame[column].to_numpy(), linewidth=0.8, label=v.key.replace("_", " "))
    _mark_events(ax, frame)
    ax.set_ylabel("Valve commands\n[%]")
    ax.set_xlabel("time [h]")
    ax.legend(fontsize=6, loc="upper center", ncol=4, bbox_to_anchor=(0.5, -0.25))
    ax.grid(alpha=0.3)
    faults = frame.attrs.get("faults", [])
    label = ", ".join(f"fault {f} ({names.disturbance(f).key}) from {o:g} h" + (f" to {e:g} h" if e is not None else "")
                      for f, o, e in faults) or "no fault"
    result = frame.attrs.get("result", {})
    if result.get("tripped"):
        label += f"; tripped at {result['trip_time_h']:.3f} h"
    fig.suptitle(title or f"Plant run: {label}", fontsize=10)
    fig.tight_layout()
    if out is not None:
        save_figure(fig, out)
    return fig


def _signal_column(frame, signal):
    if signal in frame.columns:
        return signal
    entry = names.measurement(signal)
    return f"meas_{entry.number}"


def plot_faults(dataset, signal: str, out: Optional[Union[str, os.PathLike]] = None, seed=None):
    """One signal across the faults of a dataset: a small panel per fault,
    the fault-free run in grey behind it, the onset marked.

    dataset: a DataFrame from load_dataset or a dataset folder. signal: a
    column key (meas_9) or a measurement key (reactor_temp). seed: which
    seed's runs to show (default: the first). Returns the Figure.
    """
    if isinstance(dataset, (str, os.PathLike)):
        from .runs import load_dataset
        dataset = load_dataset(dataset)
    column = _signal_column(dataset, signal)
    if column not in dataset:
        raise ValueError(f"signal {signal!r}: the dataset has no column {column}")
    labels = dataset.groupby(level="run")[["fault", "seed", "onset_h"]].first()
    seed = labels["seed"].iloc[0] if seed is None else seed
    labels = labels[labels["seed"] == seed]
    if labels.empty:
        raise ValueError(f"seed {seed}: no run of the dataset has it")
    normal = labels.index[labels["fault"] == 0]
    faulty = labels[labels["fault"] != 0].drop_duplicates("fault")
    plt = _pyplot()
    count = max(1, len(faulty))
    cols = min(4, count)
    rows = -(-count // cols)
    fig, axes = plt.subplots(rows, cols, figsize=(3.2 * cols, 2.3 * rows), sharex=True, sharey=True,
                             squeeze=False)
    unit = dataset.attrs.get("units", {}).get(column, "")
    for ax, (run, row) in zip(axes.ravel(), faulty.iterrows()):
        if len(normal):
            ref = dataset.xs(normal[0], level="run")[column]
            ax.plot(ref.index, ref.to_numpy(), color="0.7", linewidth=0.8)
        series = dataset.xs(run, level="run")[column]
        ax.plot(series.index, series.to_numpy(), color="tab:blue", linewidth=0.9)
        if np.isfinite(row["onset_h"]):
            ax.axvline(row["onset_h"], color="tab:red", linestyle="--", linewidth=0.8)
        ax.set_title(f"fault {int(row['fault'])}: {names.disturbance(int(row['fault'])).key}", fontsize=7)
        ax.tick_params(labelsize=7)
        ax.grid(alpha=0.3)
    for ax in axes.ravel()[count:]:
        ax.set_visible(False)
    name = dataset.attrs.get("names", {}).get(column, column)
    fig.suptitle(f"{name} ({column}, {unit}) under each fault, seed {seed}; grey: no fault", fontsize=10)
    fig.supxlabel("time [h]", fontsize=8)
    fig.tight_layout()
    if out is not None:
        save_figure(fig, out)
    return fig
