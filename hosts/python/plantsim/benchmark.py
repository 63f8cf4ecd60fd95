"""A fault-detection benchmark on the plant: fixed protocols, any detector.

    import plantsim.benchmark as bm
    result = bm.run("small", "pca-q", cache="bench-data")     # or a detector object
    bm.write([result], "out")        # out/results.csv, results.json, results.png, roc.png
    bm.run(bm.protocol("small", persistence=6, threshold="theoretical"), "pca-t2")

A protocol (plantsim.protocols: PROTOCOLS, by name and version) fixes
everything a comparison depends on: the runs of each part, the training
rows used, the columns a detector sees, the threshold rule, the
false-alarm rate, the baselines' component rule and the persistence rule.
protocol("small", persistence=6) changes settings and renames it.

The data are made by the library's dataset runner (all cores, or a Dask
client) into a folder per part under the cache (data_folder: a named
protocol's, <name>-v<version>/<part>, for every part whose grid a named
protocol has), and reused when a folder already holds the same dataset
(same runs, same build of the model): the runner's dataset identity
decides.

A detector is an object with fit(X) and score_samples(X) (or
decision_function(X)), higher = more anomalous; scikit-learn's outlier
detectors (IsolationForest, OneClassSVM, ...), whose scores are higher for
normal rows, are negated, and an attribute higher_is_anomalous = False
says the same of any other. fit gets the training rows stacked (and, if
its fit takes a keyword `groups`, the run of each row); score_samples gets
the rows of one run at a time, in time order. The benchmark, not the
detector, sets the alarm threshold: by the rule "empirical", the
1 - alarm_rate quantile of the scores on the calibration runs ("higher"
method); by "theoretical" or "chi2", the detector's limit(alarm_rate, rule)
(plantsim.limits). A row alarms when its score is above it.

Metrics, from the per-row label of the run files (label != 0: the fault is
active in that row's evaluation; the first sample after the onset time
still has the flag off and is fault-free):
- detection rate: alarms over the faulty rows of the fault's test runs;
- false-alarm rate: alarms over the rows of the fault-free test runs, with
  a 95 % t-interval of the mean over those runs;
- detection delay: from the onset to the row at which `persistence`
  consecutive faulty rows have alarmed; median, quartiles over the runs
  that detected, and the number of runs that never did;
- run-level false detection rate (on every row, beside every delay): the
  share of the fault-free test runs in which the persistence rule fires
  on the rows a fault from the onset time would label;
- AUC: the area under the ROC curve of the row scores, a fault's faulty
  rows against the rows of the fault-free test runs;
- over faults: the mean detection rate, the delays of all runs pooled, the
  runs never detected.
"""
from __future__ import annotations

import hashlib
import inspect
import json
import os
from dataclasses import asdict
from pathlib import Path
from typing import Optional

import numpy as np
import pandas as pd

from . import _plantsim, files, names
from .metrics import delay_summary, detections, false_alarms, roc
from .protocols import OPTIONS, PARTS, PROTOCOLS, Protocol, protocol  # noqa: F401 (plantsim.benchmark's API)

def default_cache() -> Path:
    return Path(os.environ.get("PLANTSIM_BENCHMARK_CACHE",
                               Path.home() / ".cache" / "plantsim" / "benchmark"))


def data_folder(proto: Protocol, part: str, cache) -> Path:
    """Where a part's runs are kept: the folder of the first named protocol
    whose part has the same grid (standard's test runs are large's), else
    one named by the grid's digest."""
    grid = proto.grid(part)
    for named in PROTOCOLS.values():
        if part in named.parts() and named.grid(part) == grid:
            return Path(cache) / f"{named.name}-v{named.version}" / part
    return Path(cache) / f"grid-{hashlib.sha256(grid.encode()).hexdigest()[:16]}" / part


def _progress_printer(part: str):
    """Prints a part's progress to stderr: at most every 5 s, and when it is done."""
    import sys
    import time
    last = [time.monotonic()]

    def show(done: int, total: int, elapsed_s: float):
        now = time.monotonic()
        if done == total or now - last[0] >= 5.0:
            last[0] = now
            print(f"benchmark data, {part}: {done} of {total} runs ({elapsed_s:.0f} s)", file=sys.stderr, flush=True)
    return show


