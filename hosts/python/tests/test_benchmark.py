"""The fault-detection benchmark: thresholds from calibration runs only,
labels row for row, no constant column or row 0 reaching a detector, a
detector that alarms everywhere shown as such, and the same table whatever
makes the data."""
import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

from plantsim import benchmark as bm

STEP_H = 1 / 60
ONSET_ROW = 30   # the row at the onset time: its flag is still off


def tiny_protocol(**kw):
    settings = dict(hours=1.0, sample_s=60, onset_h=0.5, faults=(1,), train_seeds=(1, 2),
                    calibration_seeds=(3, 4), test_seeds=(5, 6), columns=("x1", "x2"), persistence=2)
    return bm.Protocol("tiny", 1, **{**settings, **kw})


def runs_frame(runs):
    """runs: [(run, fault, x (rows x 2))]. Times drift above whole samples as
    the plant's do (the row at 0.5 h is at 0.5000002 h), and a fault's label
    turns on one row after the onset time, as the flags do."""
    frames = []
    for run, fault, x in runs:
        k = np.arange(len(x))
        frames.append(pd.DataFrame({
            "run": run, "time_h": k * STEP_H + np.where(k > 0, 2e-7, 0.0), "x1": x[:, 0], "x2": x[:, 1],
            "label": np.where((k > ONSET_ROW) & (fault > 0), fault, 0), "fault": fault,
            "onset_h": 0.5 if fault else np.nan}))
    return pd.concat(frames, ignore_index=True).set_index(["run", "time_h"])


def tiny_data(test_normal=lambda rng, n: rng.normal(size=(n, 2)), shift=10.0, constant=False):
    rng = np.random.default_rng(7)
    normal = lambda: rng.normal(size=(61, 2))
    train = [(r, 0, normal()) for r in (1, 2)]
    if constant:
        train = [(r, 0, np.column_stack([x[:, 0], np.full(61, 3.0)])) for r, _, x in train]
    faulty = []
    for r in (3, 4):
        x = normal()
        x[ONSET_ROW + 1:, 0] += shift    # plain to see from the first faulty row on
        faulty.append((r, 1, x))
    return {"train": runs_frame(train), "calibration": runs_frame([(r, 0, normal()) for r in (5, 6)]),
            "test": runs_frame([(1, 0, test_normal(rng, 61)), (2, 0, test_normal(rng, 61))] + faulty)}


class FirstColumn:
    """Scores a row by its first column; remembers what it was fit on."""

    def fit(self, X):
        self.fit_rows = np.array(X)
        return self

    def score_samples(self, X):
        return np.asarray(X)[:, 0]


class RisingScore:
    """A broken detector: every call scores higher than the last, so the test
    runs (scored after the calibration runs) alarm everywhere."""

    def fit(self, X):
        self.calls = 0
        return self

    def score_samples(self, X):
        self.calls += 1
        return np.full(len(X), float(self.calls))


class ShapedScores(FirstColumn):
    """A broken detector: the right scores in another shape."""

    def __init__(self, shape):
        self.shape = shape

    def score_samples(self, X):
        return np.asarray(X)[:, 0].reshape(self.shape)


def rows_of(table, fault):
    return table.set_index("fault").loc[str(fault)]


def elliptic_envelope():
    from sklearn.covariance import EllipticEnvelope
    return EllipticEnvelope(random_state=0)  # scikit-learn's sense: higher = more normal


@pytest.mark.parametrize("make", [FirstColumn, elliptic_envelope], ids=["score_samples", "sklearn_outlier"])
def test_faulty_rows_are_the_labelled_rows_not_the_rows_after_the_onset_time(make):
    result = bm.evaluate(make(), tiny_data(), tiny_protocol())
    fault = rows_of(result["table"], 1)
    # The row at 0.5000002 h is after the onset time but fault-free: counting it
    # as faulty would give 60/62.
    assert fault["detection_rate"] == 1.0
    assert fault["rows"] == 2 * (60 - ONSET_ROW)
    # Detected at the second alarm in a row: the second faulty row.
    assert fault["delay_median_h"] == pytest.approx((ONSET_ROW + 2) * STEP_H + 2e-7 - 0.5, abs=1e-12)
    assert fault["never_detected"] == 0


