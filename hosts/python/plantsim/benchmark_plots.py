"""Figures of benchmark results (plantsim.benchmark, plantsim.classify),
drawn from what the results files carry."""
from __future__ import annotations

import numpy as np

from . import names
from .metrics import delay_text
from .plots import _pyplot


def _fault_label(fault: str) -> str:
    """The axis label of a disturbance: its flag and key."""
    return f"{fault} {names.disturbance(int(fault)).key}" if fault not in ("0", "all") else fault


def drawn_delays(delays) -> "np.ndarray | None":
    """The delays (h) of the runs that detected, when most runs did; None
    when half of the runs or more never detected (a delay of the few that
    did would stand for what the detector does not do)."""
    found = [d for d in delays if d is not None]
    return np.asarray(found, dtype=float) if len(found) * 2 > len(delays) else None


def _faults(result):
    t = result["table"]
    return list(t[~t["fault"].isin(["0", "all"])]["fault"])


def benchmark_figure(results):
    """Per fault, for one or more detectors: the detection rate of the faulty
    rows, the share of runs detected beside the detector's run-level false
    detection rate, and the spread of the detection delays over the runs
    where most runs detected (x where half or more never did); returns the figure."""
    plt = _pyplot()
    fig, (rate, runs, delay) = plt.subplots(3, 1, figsize=(12, 11), sharex=True)
    faults = _faults(results[0])
    x0 = np.arange(len(faults))
    width = 0.8 / max(1, len(results))
    first = results[0]
    for i, r in enumerate(results):
        color = f"C{i}"
        t = r["table"].set_index("fault")
        x = x0 + (i - (len(results) - 1) / 2) * width
        fa, fd = t.loc["0", "false_alarm_rate"], t.loc["0", "false_detection_rate"]
        summary = t.loc["all"]
        rate.bar(x, t.loc[faults, "detection_rate"], width, color=color,
                 label=f"{r['detector']} (false alarms {fa:.3f})")
        share = 1 - t.loc[faults, "never_detected"].to_numpy(dtype=float) / t.loc[faults, "runs"].to_numpy(dtype=float)
        runs.bar(x, share, width, color=color, label=f"{r['detector']} (fault-free runs detected: {fd:.2f})")
        runs.axhline(fd, color=color, linestyle=":", linewidth=1.2)
        for xi, fault in zip(x, faults):
            d = drawn_delays(r["delays"][fault])
            if d is None:
                delay.plot([xi], [0.04], marker="x", color=color, linestyle="none", gid=f"undrawn {r['detector']} {fault}",
                           transform=delay.get_xaxis_transform(), clip_on=False)
                continue
            box = delay.boxplot([d], positions=[xi], widths=width * 0.8, patch_artist=True, manage_ticks=False,
                                whis=(0, 100), medianprops=dict(color="black"), showfliers=False)
            box["boxes"][0].set(facecolor=color, alpha=0.8, gid=f"delay {r['detector']} {fault}")
        delay.plot([], [], color=color, linewidth=6,
                   label=f"{r['detector']}: median {delay_text(summary['delay_median_h'], r['sample_s'])} "
                         f"over all detected runs")
    rate.axhline(first["alarm_rate"], color="black", linestyle="--", linewidth=1,
                 label=f"stated false-alarm rate {first['alarm_rate']:g}")
    rate.set_ylabel("detection rate\n(faulty rows alarmed)")
    rate.set_ylim(0, 1.3)
    rate.legend(fontsize=8, loc="upper center", ncol=3)
    runs.axhline(0.5, color="gray", linewidth=0.8)
    runs.set_ylabel("runs detected\n(dotted: fault-free runs)")
    runs.set_ylim(0, 1.3)
    runs.legend(fontsize=8, loc="upper center", ncol=3)
    delay.plot([], [], marker="x", color="gray", linestyle="none",
               label="half of the runs or more never detected: no delay drawn")
    delay.set_yscale("log")
    low, high = delay.get_ylim()
    delay.set_ylim(low, high * 8)  # room for the key above the boxes
    ticks = [t for t in (0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50) if low <= t <= high]
    delay.set_yticks(ticks, [f"{t:g}" for t in ticks])
    delay.minorticks_off()
    delay.set_ylabel("detection delay [h]\n(box: quartiles, whiskers: all detected runs)")
    delay.legend(fontsize=7, loc="upper left", ncol=2)
    delay.set_xticks(x0, [_fault_label(f) for f in faults], rotation=45, ha="right", fontsize=8)
    delay.set_xlabel(f"disturbance (a detection: {first['persistence']} alarms in a row on faulty rows)")
    for ax in (rate, runs, delay):
        ax.grid(alpha=0.3, axis="y")
    fig.suptitle(f"Fault detection on the closed-loop plant, protocol {first['protocol']} "
                 f"v{first['protocol_version']}", fontsize=11)
    fig.tight_layout()
    return fig


