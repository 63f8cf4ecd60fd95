"""The classification protocol: which disturbance is active, row by row.

    import plantsim.classify as cl
    result = cl.run("small-classification", "lda", cache="bench-data")
    cl.write(result, "out")      # out/classes.csv, classes.json, confusion.png

A classification protocol (plantsim.benchmark.PROTOCOLS, task
"classification") has labelled training runs: a fault-free run and a run
of every fault per training seed, as the test runs. A classifier is an
object with fit(X, y) and predict(X) (scikit-learn's); it is fit on the
rows of the training runs with their per-row labels (0: no fault active,
so the rows before a fault's onset are class 0) and predicts the rows of
the test runs. Measured: each class's accuracy (the share of its rows
predicted as it), the accuracy over all rows and the confusion matrix
(counts, true class by row, predicted by column).
"""
from __future__ import annotations

import json
from pathlib import Path
from typing import Optional

import numpy as np
import pandas as pd

from . import benchmark, names


def _lda():
    from sklearn.discriminant_analysis import LinearDiscriminantAnalysis
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler
    return make_pipeline(StandardScaler(), LinearDiscriminantAnalysis())


def _forest():
    from sklearn.ensemble import RandomForestClassifier
    return RandomForestClassifier(n_estimators=100, random_state=0, n_jobs=1)


# The baseline classifiers by the names the command takes.
CLASSIFIERS = {"lda": _lda, "forest": _forest}


def classifier_named(given):
    """A baseline by name (CLASSIFIERS) or MODULE:CLASS made with no arguments;
    returns (name, classifier). An object is returned as it is."""
    if not isinstance(given, str):
        made = given
        name = type(given).__name__
    elif given in CLASSIFIERS:
        return given, CLASSIFIERS[given]()
    elif ":" not in given:
        raise ValueError(f"classifier {given!r}: expected a baseline ({', '.join(CLASSIFIERS)}) or MODULE:CLASS")
    else:
        import importlib
        module, _, attr = given.partition(":")
        try:
            made = getattr(importlib.import_module(module), attr)()
        except (ImportError, AttributeError) as error:
            raise ValueError(f"classifier {given!r}: cannot import it ({error})") from None
        name = given
    if not callable(getattr(made, "fit", None)) or not callable(getattr(made, "predict", None)):
        raise TypeError(f"classifier {name}: expected fit(X, y) and predict(X)")
    return name, made


def evaluate(classifier, data: dict, proto) -> dict:
    """Fits the classifier on data["train"]'s rows and labels, predicts
    data["test"]'s; returns "table" (per class: rows, accuracy; then "all":
    the mean per-class accuracy), "accuracy" (over all test rows),
    "classes" and "confusion" (counts, rows true, columns predicted)."""
    from sklearn.metrics import confusion_matrix
    proto = benchmark.protocol(proto)
    if proto.task != "classification":
        raise ValueError(f"protocol {proto.name} is a detection protocol; a classifier needs one with "
                         "labelled training runs (task 'classification')")
    columns = list(proto.columns)
    parts = {p: benchmark._kept_rows(data[p], proto.skip_rows) for p in ("train", "test")}
    benchmark._check_columns(parts, columns)
    for part, frame in parts.items():
        if "label" not in frame.columns:
            raise ValueError(f"the {part} data have no per-row label: record the labels group")
    X, y = (parts["train"][columns].to_numpy(dtype=float), parts["train"]["label"].to_numpy().astype(np.int64))
    classifier.fit(X, y)
    truth = parts["test"]["label"].to_numpy().astype(np.int64)
    predicted = np.asarray(classifier.predict(parts["test"][columns].to_numpy(dtype=float))).reshape(-1)
    if predicted.shape != truth.shape:
        raise ValueError(f"classifier {type(classifier).__name__}: expected {len(truth)} predictions, "
                         f"got shape {predicted.shape}")
    classes = [0, *proto.faults]
    confusion = confusion_matrix(truth, predicted.astype(np.int64), labels=classes)
    rows = confusion.sum(axis=1)
    accuracy = np.where(rows > 0, np.diag(confusion) / np.maximum(rows, 1), np.nan)
    table = pd.DataFrame({"class": [str(c) for c in classes],
                          "disturbance": [names.disturbance(c).key if c else "none" for c in classes],
                          "rows": rows, "accuracy": accuracy})
    table = pd.concat([table, pd.DataFrame([{"class": "all", "disturbance": "mean over classes",
                                             "rows": int(rows.sum()), "accuracy": float(np.nanmean(accuracy))}])],
                      ignore_index=True)
    return {"protocol": proto.name, "protocol_version": proto.version, "columns": columns, "table": table,
            "accuracy": float(np.mean(predicted == truth)), "classes": classes,
            "confusion": confusion.tolist()}


def run(proto, classifier, cache=None, jobs: Optional[int] = None, client=None, data=None) -> dict:
    """One classifier on one classification protocol: the data made or reused,
    the classifier evaluated; the result records what makes it comparable."""
    proto = benchmark.protocol(proto)
    name, made = classifier_named(classifier)
    if proto.task != "classification":  # before the data are made
        raise ValueError(f"protocol {proto.name} is a detection protocol; a classifier needs one with "
                         "labelled training runs (task 'classification')")
    data = data if data is not None else benchmark.load(proto, cache, jobs, client)
    return {"classifier": name, **evaluate(made, data, proto), "package_version": benchmark.package_version(),
            "dataset_identity": data["identity"], "protocol_settings": benchmark._settings(proto)}


def write(result, out) -> dict:
    """classes.csv (the table), classes.json (the whole result, the confusion
    matrix included) and confusion.png in the folder out; returns their paths."""
    from .benchmark_plots import confusion_figure
    from .files import write_whole
    from .plots import save_figure
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    paths = {"csv": out / "classes.csv", "json": out / "classes.json", "figure": out / "confusion.png"}
    table = result["table"].assign(classifier=result["classifier"], protocol=result["protocol"],
                                   protocol_version=result["protocol_version"],
                                   package_version=result["package_version"],
                                   dataset=benchmark.dataset_digest(result["dataset_identity"]))
    write_whole(paths["csv"], lambda tmp: tmp.write_text(table.to_csv(index=False)))
    record = {k: v for k, v in result.items() if k != "table"} | {"table": result["table"].to_dict("records")}
    text = json.dumps(benchmark._plain(record), indent=1, allow_nan=False) + "\n"
    write_whole(paths["json"], lambda tmp: tmp.write_text(text))
    save_figure(confusion_figure(result), paths["figure"])
    return paths