def test_threshold_comes_from_the_calibration_runs_only():
    shifted = lambda rng, n: rng.normal(size=(n, 2)) + [2.0, 0.0]   # test's normal runs run high
    data, proto = tiny_data(test_normal=shifted), tiny_protocol()
    detector = FirstColumn()
    result = bm.evaluate(detector, data, proto)
    calibration = data["calibration"][data["calibration"].groupby(level="run").cumcount() >= 1]
    assert result["threshold"] == bm.threshold_of(calibration["x1"], proto.alarm_rate)
    # Set on the test runs it would give 1 %; the shift shows instead.
    assert rows_of(result["table"], 0)["false_alarm_rate"] > 0.5
    assert len(detector.fit_rows) == 2 * 60                    # the training runs without row 0
    assert not np.isin(detector.fit_rows[:, 0], calibration["x1"]).any()


def test_a_detector_that_alarms_everywhere_shows_as_such():
    table = bm.evaluate(RisingScore(), tiny_data(), tiny_protocol())["table"]
    for fault in ("0", "all"):
        assert rows_of(table, fault)["false_alarm_rate"] == 1.0
        assert rows_of(table, fault)["false_alarm_high"] == 1.0
    assert rows_of(table, 1)["detection_rate"] == 1.0


@pytest.mark.parametrize("data, detector, error, words", [
    (tiny_data(constant=True), FirstColumn(), ValueError, "constant columns would reach the detector: ['x2']"),
    ({p: f.drop(columns="label") for p, f in tiny_data().items()}, FirstColumn(), ValueError, "labels group"),
    (tiny_data(), object(), TypeError, "neither score_samples nor decision_function"),
    (tiny_data(), ShapedScores((30, 2)), ValueError, "expected 60 finite scores, got shape (30, 2)"),
    (tiny_data(), ShapedScores((60, 1)), ValueError, "expected 60 finite scores, got shape (60, 1)"),
    (tiny_data(), ShapedScores((1, 60)), ValueError, "expected 60 finite scores, got shape (1, 60)"),
])
def test_bad_data_and_detectors_are_refused(data, detector, error, words):
    with pytest.raises(error) as caught:
        bm.evaluate(detector, data, tiny_protocol())
    assert words in str(caught.value)


def test_bad_protocols_and_settings_are_refused():
    with pytest.raises(ValueError, match="disjoint"):
        tiny_protocol(test_seeds=(4, 5))
    with pytest.raises(ValueError, match="known: small, large"):
        bm.protocol("medium")
    for kw, words in (({"alarm_rate": 0.0}, "between 0 and 1"), ({"persistence": 0}, "at least 1")):
        with pytest.raises(ValueError, match=words):
            bm.evaluate(FirstColumn(), tiny_data(), tiny_protocol(), **kw)


def test_small_protocol_data_reach_the_detector_as_listed(small_benchmark):
    _, data = small_benchmark
    proto = bm.protocol("small")
    spy = FirstColumn()
    bm.evaluate(spy, data, proto)
    rows = len(data["train"]) - len(proto.train_seeds)      # row 0 of every run left out
    assert spy.fit_rows.shape == (rows, len(proto.columns))
    assert (spy.fit_rows.std(axis=0) > 0).all()
    assert not {"mv_5", "mv_12"} & set(proto.columns)
    # Every faulty test run: the first row after the onset time is still
    # fault-free, the next one is labelled with the run's fault.
    test = data["test"]
    for run, rows in test[test["fault"] > 0].groupby(level="run"):
        time, label = rows.index.get_level_values("time_h").to_numpy(), rows["label"].to_numpy()
        after = np.flatnonzero(time > proto.onset_h)[0]
        assert label[after] == 0 and (label[after + 1:] == rows["fault"].iloc[0]).all(), run
        assert (label[:after + 1] == 0).all()


