"""A fault-detection benchmark on the plant: fixed protocols, any detector.

    import plantsim.benchmark as bm
    result = bm.run("small", "pca-q", cache="bench-data")     # or a detector object
    bm.write([result], "out")        # out/results.csv, results.json, results.png

A protocol (PROTOCOLS, by name and version) fixes everything a comparison
depends on: the runs (hours, sampling, the fault onset, the faults), the
seeds of the fault-free training runs, of the fault-free calibration runs
and of the test runs (three disjoint sets), the columns a detector sees
(listed: the measurements and the valve commands that move; row 0, the
start, which carries no measurement noise, is left out), the false-alarm
rate the alarm threshold is set for and the persistence rule.

The data are made by the library's dataset runner (all cores, or a Dask
client) into three folders under the cache, train/, calibration/ and test/,
and reused when a folder already holds the same dataset (same runs, same
build of the model): the runner's dataset identity decides.

A detector is an object with fit(X) and score_samples(X) (or
decision_function(X)), higher = more anomalous; scikit-learn's outlier
detectors (IsolationForest, OneClassSVM, ...), whose scores are higher for
normal rows, are negated, and an attribute higher_is_anomalous = False
says the same of any other. fit gets the training rows stacked (and, if
its fit takes a keyword `groups`, the run of each row); score_samples gets
the rows of one run at a time, in time order. The benchmark, not the
detector, sets the alarm threshold: the 1 - alarm_rate quantile of the
scores on the calibration runs ("higher" method); a row alarms when its
score is above it.

Metrics, from the per-row label of the run files (label != 0: the fault is
active in that row's evaluation; the first sample after the onset time
still has the flag off and is fault-free):
- detection rate: alarms over the faulty rows of the fault's test runs;
- false-alarm rate: alarms over the rows of the fault-free test runs, with
  a 95 % t-interval of the mean over those runs;
- detection delay: from the onset to the row at which `persistence`
  consecutive faulty rows have alarmed; median, quartiles over the runs
  that detected, and the number of runs that never did;
- over faults: the mean detection rate, the delays of all runs pooled, the
  runs never detected.
"""
from __future__ import annotations

import hashlib
import inspect
import json
import os
from dataclasses import asdict, dataclass, field
from pathlib import Path
from typing import Optional

import numpy as np
import pandas as pd

from . import names

PARTS = ("train", "calibration", "test")


def _detector_columns():
    """The measurements and every valve command but the two the controller never moves."""
    held = {"mv_5", "mv_12"}  # constant in closed loop: nothing to learn, a zero variance
    return tuple([f"meas_{k}" for k in range(1, len(names.MEASUREMENTS) + 1)]
                 + [f"mv_{k}" for k in range(1, len(names.VALVES) + 1) if f"mv_{k}" not in held])


@dataclass(frozen=True)
class Protocol:
    name: str
    version: int                  # changes whenever anything below changes
    hours: float                  # h, length of every run
    sample_s: int                 # s between rows
    onset_h: float                # h, when the fault of a test run switches on
    faults: tuple                 # disturbance flags of the faulty test runs
    train_seeds: tuple            # fault-free runs the detector is fit on
    calibration_seeds: tuple      # fault-free runs the threshold is set on
    test_seeds: tuple             # a fault-free run and a run of every fault per seed
    alarm_rate: float = 0.01      # false-alarm rate the threshold is set for
    persistence: int = 3          # consecutive alarms that make a detection
    skip_rows: int = 1            # rows left out at the start of each run (row 0: no noise)
    record: tuple = ("meas", "mv", "labels")
    columns: tuple = field(default_factory=_detector_columns)  # what a detector sees

    def __post_init__(self):
        sets = [set(self.train_seeds), set(self.calibration_seeds), set(self.test_seeds)]
        if any(a & b for i, a in enumerate(sets) for b in sets[i + 1:]):
            raise ValueError(f"protocol {self.name}: training, calibration and test seeds must be disjoint")

    def grid(self, part: str) -> str:
        """The grid file (TOML text) of one part: train, calibration or test."""
        seeds = {"train": self.train_seeds, "calibration": self.calibration_seeds,
                 "test": self.test_seeds}[part]
        faults = (0, *self.faults) if part == "test" else (0,)
        return "\n".join([
            'format = "hdf5"',
            "[base]",
            f"hours = {self.hours!r}",
            f"sample_s = {self.sample_s}",
            "record = [" + ", ".join(f'"{g}"' for g in self.record) + "]",
            "[axes]",
            f"faults = {list(faults)}",
            f"onsets_h = [{self.onset_h!r}]",
            f"seeds = {list(seeds)}",
            ""])