def make_data(proto, cache=None, jobs: Optional[int] = None, client=None, progress: bool = True,
              force: bool = False) -> dict:
    """The protocol's dataset folders, made or reused: {part: folder}.
    progress: print the runs made so far to stderr while they are made.

    A folder that holds another dataset (made by another build of the
    model) is replaced only with force. The runner locks and checks each
    folder, so the cache must be writable even when it holds every run:
    OSError when it is not.
    """
    from .runs import dataset
    proto = protocol(proto)
    root = Path(cache if cache is not None else default_cache())
    folders = {}
    for part in proto.parts():
        folders[part] = data_folder(proto, part, root)
        # A cache made with another run file layout is the benchmark's own: made again.
        stale = files.folder_layout(folders[part]) not in (0, _plantsim.RUN_FILE_LAYOUT)
        try:
            dataset(proto.grid(part), folders[part], jobs=jobs, client=client,
                    progress=_progress_printer(part) if progress else None, force=force or stale)
        except RuntimeError as error:  # the runner's file errors: a read-only cache, a full disk
            raise OSError(f"the cache {root} cannot hold the {part} data: {error}; "
                          "give a cache folder that can be written") from None
    return folders


def identity(folder) -> str:
    """SHA-256 of a dataset folder's identity (dataset.txt)."""
    return hashlib.sha256((Path(folder) / "dataset.txt").read_bytes()).hexdigest()


def load(proto, cache=None, jobs: Optional[int] = None, client=None, progress: bool = True,
         force: bool = False) -> dict:
    """The protocol's data: {part: load_dataset frame}, and "identity": {part: SHA-256}."""
    from .runs import load_dataset
    folders = make_data(proto, cache, jobs, client, progress, force)
    data = {part: load_dataset(folder) for part, folder in folders.items()}
    data["identity"] = {part: identity(folder) for part, folder in folders.items()}
    return data


def _kept_rows(frame: pd.DataFrame, skip: int, count: Optional[int] = None) -> pd.DataFrame:
    """Each run's rows from row `skip` on; `count` of them when given."""
    k = frame.groupby(level="run").cumcount().to_numpy()
    if count is None:
        return frame[k >= skip]
    short = frame.groupby(level="run").size()
    short = short[short < skip + count]
    if len(short):
        raise ValueError(f"train_samples {count}: training run {short.index[0]} has only "
                         f"{short.iloc[0] - skip} rows after the first {skip}")
    return frame[(k >= skip) & (k < skip + count)]


def _check_columns(parts: dict, columns) -> None:
    """Every part has the columns, and none is constant on the training rows."""
    for part, frame in parts.items():
        missing = [c for c in columns if c not in frame.columns]
        if missing:
            raise ValueError(f"the {part} data lack the detector's columns {missing}")
    frame = parts["train"]
    values = frame[list(columns)].to_numpy(dtype=float)
    constant = [c for c, lo, hi in zip(columns, values.min(axis=0), values.max(axis=0)) if lo == hi]
    if constant:
        raise ValueError(f"constant columns would reach the detector: {constant}")


def _scorer(detector):
    """score(X) -> one score per row, higher = more anomalous."""
    method = getattr(detector, "score_samples", None) or getattr(detector, "decision_function", None)
    if method is None or not callable(getattr(detector, "fit", None)):
        raise TypeError(f"detector {type(detector).__name__}: expected fit(X) and score_samples(X) or "
                        "decision_function(X); it has neither score_samples nor decision_function"
                        if method is None else f"detector {type(detector).__name__} has no fit(X)")
    normal_high = getattr(detector, "higher_is_anomalous", None) is False or (
        getattr(detector, "higher_is_anomalous", None) is None
        and getattr(detector, "_estimator_type", None) == "outlier_detector")
    sign = -1.0 if normal_high else 1.0

    def score(X):
        s = np.asarray(method(X), dtype=float)  # one score per row: any other shape is refused, never flattened
        if s.shape != (len(X),) or not np.all(np.isfinite(s)):
            raise ValueError(f"detector {type(detector).__name__}: expected {len(X)} finite scores, "
                             f"got shape {s.shape}" + ("" if s.shape != (len(X),) else " with NaN or inf"))
        return sign * s
    score.sign = sign
    return score


def _fit(detector, frame, columns):
    X = frame[list(columns)].to_numpy(dtype=float)
    try:
        takes_groups = "groups" in inspect.signature(detector.fit).parameters
    except (TypeError, ValueError):
        takes_groups = False
    if takes_groups:
        detector.fit(X, groups=frame.index.get_level_values("run").to_numpy())
    else:
        detector.fit(X)


def _per_run(frame: pd.DataFrame, columns, score):
    """[(run, fault, onset_h, time, label, scores)] in run order."""
    out = []
    for run, rows in frame.groupby(level="run", sort=True):
        out.append((int(run), int(rows["fault"].iloc[0]), float(rows["onset_h"].iloc[0]),
                    rows.index.get_level_values("time_h").to_numpy(), rows["label"].to_numpy(),
                    score(rows[list(columns)].to_numpy(dtype=float))))
    return out


def threshold_of(calibration_scores, alarm_rate: float) -> float:
    """The alarm threshold: at most alarm_rate of the calibration scores lie above it."""
    return float(np.quantile(np.asarray(calibration_scores, dtype=float), 1.0 - alarm_rate, method="higher"))


