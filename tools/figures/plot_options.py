#!/usr/bin/python3
"""Figures of docs/options.md: what a disturbance's intensity does to the
signal it drives (a step, a walk and a pulse, a sticky valve), and one
process trajectory under three noise seeds with split random streams.

    PYTHONPATH=build/python /usr/bin/python3 tools/figures/plot_options.py [OUT_DIR]

OUT_DIR defaults to docs/figures. Every run goes through plantsim.run, the
library's run loop, so each curve is what `plantsim run` with the same
options records. Each PNG is written under a temporary name and renamed.
"""
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import plantsim  # noqa: E402
from plantsim.plots import save_figure  # noqa: E402

SIZES = (0, 0.5, 1, 2)
COLORS = ("tab:gray", "tab:blue", "black", "tab:red")


def sized_runs(flag, record, onset_h=0.0, **kwargs):
    """One run per intensity of `flag`, switched on at onset_h."""
    return [plantsim.run(faults=[(flag, onset_h)], intensity={flag: size}, record=record, **kwargs)
            for size in SIZES]


def by_size(ax, runs, column, scale=1.0):
    for size, color, frame in zip(SIZES, COLORS, runs):
        ax.plot(frame.index, frame[column] * scale, color=color, lw=1.1 if size == 1 else 0.9,
                label=f"intensity {size:g}")
    ax.grid(alpha=0.3)
    ax.legend(fontsize=8, loc="best")


def step_figure(out):
    # Feed 4 reduced (flag 7, 20 % at full size), open loop: the feed 4 flow
    # reading before noise falls by 20 % times the intensity.
    runs = sized_runs(7, ["clean"], hours=0.7, sample_s=10, closed_loop=False, onset_h=0.25)
    fig, ax = plt.subplots(figsize=(8, 3.6))
    by_size(ax, runs, "clean_4")
    ax.set_xlabel("time [h]")
    ax.set_ylabel("feed 4 flow, before noise [kscm/h]")
    ax.set_title("A step: feed 4 reduced (flag 7) at 0.25 h, open loop (each run ends at its trip)",
                 fontsize=10)
    fig.tight_layout()
    save_figure(fig, out)


def walk_figure(out):
    # Feed 1 temperature walk (flag 9, walk 3) and reactor cooling pulses
    # (flag 17, walk 10), closed loop so the plant runs the whole day.
    walks = sized_runs(9, ["disturbances"], hours=24, sample_s=60)
    pulses = sized_runs(17, ["disturbances"], hours=24, sample_s=60)
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(8, 6), sharex=True)
    by_size(top, walks, "walk_3")
    top.set_ylabel("feed 1 temperature [degC]")
    top.set_title("A walk: feed 1 temperature (flag 9), deviation from 45 degC scaled", fontsize=10)
    by_size(bottom, pulses, "walk_10", scale=35.0)
    bottom.set_ylabel("reactor cooling cut [%]")
    bottom.set_title("Pulses: reactor cooling (flag 17), height scaled (the run at 2 trips at 2 h)",
                     fontsize=10)
    bottom.set_xlabel("time [h]")
    fig.tight_layout()
    save_figure(fig, out)


def stiction_figure(out):
    # Reactor coolant valve sticky (flag 14), closed loop: the position
    # follows the command only in jumps larger than the band (2 % at full size).
    runs = sized_runs(14, ["mv", "state"], hours=3, sample_s=10)
    fig, axes = plt.subplots(len(SIZES), 1, figsize=(8, 7.5), sharex=True, sharey=True)
    for ax, size, color, frame in zip(axes, SIZES, COLORS, runs):
        window = frame.loc[2.0:3.0]
        ax.plot(window.index, window["mv_10"], color="tab:orange", lw=0.8, label="command")
        ax.plot(window.index, window["state_48"], color=color, lw=1.1, label="position")
        ax.set_ylabel("%")
        ax.set_title(f"intensity {size:g}: band {2 * size:g} %", fontsize=9, loc="left")
        ax.grid(alpha=0.3)
        ax.legend(fontsize=8, loc="upper right")
    axes[-1].set_xlabel("time [h]")
    fig.suptitle("A sticky valve: the reactor coolant valve (flag 14), closed loop", fontsize=10)
    fig.tight_layout()
    save_figure(fig, out)


def noise_seed_figure(out):
    # Split streams, open loop, the feed 4 composition and the rate factors
    # walking: the same process (every state and walk bit for bit) under
    # three noise seeds; below, six minutes of it.
    seeds, colors = (1, 2, 3), ("tab:blue", "tab:green", "tab:purple")
    runs = [plantsim.run(hours=1.5, sample_s=5, closed_loop=False, faults=[(8, 0.0), (13, 0.0)],
                         record=["meas", "clean"], streams="split", noise_seed=seed)
            for seed in seeds]
    fig, (whole, zoom) = plt.subplots(2, 1, figsize=(8, 6))
    for ax, frames in ((whole, runs), (zoom, [f.loc[1.0:1.1] for f in runs])):
        for seed, color, frame in zip(seeds, colors, frames):
            ax.plot(frame.index, frame["meas_12"], color=color, lw=0.6, alpha=0.8, label=f"noise seed {seed}")
        ax.plot(frames[0].index, frames[0]["clean_12"], color="black", lw=1.3, label="before noise (all three)")
        ax.set_ylabel("separator level [%]")
        ax.grid(alpha=0.3)
    whole.legend(fontsize=8, loc="lower left")
    whole.set_title("One process, three noise seeds (split streams, open loop, flags 8 and 13)", fontsize=10)
    zoom.set_title("1.0 h to 1.1 h", fontsize=9, loc="left")
    zoom.set_xlabel("time [h]")
    fig.tight_layout()
    save_figure(fig, out)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "docs" / "figures")
    out.mkdir(parents=True, exist_ok=True)
    step_figure(out / "options_step.png")
    walk_figure(out / "options_walk.png")
    stiction_figure(out / "options_stiction.png")
    noise_seed_figure(out / "options_noise_seeds.png")


if __name__ == "__main__":
    main()