PROTOCOLS = {
    # For first use and tests: about a minute on two cores with any baseline.
    "small": Protocol("small", 1, hours=24.0, sample_s=180, onset_h=8.0, faults=tuple(range(1, 21)),
                      train_seeds=tuple(range(1001, 1005)), calibration_seeds=tuple(range(2001, 2005)),
                      test_seeds=tuple(range(3001, 3004))),
    # For papers: thirty test runs per fault, twenty training and twenty calibration runs.
    "large": Protocol("large", 1, hours=48.0, sample_s=180, onset_h=8.0, faults=tuple(range(1, 21)),
                      train_seeds=tuple(range(10001, 10021)), calibration_seeds=tuple(range(20001, 20021)),
                      test_seeds=tuple(range(30001, 30031))),
}


def protocol(name_or_protocol) -> Protocol:
    if isinstance(name_or_protocol, Protocol):
        return name_or_protocol
    if name_or_protocol not in PROTOCOLS:
        raise ValueError(f"unknown protocol {name_or_protocol!r}; known: {', '.join(PROTOCOLS)}")
    return PROTOCOLS[name_or_protocol]


def default_cache() -> Path:
    return Path(os.environ.get("PLANTSIM_BENCHMARK_CACHE",
                               Path.home() / ".cache" / "plantsim" / "benchmark"))


def make_data(proto, cache=None, jobs: Optional[int] = None, client=None, force: bool = False) -> dict:
    """The protocol's three dataset folders, made or reused: {part: folder}.

    A folder that holds another dataset (made by another build of the
    model) is replaced only with force. The runner locks and checks each
    folder, so the cache must be writable even when it holds every run:
    OSError when it is not.
    """
    from .runs import dataset
    proto = protocol(proto)
    root = Path(cache if cache is not None else default_cache()) / f"{proto.name}-v{proto.version}"
    folders = {}
    for part in PARTS:
        folders[part] = root / part
        try:
            dataset(proto.grid(part), folders[part], jobs=jobs, client=client, force=force)
        except RuntimeError as error:  # the runner's file errors: a read-only cache, a full disk
            raise OSError(f"the cache {root} cannot hold the {part} data: {error}; "
                          "give a cache folder that can be written") from None
    return folders


def identity(folder) -> str:
    """SHA-256 of a dataset folder's identity (dataset.txt)."""
    return hashlib.sha256((Path(folder) / "dataset.txt").read_bytes()).hexdigest()


def load(proto, cache=None, jobs: Optional[int] = None, client=None, force: bool = False) -> dict:
    """The protocol's data: {part: load_dataset frame}, and "identity": {part: SHA-256}."""
    from .runs import load_dataset
    folders = make_data(proto, cache, jobs, client, force)
    data = {part: load_dataset(folder) for part, folder in folders.items()}
    data["identity"] = {part: identity(folder) for part, folder in folders.items()}
    return data


def _kept_rows(frame: pd.DataFrame, skip: int) -> pd.DataFrame:
    return frame[frame.groupby(level="run").cumcount().to_numpy() >= skip]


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