def roc_figure(results):
    """The ROC curve of each detector's row scores per fault (faulty rows
    against the rows of the fault-free runs), its area in the key."""
    plt = _pyplot()
    faults = _faults(results[0])
    cols = min(5, max(1, len(faults)))
    rows = -(-len(faults) // cols)
    fig, axes = plt.subplots(rows, cols, figsize=(3 * cols, 2.7 * rows), sharex=True, sharey=True, squeeze=False)
    for ax, fault in zip(axes.ravel(), faults):
        for i, r in enumerate(results):
            c = r["roc"][fault]
            ax.step(c["fpr"], c["tpr"], where="post", color=f"C{i}", linewidth=1,
                    label=f"{r['detector']} {c['auc']:.2f}")
        ax.plot([0, 1], [0, 1], color="gray", linewidth=0.6, linestyle=":")
        ax.set_title(_fault_label(fault), fontsize=8)
        ax.legend(fontsize=6, loc="lower right", title="AUC", title_fontsize=6)
        ax.tick_params(labelsize=7)
        ax.grid(alpha=0.3)
    for ax in axes.ravel()[len(faults):]:
        ax.set_visible(False)
    fig.supxlabel("false-positive rate (rows of the fault-free runs)", fontsize=9)
    fig.supylabel("true-positive rate (faulty rows)", fontsize=9)
    fig.suptitle(f"ROC per disturbance, protocol {results[0]['protocol']} v{results[0]['protocol_version']}",
                 fontsize=11)
    fig.tight_layout()
    return fig


def confusion_figure(result):
    """A classification result's confusion matrix, each true class's row as
    shares of its rows, with the per-class accuracy on the diagonal."""
    plt = _pyplot()
    classes = result["classes"]
    counts = np.asarray(result["confusion"], dtype=float)
    shares = counts / np.maximum(counts.sum(axis=1, keepdims=True), 1)
    fig, ax = plt.subplots(figsize=(10, 9))
    image = ax.imshow(shares, cmap="Blues", vmin=0, vmax=1)
    labels = [f"{c} {names.disturbance(c).key}" if c else "0 none" for c in classes]
    ax.set_xticks(range(len(classes)), labels, rotation=60, ha="right", fontsize=7)
    ax.set_yticks(range(len(classes)), labels, fontsize=7)
    for k in range(len(classes)):
        ax.text(k, k, f"{shares[k, k]:.2f}", ha="center", va="center", fontsize=6,
                color="white" if shares[k, k] > 0.5 else "black")
    ax.set_xlabel("predicted class")
    ax.set_ylabel("true class (per-row label)")
    fig.colorbar(image, ax=ax, fraction=0.04, label="share of the true class's rows")
    ax.set_title(f"Classification: {result['classifier']} on protocol {result['protocol']} "
                 f"v{result['protocol_version']}, accuracy {result['accuracy']:.3f} over the rows, "
                 f"{result['table'].iloc[-1]['accuracy']:.3f} mean per class", fontsize=10)
    fig.tight_layout()
    return fig