def _threshold(detector, score, parts, columns, proto, alarm_rate) -> float:
    """The alarm threshold by the protocol's rule: the calibration quantile,
    or the detector's theoretical limit (limit(alarm_rate, rule))."""
    if proto.threshold == "empirical":
        if "calibration" not in parts:
            raise ValueError(f"protocol {proto.name}: the empirical threshold needs the calibration data")
        return threshold_of(np.concatenate([r[-1] for r in _per_run(parts["calibration"], columns, score)]),
                            alarm_rate)
    if not callable(getattr(detector, "limit", None)) or score.sign < 0:
        raise ValueError(f"detector {type(detector).__name__} has no theoretical limit (limit(alarm_rate, rule)); "
                         "use threshold 'empirical'")
    return float(detector.limit(alarm_rate, proto.threshold))


def _summary(table: pd.DataFrame, delays) -> dict:
    """Over the faults: the mean detection rate, the delays of every faulty run pooled."""
    faulty, normal = table[table["fault"] != "0"], table[table["fault"] == "0"]
    alarms = {k: float(normal[k].iloc[0]) if len(normal) else float("nan")
              for k in ("false_alarm_rate", "false_alarm_low", "false_alarm_high", "false_detection_rate")}
    return {"fault": "all", "disturbance": "mean over faults", "runs": int(faulty["runs"].sum()),
            "rows": int(faulty["rows"].sum()), "detection_rate": float(faulty["detection_rate"].mean()),
            **alarms, "never_detected": int(faulty["never_detected"].sum()), **delay_summary(delays),
            "auc": float(faulty["auc"].mean())}


COLUMNS = ["fault", "disturbance", "runs", "rows", "detection_rate", "false_alarm_rate",
           "false_alarm_low", "false_alarm_high", "delay_median_h", "delay_q1_h", "delay_q3_h",
           "never_detected"]
# Measures added later, after the first ones so that those keep their places.
LATER_COLUMNS = ["false_detection_rate", "auc"]


def evaluate(detector, data: dict, proto, alarm_rate: Optional[float] = None,
             persistence: Optional[int] = None) -> dict:
    """Fits the detector on data["train"], sets its threshold (on
    data["calibration"], or its theoretical limit) and measures it on
    data["test"] (load_dataset frames with the labels group). Returns the
    result: "table" (a DataFrame, one row per fault, the fault-free runs
    first and the summary over faults last), "threshold", "delays" (per
    fault, each test run's delay in h, None: never detected), "roc" (per
    fault: auc, fpr, tpr) and the settings."""
    proto = protocol(proto).options(alarm_rate=alarm_rate, persistence=persistence)
    alarm_rate, persistence = proto.alarm_rate, proto.persistence
    if proto.task != "detection":
        raise ValueError(f"protocol {proto.name} is a classification protocol (its training runs have faults); "
                         "use plantsim.classify")
    columns = list(proto.columns)
    parts = {p: _kept_rows(data[p], proto.skip_rows) for p in proto.parts() if p != "train"}
    parts["train"] = _kept_rows(data["train"], proto.skip_rows, proto.train_samples)
    _check_columns(parts, columns)
    if "label" not in parts["test"].columns:
        raise ValueError("the test data have no per-row label: record the labels group")

    score = _scorer(detector)
    _fit(detector, parts["train"], columns)
    threshold = _threshold(detector, score, parts, columns, proto, alarm_rate)

    by_fault = {}
    for run, fault, onset, time, label, s in _per_run(parts["test"], columns, score):
        by_fault.setdefault(fault, []).append((onset, time, label != 0, s > threshold, s))
    rows, delays, per_fault, curves = [], [], {}, {}
    normal = by_fault.get(0, [])
    for fault in sorted(by_fault):
        row = {"fault": str(fault), "disturbance": names.disturbance(fault).key if fault else "none",
               "runs": len(by_fault[fault])}
        if fault == 0:
            row.update(false_alarms(by_fault[fault], proto.onset_h, persistence))
        else:
            measured, fault_delays = detections(by_fault[fault], persistence)
            curves[str(fault)] = roc(normal, by_fault[fault])
            row.update(measured, auc=curves[str(fault)]["auc"])
            per_fault[str(fault)] = fault_delays
            delays += fault_delays
        rows.append(row)
    table = pd.DataFrame(rows, columns=COLUMNS + LATER_COLUMNS)
    if len(normal):
        table["false_detection_rate"] = table["false_detection_rate"].iloc[0]  # beside every delay
    table = pd.concat([table, pd.DataFrame([_summary(table, delays)])], ignore_index=True)[COLUMNS + LATER_COLUMNS]
    return {"protocol": proto.name, "protocol_version": proto.version, "alarm_rate": alarm_rate,
            "persistence": persistence, "threshold": threshold, "columns": columns, "table": table,
            "sample_s": proto.sample_s, "delays": per_fault, "roc": curves}