def detection_index(alarms, faulty, persistence: int) -> Optional[int]:
    """The first row at which `persistence` consecutive faulty rows have alarmed; None if none."""
    hit = (np.asarray(alarms) & np.asarray(faulty)).astype(np.int64)
    run = np.convolve(hit, np.ones(persistence, dtype=np.int64), mode="full")[:len(hit)]
    found = np.flatnonzero(run >= persistence)
    return int(found[0]) if len(found) else None


def _interval(rates):
    """Mean of per-run rates and its 95 % t-interval (clipped to 0..1)."""
    rates = np.asarray(rates, dtype=float)
    mean = float(rates.mean())
    if len(rates) < 2:
        return mean, float("nan"), float("nan")
    from scipy.stats import t
    half = float(t.ppf(0.975, len(rates) - 1) * rates.std(ddof=1) / np.sqrt(len(rates)))
    return mean, max(0.0, mean - half), min(1.0, mean + half)


def _delays(delays):
    d = np.asarray([x for x in delays if x is not None], dtype=float)
    if not len(d):
        return {"delay_median_h": float("nan"), "delay_q1_h": float("nan"), "delay_q3_h": float("nan")}
    q1, median, q3 = np.quantile(d, [0.25, 0.5, 0.75])
    return {"delay_median_h": float(median), "delay_q1_h": float(q1), "delay_q3_h": float(q3)}


def _false_alarms(runs) -> dict:
    """The fault-free test runs [(onset, time, faulty, alarms)]: the pooled
    false-alarm rate and the 95 % interval of the mean over runs."""
    alarms = np.concatenate([a for *_, a in runs])
    _, low, high = _interval([a.mean() for *_, a in runs])
    return {"rows": len(alarms), "detection_rate": float("nan"), "false_alarm_rate": float(alarms.mean()),
            "false_alarm_low": low, "false_alarm_high": high, "never_detected": 0, **_delays([])}


def _detections(runs, persistence: int):
    """One fault's test runs [(onset, time, faulty, alarms)]: its measures and the delays (None: never)."""
    faulty_rows = sum(int(f.sum()) for _, _, f, _ in runs)
    hits = sum(int((a & f).sum()) for _, _, f, a in runs)
    delays = []
    for onset, time, f, a in runs:
        i = detection_index(a, f, persistence)
        delays.append(None if i is None else float(time[i] - onset))
    none = float("nan")
    return {"rows": faulty_rows, "detection_rate": hits / faulty_rows if faulty_rows else none,
            "false_alarm_rate": none, "false_alarm_low": none, "false_alarm_high": none,
            "never_detected": delays.count(None), **_delays(delays)}, delays


def _summary(table: pd.DataFrame, delays) -> dict:
    """Over the faults: the mean detection rate, the delays of every faulty run pooled."""
    faulty, normal = table[table["fault"] != "0"], table[table["fault"] == "0"]
    alarms = {k: float(normal[k].iloc[0]) if len(normal) else float("nan")
              for k in ("false_alarm_rate", "false_alarm_low", "false_alarm_high")}
    return {"fault": "all", "disturbance": "mean over faults", "runs": int(faulty["runs"].sum()),
            "rows": int(faulty["rows"].sum()), "detection_rate": float(faulty["detection_rate"].mean()),
            **alarms, "never_detected": int(faulty["never_detected"].sum()), **_delays(delays)}


COLUMNS = ["fault", "disturbance", "runs", "rows", "detection_rate", "false_alarm_rate",
           "false_alarm_low", "false_alarm_high", "delay_median_h", "delay_q1_h", "delay_q3_h",
           "never_detected"]


