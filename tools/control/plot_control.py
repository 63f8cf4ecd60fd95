#!/usr/bin/python3
"""Figures of docs/control.md from the CSV files of control_trace.

    /usr/bin/python3 tools/control/plot_control.py CSV_DIR OUT_DIR

CSV_DIR holds none.csv, flag_1.csv .. flag_20.csv and production_step.csv
(tools/control/make_figures.sh writes them). Each PNG is written under a
temporary name and renamed when complete.
"""
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

PRESSURE_LIMIT = 3000.0  # kPa g, reactor pressure limit of the names table
OVERRIDE_START = 2850.0  # kPa g, where the base design's override starts cutting


def load(path):
    return np.genfromtxt(path, delimiter=",", names=True)


def smoothed(t, y, rows=30):
    """Mean over `rows` rows (30 minutes at one row a minute), for the eye."""
    kernel = np.ones(rows) / rows
    return t[rows - 1:], np.convolve(y, kernel, mode="valid")


def trace(ax, t, y):
    ax.plot(t, y, lw=0.5, color="tab:blue", alpha=0.35)
    ax.plot(*smoothed(t, y), lw=0.9, color="navy")


def save(fig, path):
    partial = path + ".partial.png"
    fig.savefig(partial, dpi=90)
    plt.close(fig)
    os.replace(partial, path)


def overview(d, title, path, production_setpoint=None):
    panels = [
        ("reactor_pressure", "reactor pressure, kPa g"),
        ("reactor_temp", "reactor temperature, degC"),
        ("product_flow", "product flow, m3/h"),
        ("reactor_level", "reactor level, %"),
        ("separator_level", "separator level, %"),
        ("stripper_level", "stripper level, %"),
        ("purge_x1", "component 1 in purge, mol%"),
        ("purge_x3", "component 3 in purge, mol%"),
        ("product_x7", "component 7 in product, mol%"),
        ("feed_1_valve", "feed 1 valve, %"),
        ("purge_valve", "purge valve, %"),
        ("separator_coolant_valve", "separator coolant valve, %"),
    ]
    fig, axes = plt.subplots(4, 3, figsize=(13, 11), sharex=True)
    t = d["time_h"]
    for ax, (key, label) in zip(axes.flat, panels):
        trace(ax, t, d[key])
        ax.set_title(label, fontsize=9)
        ax.tick_params(labelsize=8)
        ax.grid(alpha=0.3)
        if key == "reactor_pressure":
            ax.axhline(PRESSURE_LIMIT, color="tab:red", lw=0.8, label="limit")
            ax.axhline(OVERRIDE_START, color="tab:orange", lw=0.8, ls="--", label="override")
            ax.legend(fontsize=7, loc="lower right")
        if key == "product_flow" and production_setpoint is not None:
            ax.plot(t, production_setpoint(t), color="tab:red", lw=0.9, label="setpoint")
            ax.legend(fontsize=7, loc="lower right")
    for ax in axes[-1]:
        ax.set_xlabel("time, h", fontsize=9)
    fig.suptitle(title + " (light: every minute; dark: 30-minute mean)", fontsize=11)
    fig.tight_layout()
    save(fig, path)


def flag_grid(runs, key, label, path, lines=()):
    fig, axes = plt.subplots(4, 5, figsize=(15, 10), sharex=True)
    for flag, ax in enumerate(axes.flat, start=1):
        d = runs[flag]
        trace(ax, d["time_h"], d[key])
        for value, color in lines:
            ax.axhline(value, color=color, lw=0.7)
        ax.set_title(f"flag {flag}", fontsize=9)
        ax.tick_params(labelsize=7)
        ax.grid(alpha=0.3)
    for ax in axes[-1]:
        ax.set_xlabel("time, h", fontsize=8)
    fig.suptitle(f"{label}, each disturbance flag alone from 1 h, base controller"
                 " (light: every minute; dark: 30-minute mean)", fontsize=11)
    fig.tight_layout()
    save(fig, path)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: plot_control.py CSV_DIR OUT_DIR")
    src, out = sys.argv[1], sys.argv[2]
    base = load(os.path.join(src, "none.csv"))
    overview(base, "No disturbance, 48 h closed loop", os.path.join(out, "control_no_disturbance.png"))
    step = load(os.path.join(src, "production_step.csv"))
    base_sp = 22.9487  # m3/h, production setpoint of the base design
    overview(step, "Production setpoint -10 % at 10 h", os.path.join(out, "control_production_step.png"),
             production_setpoint=lambda t: np.where(t < 10, base_sp, 0.9 * base_sp))
    runs = {f: load(os.path.join(src, f"flag_{f}.csv")) for f in range(1, 21)}
    flag_grid(runs, "reactor_pressure", "Reactor pressure, kPa g",
              os.path.join(out, "control_flags_pressure.png"),
              lines=((PRESSURE_LIMIT, "tab:red"), (OVERRIDE_START, "tab:orange")))
    flag_grid(runs, "product_flow", "Product flow, m3/h", os.path.join(out, "control_flags_production.png"),
              lines=((base_sp, "tab:red"),))
    flag_grid(runs, "reactor_level", "Reactor level, %", os.path.join(out, "control_flags_reactor_level.png"),
              lines=((75.0, "tab:red"),))


if __name__ == "__main__":
    main()