def test_benchmark_command_writes_the_same_table_whatever_makes_the_data(tmp_path, small_benchmark):
    cache, _ = small_benchmark
    baselines = ["pca-t2", "pca-q", "dpca-t2", "dpca-q", "iforest"]
    outs = []
    for name, extra in (("all_cores", ["--cache", str(cache)]),
                        ("one_job", ["--cache", str(tmp_path / "cache1"), "--jobs", "1"])):
        out = tmp_path / name
        args = [sys.executable, "-m", "plantsim", "benchmark", "--protocol", "small", "--out", str(out), *extra]
        done = subprocess.run(args + [a for b in baselines for a in ("--detector", b)],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        outs.append(out)
    for f in ("results.csv", "results.json"):
        assert (outs[0] / f).read_bytes() == (outs[1] / f).read_bytes(), f
    table = pd.read_csv(outs[0] / "results.csv")
    assert table["detector"].unique().tolist() == baselines
    summary = table[table["fault"] == "all"].set_index("detector")
    assert (summary["false_alarm_rate"] < 0.05).all() and (summary["detection_rate"] > 0.25).all()
    record = json.loads((outs[0] / "results.json").read_text())[0]
    assert record["protocol"] == "small" and record["protocol_version"] == 1 and record["package_version"]
    assert set(record["dataset_identity"]) == {"train", "calibration", "test"}
    assert (table["dataset"] == bm.dataset_digest(record["dataset_identity"])).all()
    assert (table["protocol"] == "small").all() and (table["package_version"] == record["package_version"]).all()
    assert (outs[0] / "results.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("args, words", [
    (["--protocol", "medium", "--detector", "pca-q"], "unknown protocol 'medium'"),
    (["--detector", "no_such_module:Detector"], "cannot import it"),
    (["--detector", "pca"], "expected a baseline"),
])
def test_benchmark_command_refuses_bad_arguments(tmp_path, args, words):
    done = subprocess.run([sys.executable, "-m", "plantsim", "benchmark", "--out", str(tmp_path / "o"),
                           "--cache", str(tmp_path / "c"), *args], capture_output=True, text=True)
    assert done.returncode == 2 and words in done.stderr
    assert not (tmp_path / "c").exists() and not (tmp_path / "o").exists()


def benchmark_command(out, *args, read_only=None):
    """`python3 -m plantsim benchmark` with pca-q; read_only: a folder made
    read-only for it alone (a read-only bind mount where the test runs as
    root, else its write permissions taken away)."""
    argv = [sys.executable, "-m", "plantsim", "benchmark", "--detector", "pca-q", "--out", str(out), *args]
    if read_only is None:
        return subprocess.run(argv, capture_output=True, text=True)
    if os.geteuid() == 0:
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            pytest.skip("no mount namespace for a read-only folder")
        script = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" && exec "$@"'
        return subprocess.run(["unshare", "-m", "sh", "-c", script, str(read_only), *argv],
                              capture_output=True, text=True)
    modes = {p: p.stat().st_mode for p in [read_only, *read_only.rglob("*")] if p.is_dir()}
    try:
        for p, mode in modes.items():
            p.chmod(mode & ~0o222)
        return subprocess.run(argv, capture_output=True, text=True)
    finally:
        for p, mode in modes.items():
            p.chmod(mode)


def test_benchmark_command_refuses_a_cache_it_cannot_write_with_a_clear_message(tmp_path, small_benchmark):
    cache, _ = small_benchmark
    empty = tmp_path / "empty"
    empty.mkdir()
    # A cache that holds every run, and one whose data are still to make.
    for read_only, given in ((cache, cache), (empty, empty / "cache")):
        done = benchmark_command(tmp_path / "out", "--cache", str(given), read_only=read_only)
        assert done.returncode == 2, done.stderr
        assert done.stderr.startswith(f"python3 -m plantsim benchmark: the cache {given}"), done.stderr
        assert "Read-only file system" in done.stderr or "Permission denied" in done.stderr, done.stderr
        assert "give a cache folder that can be written" in done.stderr and "Traceback" not in done.stderr
        assert not (tmp_path / "out").exists()


def test_benchmark_command_replaces_another_builds_data_only_with_force(tmp_path, small_benchmark):
    cache, _ = small_benchmark
    copy = tmp_path / "cache"
    shutil.copytree(cache, copy)
    identity = copy / "small-v1" / "train" / "dataset.txt"
    identity.write_text(identity.read_text() + "another build\n")
    done = benchmark_command(tmp_path / "out", "--cache", str(copy))
    assert done.returncode == 2 and "add --force to replace it" in done.stderr, done.stderr
    assert "another build" in identity.read_text()
    done = benchmark_command(tmp_path / "out", "--cache", str(copy), "--force")
    assert done.returncode == 0, done.stderr
    assert identity.read_bytes() == (cache / "small-v1" / "train" / "dataset.txt").read_bytes()
