"""The measures of the fault-detection benchmark, from alarms and scores per run.

A run here is (onset_h, time, faulty, alarms, scores): the onset time of
its fault, the row times (h), which rows are faulty (label != 0), which
rows alarmed and the detector's scores.
"""
from __future__ import annotations

from typing import Optional

import numpy as np

NAN = float("nan")


def detection_index(alarms, faulty, persistence: int) -> Optional[int]:
    """The first row at which `persistence` consecutive faulty rows have alarmed; None if none."""
    hit = (np.asarray(alarms) & np.asarray(faulty)).astype(np.int64)
    if len(hit) < persistence:
        return None
    run = np.convolve(hit, np.ones(persistence, dtype=np.int64), mode="full")[:len(hit)]
    found = np.flatnonzero(run >= persistence)
    return int(found[0]) if len(found) else None


def would_be_faulty(time, onset_h: float):
    """The rows of a fault-free run that a fault from onset_h would label:
    from the second row after the onset time on (the first still has its
    flag off, as in the faulty runs)."""
    after = np.asarray(time) > onset_h
    first = np.flatnonzero(after)
    if len(first):
        after[first[0]] = False
    return after


def interval(rates):
    """Mean of per-run rates and its 95 % t-interval (clipped to 0..1)."""
    rates = np.asarray(rates, dtype=float)
    mean = float(rates.mean())
    if len(rates) < 2:
        return mean, NAN, NAN
    from scipy.stats import t
    half = float(t.ppf(0.975, len(rates) - 1) * rates.std(ddof=1) / np.sqrt(len(rates)))
    return mean, max(0.0, mean - half), min(1.0, mean + half)


def delay_summary(delays) -> dict:
    """Median and quartiles of the delays of the runs that detected (None: never)."""
    d = np.asarray([x for x in delays if x is not None], dtype=float)
    if not len(d):
        return {"delay_median_h": NAN, "delay_q1_h": NAN, "delay_q3_h": NAN}
    q1, median, q3 = np.quantile(d, [0.25, 0.5, 0.75])
    return {"delay_median_h": float(median), "delay_q1_h": float(q1), "delay_q3_h": float(q3)}


def false_alarms(runs, onset_h: float, persistence: int) -> dict:
    """The fault-free test runs: the pooled false-alarm rate, the 95 %
    interval of the mean over runs, and the run-level false detection rate,
    the share of the runs in which the persistence rule fires on the rows a
    fault from onset_h would label (each run counts once)."""
    alarms = np.concatenate([r[3] for r in runs])
    _, low, high = interval([r[3].mean() for r in runs])
    detected = [detection_index(a, would_be_faulty(time, onset_h), persistence) is not None
                for _, time, _, a, _ in runs]
    return {"rows": len(alarms), "detection_rate": NAN, "false_alarm_rate": float(alarms.mean()),
            "false_alarm_low": low, "false_alarm_high": high, "never_detected": 0, **delay_summary([]),
            "false_detection_rate": float(np.mean(detected))}


def detections(runs, persistence: int):
    """One fault's test runs: its measures and the delay of each run (None: never)."""
    faulty_rows = sum(int(r[2].sum()) for r in runs)
    hits = sum(int((r[3] & r[2]).sum()) for r in runs)
    delays = []
    for onset, time, f, a, _ in runs:
        i = detection_index(a, f, persistence)
        delays.append(None if i is None else float(time[i] - onset))
    return {"rows": faulty_rows, "detection_rate": hits / faulty_rows if faulty_rows else NAN,
            "false_alarm_rate": NAN, "false_alarm_low": NAN, "false_alarm_high": NAN,
            "never_detected": delays.count(None), **delay_summary(delays)}, delays


# False-positive rates at which a ROC curve is kept: dense near zero, where
# the alarm rates of monitoring lie.
ROC_FPR = np.unique(np.r_[0.0, np.geomspace(1e-4, 1.0, 81)])


def roc(normal_runs, fault_runs) -> dict:
    """ROC of the row scores: the rows of the fault-free runs against the
    faulty rows of one fault's runs. auc: the area under the whole curve;
    fpr, tpr: the curve at ROC_FPR (the best true-positive rate at a
    false-positive rate at most fpr), enough to redraw it."""
    from sklearn.metrics import roc_auc_score, roc_curve
    negative = np.concatenate([r[4] for r in normal_runs])
    positive = np.concatenate([r[4][r[2]] for r in fault_runs])
    if not len(positive) or not len(negative):
        return {"auc": NAN, "fpr": ROC_FPR.tolist(), "tpr": [NAN] * len(ROC_FPR)}
    y = np.r_[np.zeros(len(negative)), np.ones(len(positive))]
    s = np.r_[negative, positive]
    fpr, tpr, _ = roc_curve(y, s)
    at = np.searchsorted(fpr, ROC_FPR, side="right") - 1
    return {"auc": float(roc_auc_score(y, s)), "fpr": ROC_FPR.tolist(), "tpr": tpr[at].tolist()}


def delay_text(hours: float, sample_s: int) -> str:
    """A delay rounded to the sampling (a multiple of the sample interval), for
    figures and docs; "–" for none."""
    if hours is None or hours != hours:
        return "–"
    step = sample_s / 3600.0
    decimals = max(0, int(np.ceil(-np.log10(step) - 1e-9)))
    return f"{round(hours / step) * step:.{decimals}f} h"