def evaluate(detector, data: dict, proto, alarm_rate: Optional[float] = None,
             persistence: Optional[int] = None) -> dict:
    """Fits the detector on data["train"], sets its threshold on
    data["calibration"] and measures it on data["test"] (load_dataset
    frames with the labels group). Returns the result: "table" (a
    DataFrame, one row per fault, the fault-free runs first and the summary
    over faults last), "threshold" and the settings."""
    proto = protocol(proto)
    alarm_rate = proto.alarm_rate if alarm_rate is None else float(alarm_rate)
    persistence = proto.persistence if persistence is None else int(persistence)
    if not 0 < alarm_rate < 1:
        raise ValueError(f"alarm_rate {alarm_rate!r}: expected a rate between 0 and 1")
    if persistence < 1:
        raise ValueError(f"persistence {persistence!r}: expected at least 1 alarm")
    columns = list(proto.columns)
    parts = {p: _kept_rows(data[p], proto.skip_rows) for p in PARTS}
    _check_columns(parts, columns)
    if "label" not in parts["test"].columns:
        raise ValueError("the test data have no per-row label: record the labels group")

    score = _scorer(detector)
    _fit(detector, parts["train"], columns)
    calibration = np.concatenate([r[-1] for r in _per_run(parts["calibration"], columns, score)])
    threshold = threshold_of(calibration, alarm_rate)

    by_fault = {}
    for run, fault, onset, time, label, s in _per_run(parts["test"], columns, score):
        by_fault.setdefault(fault, []).append((onset, time, label != 0, s > threshold))
    rows, delays = [], []
    for fault in sorted(by_fault):
        row = {"fault": str(fault), "disturbance": names.disturbance(fault).key if fault else "none",
               "runs": len(by_fault[fault])}
        if fault == 0:
            row.update(_false_alarms(by_fault[fault]))
        else:
            measured, fault_delays = _detections(by_fault[fault], persistence)
            row.update(measured)
            delays += fault_delays
        rows.append(row)
    table = pd.DataFrame(rows, columns=COLUMNS)
    table = pd.concat([table, pd.DataFrame([_summary(table, delays)])], ignore_index=True)[COLUMNS]
    return {"protocol": proto.name, "protocol_version": proto.version, "alarm_rate": alarm_rate,
            "persistence": persistence, "threshold": threshold, "columns": columns, "table": table}


def detector_named(given):
    """A baseline by name (detectors.BASELINES) or MODULE:CLASS made with no arguments;
    returns (name, detector). An object is returned as it is."""
    from .detectors import BASELINES
    if not isinstance(given, str):
        return type(given).__name__, given
    if given in BASELINES:
        return given, BASELINES[given]()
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
    proto = protocol(proto)
    data = data if data is not None else load(proto, cache, jobs, client)
    name, made = detector_named(detector)
    result = evaluate(made, data, proto, alarm_rate, persistence)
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
    return {k: list(v) if isinstance(v, tuple) else v for k, v in s.items()}


def _plain(x):
    """JSON values: NaN as null."""
    if isinstance(x, float) and x != x:
        return None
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
                                        dataset=dataset_digest(r["dataset_identity"]))[["detector", *COLUMNS, *RECORD]]
                      for r in results], ignore_index=True)


def dataset_digest(identity: dict) -> str:
    """One SHA-256 over the identities of the parts, in their order."""
    return hashlib.sha256("".join(f"{p} {identity[p]}\n" for p in PARTS).encode()).hexdigest()


def write(results, out) -> dict:
    """results.csv, results.json and results.png in the folder out, each
    written whole under a temporary name; returns their paths."""
    from .files import write_whole
    from .plots import benchmark_figure, save_figure
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    paths = {"csv": out / "results.csv", "json": out / "results.json", "figure": out / "results.png"}
    write_whole(paths["csv"], lambda tmp: tmp.write_text(tables(results).to_csv(index=False)))
    records = [{k: v for k, v in r.items() if k != "table"}
               | {"table": [{k: _plain(v) for k, v in row.items()} for row in r["table"].to_dict("records")]}
               for r in results]
    text = json.dumps([{k: _plain(v) for k, v in r.items()} for r in records], indent=1, allow_nan=False) + "\n"
    write_whole(paths["json"], lambda tmp: tmp.write_text(text))
    save_figure(benchmark_figure(results), paths["figure"])
    return paths