def detector_named(given, proto=None):
    """A baseline by name (detectors.BASELINES; its components rule and
    variance share from the protocol, if given) or MODULE:CLASS made with no
    arguments; returns (name, detector). An object is returned as it is."""
    from .detectors import BASELINES
    if not isinstance(given, str):
        return type(given).__name__, given
    if given in BASELINES:
        if proto is None:
            return given, BASELINES[given]()
        proto = protocol(proto)
        made = BASELINES[given]
        takes = inspect.signature(made).parameters
        return given, made(**{k: getattr(proto, k) for k in ("variance", "components") if k in takes})
    if ":" not in given:
        raise ValueError(f"detector {given!r}: expected a baseline ({', '.join(BASELINES)}) or MODULE:CLASS")
    import importlib
    module, _, attr = given.partition(":")
    try:
        made = getattr(importlib.import_module(module), attr)
    except (ImportError, AttributeError) as error:
        raise ValueError(f"detector {given!r}: cannot import it ({error})") from None
    return given, made()


def run(proto, detector, cache=None, jobs: Optional[int] = None, client=None, data=None,
        alarm_rate: Optional[float] = None, persistence: Optional[int] = None) -> dict:
    """One detector on one protocol: the data made or reused, the detector
    evaluated; the result records the protocol, its version, the package's
    version and the data's identity. data: what load() returned, to reuse."""
    proto = protocol(proto).options(alarm_rate=alarm_rate, persistence=persistence)
    data = data if data is not None else load(proto, cache, jobs, client)
    name, made = detector_named(detector, proto)
    result = evaluate(made, data, proto)
    return {"detector": name, **result, "package_version": package_version(),
            "dataset_identity": data["identity"],
            "protocol_settings": _settings(proto)}


def package_version() -> str:
    import importlib
    import importlib.metadata
    version = getattr(importlib.import_module(__package__), "__version__", None)
    if version is None:
        try:
            version = importlib.metadata.version("plantsim")
        except importlib.metadata.PackageNotFoundError:
            version = "unknown"
    return str(version)


def _settings(proto: Protocol) -> dict:
    s = asdict(proto)
    if not s["controller"]:
        del s["controller"]  # the base design: results.json as it was before variants
    return {k: list(v) if isinstance(v, tuple) else v for k, v in s.items()}


def _plain(x):
    """JSON values: NaN as null, in lists and mappings too."""
    if isinstance(x, float) and x != x:
        return None
    if isinstance(x, dict):
        return {k: _plain(v) for k, v in x.items()}
    if isinstance(x, (list, tuple)):
        return [_plain(v) for v in x]
    if isinstance(x, (np.integer,)):
        return int(x)
    if isinstance(x, (np.floating,)):
        return _plain(float(x))
    return x


RECORD = ["protocol", "protocol_version", "package_version", "dataset"]


def tables(results) -> pd.DataFrame:
    """The results' tables in one: the detector first, each row's measures,
    then what makes it comparable (RECORD: the protocol, its version, the
    package's version and the data's digest, dataset_digest())."""
    return pd.concat([r["table"].assign(detector=r["detector"], protocol=r["protocol"],
                                        protocol_version=r["protocol_version"],
                                        package_version=r["package_version"],
                                        dataset=dataset_digest(r["dataset_identity"]))[
                          ["detector", *COLUMNS, *LATER_COLUMNS, *RECORD]]
                      for r in results], ignore_index=True)


def dataset_digest(identity: dict) -> str:
    """One SHA-256 over the identities of the parts, in their order."""
    return hashlib.sha256("".join(f"{p} {identity[p]}\n" for p in PARTS if p in identity).encode()).hexdigest()


def write(results, out) -> dict:
    """results.csv, results.json (everything the figures draw: the tables,
    each run's delay, the ROC curves), results.png and roc.png in the folder
    out, each written whole under a temporary name; returns their paths."""
    from .benchmark_plots import benchmark_figure, roc_figure
    from .files import write_whole
    from .plots import save_figure
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    paths = {"csv": out / "results.csv", "json": out / "results.json", "figure": out / "results.png",
             "roc": out / "roc.png"}
    write_whole(paths["csv"], lambda tmp: tmp.write_text(tables(results).to_csv(index=False)))
    records = [{k: v for k, v in r.items() if k != "table"}
               | {"table": [{k: _plain(v) for k, v in row.items()} for row in r["table"].to_dict("records")]}
               for r in results]
    text = json.dumps([{k: _plain(v) for k, v in r.items()} for r in records], indent=1, allow_nan=False) + "\n"
    write_whole(paths["json"], lambda tmp: tmp.write_text(text))
    save_figure(benchmark_figure(results), paths["figure"])
    save_figure(roc_figure(results), paths["roc"])
    return paths

