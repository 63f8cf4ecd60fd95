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

from plantsim import _plantsim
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
    (["--detector", "pca-q", "--controller", "separator_temp.gian=x1"], "unknown controller parameter 'gian'"),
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


# --- limits, rules and measures on made-up data ---------------------------------------------------

from plantsim import limits  # noqa: E402
from plantsim.metrics import detection_index, delay_text  # noqa: E402


def test_t2_limit_holds_its_alarm_rate_for_a_new_row():
    """T² of a new row against the mean and covariance of n rows (p dims):
    few rows, where every wrong degree of freedom (F(p, n), F(p, n-p-1), the
    training rows' form, chi-squared) moves the rate well off 5 %."""
    rng = np.random.default_rng(1)
    sims, n, p = 100_000, 6, 2
    train = rng.standard_normal((sims, n, p))
    new = rng.standard_normal((sims, p))
    d = new - train.mean(axis=1)
    cov = np.einsum("sni,snj->sij", train - train.mean(axis=1, keepdims=True),
                    train - train.mean(axis=1, keepdims=True)) / (n - 1)
    t2 = np.einsum("si,si->s", d, np.linalg.solve(cov, d[..., None])[..., 0])
    rate = np.mean(t2 > limits.t2_limit(p, n, 0.05, "theoretical"))
    assert rate == pytest.approx(0.05, abs=0.004)
    # chi-squared is the limit for many rows: with six it alarms far too often.
    assert np.mean(t2 > limits.t2_limit(p, n, 0.05, "chi2")) > 0.2


@pytest.mark.parametrize("rule", ["theoretical", "chi2"])
def test_q_limit_holds_its_alarm_rate(rule):
    """Q of rows with known residual eigenvalues is a weighted sum of
    chi-squared(1) terms; on a residual spectrum of many comparable
    eigenvalues, as PCA leaves, both approximations keep 1 % to within a
    sixth (one eigenvalue left out doubles the rate)."""
    lam = np.linspace(1.0, 0.2, 20)
    q = (np.random.default_rng(2).standard_normal((400_000, len(lam))) ** 2) @ lam
    assert np.mean(q > limits.q_limit(lam, 0.01, rule)) == pytest.approx(0.01, rel=0.15)


def test_pca_limits_count_the_rows_and_components_they_were_fit_on():
    from plantsim.detectors import DynamicPcaT2, PcaQ, PcaT2
    rng = np.random.default_rng(3)
    X = rng.standard_normal((40, 6)) @ rng.standard_normal((6, 6))
    t2 = PcaT2(variance=0.8).fit(X)
    a = t2.pca_.n_components_
    assert 0 < a < 6
    assert t2.limit(0.01, "theoretical") == limits.t2_limit(a, 40, 0.01, "theoretical")
    q = PcaQ(variance=0.8).fit(X)
    assert q.limit(0.01, "theoretical") == limits.q_limit(q.eigenvalues_[a:], 0.01, "theoretical")
    assert q.eigenvalues_[:a] == pytest.approx(q.pca_.explained_variance_)
    dynamic = DynamicPcaT2(variance=0.8, lags=2).fit(X, groups=np.repeat([1, 2], 20))
    assert dynamic.rows_ == 40 and dynamic.limit(0.01, "chi2") == limits.t2_limit(
        dynamic.pca_.n_components_, 40, 0.01, "chi2")


def test_parallel_analysis_keeps_the_factors_that_stand_above_chance():
    rng = np.random.default_rng(4)
    factors = rng.standard_normal((500, 3))   # each moves four of the twelve columns
    X = np.repeat(factors, 4, axis=1) + rng.standard_normal((500, 12))
    z = (X - X.mean(axis=0)) / X.std(axis=0)
    assert limits.parallel_analysis(z) == 3
    from plantsim.detectors import PcaT2
    assert PcaT2(components="parallel").fit(X).pca_.n_components_ == 3


@pytest.mark.parametrize("alarms, persistence, expected", [
    ("0110111", 1, 1), ("0110111", 2, 2), ("0110111", 3, 6), ("0110111", 4, None),
    ("111", 3, 2), ("11", 3, None), ("", 1, None),
])
def test_a_detection_is_the_row_of_the_kth_alarm_in_a_row(alarms, persistence, expected):
    a = np.array([c == "1" for c in alarms], dtype=bool)
    assert detection_index(a, np.ones(len(a), dtype=bool), persistence) == expected


def test_the_run_level_false_detection_rate_counts_fault_free_runs_not_rows():
    """Fault-free run 1 alarms on six rows in a row after the onset time, run
    2 on four rows before it only: one run of two detected (per row it
    would be 6/60), and the onset-time row itself does not count."""
    rng = np.random.default_rng(7)

    def normal_runs(_, n):
        x = rng.normal(size=(n, 2)) * 0.01
        return x
    data = tiny_data(test_normal=normal_runs)
    test = data["test"].copy()
    x1 = test["x1"].to_numpy()
    rows = test.groupby(level="run").cumcount().to_numpy()
    runs = test.index.get_level_values("run").to_numpy()
    x1[(runs == 1) & (rows >= ONSET_ROW + 1) & (rows < ONSET_ROW + 7)] = 50.0
    x1[(runs == 2) & (rows >= 10) & (rows < 14)] = 50.0
    test["x1"] = x1
    data["test"] = test
    table = bm.evaluate(FirstColumn(), data, tiny_protocol(persistence=6))["table"]
    assert (table["false_detection_rate"] == 0.5).all()
    # Six alarms from the onset-time row on are five on the rows a fault would label.
    x1[(runs == 1)] = 0.0
    x1[(runs == 1) & (rows >= ONSET_ROW) & (rows < ONSET_ROW + 6)] = 50.0
    test["x1"] = x1
    table = bm.evaluate(FirstColumn(), data | {"test": test}, tiny_protocol(persistence=6))["table"]
    assert (table["false_detection_rate"] == 0.0).all()


class FixedLimit(FirstColumn):
    def limit(self, alarm_rate, rule):
        self.asked = (alarm_rate, rule)
        return 5.0


def test_the_threshold_rule_chooses_the_calibration_quantile_or_the_detectors_limit():
    data = tiny_data()
    detector = FixedLimit()
    result = bm.evaluate(detector, data, tiny_protocol(threshold="chi2", calibration_seeds=(), alarm_rate=0.05))
    assert result["threshold"] == 5.0 and detector.asked == (0.05, "chi2")
    with pytest.raises(ValueError, match="has no theoretical limit"):
        bm.evaluate(FirstColumn(), data, tiny_protocol(threshold="theoretical"))
    with pytest.raises(ValueError, match="needs calibration runs"):
        tiny_protocol(calibration_seeds=())
    with pytest.raises(ValueError, match="threshold 'quantile'; expected one of empirical, theoretical, chi2"):
        tiny_protocol(threshold="quantile")


def test_training_samples_are_the_first_rows_of_each_training_run():
    detector = FirstColumn()
    bm.evaluate(detector, tiny_data(), tiny_protocol(train_samples=20))
    train = tiny_data()["train"]
    first = train[(train.groupby(level="run").cumcount() >= 1) & (train.groupby(level="run").cumcount() <= 20)]
    assert (detector.fit_rows == first[["x1", "x2"]].to_numpy()).all()
    with pytest.raises(ValueError, match="train_samples 61: training run 1 has only 60 rows"):
        bm.evaluate(FirstColumn(), tiny_data(), tiny_protocol(train_samples=61))


def test_protocol_options_rename_the_protocol_and_the_standard_one_reuses_large_test_runs(tmp_path):
    small = bm.protocol("small")
    assert bm.protocol("small", persistence=3) is small
    changed = bm.protocol("small", persistence=6, threshold="chi2")
    assert changed.name == "small+persistence=6+threshold=chi2" and changed.persistence == 6
    assert bm.data_folder(changed, "test", tmp_path) == tmp_path / "small-v1" / "test"
    longer = bm.protocol("small", test_hours=30.0)
    assert longer.grid("train") == small.grid("train") and "hours = 30.0" in longer.grid("test")
    assert bm.data_folder(longer, "test", tmp_path).parent.name.startswith("grid-")
    standard = bm.protocol("standard")
    assert standard.parts() == ("train", "test")
    assert bm.data_folder(standard, "test", tmp_path) == tmp_path / "large-v1" / "test"
    assert "hours = 25.0" in standard.grid("train") and "seeds = [40001]" in standard.grid("train")
    with pytest.raises(ValueError, match="expected among"):
        small.options(hours=3.0)


def test_delay_text_rounds_to_the_sampling():
    assert delay_text(0.25000019976869226, 180) == "0.25 h"
    assert delay_text(0.925000199, 180) == "0.95 h"
    assert delay_text(float("nan"), 180) == "–"


def test_roc_and_the_results_files_carry_the_figures(tmp_path):
    result = bm.evaluate(FirstColumn(), tiny_data(), tiny_protocol())
    assert result["roc"]["1"]["auc"] == 1.0 and rows_of(result["table"], 1)["auc"] == 1.0
    assert len(result["roc"]["1"]["fpr"]) == len(result["roc"]["1"]["tpr"])
    assert result["delays"]["1"] == [pytest.approx(2 * STEP_H + 2e-7, abs=1e-12)] * 2
    result |= {"detector": "first", "package_version": "x", "dataset_identity": {"train": "a", "test": "b"}}
    paths = bm.write([result], tmp_path)
    record = json.loads(paths["json"].read_text())[0]
    assert record["roc"]["1"]["auc"] == 1.0 and record["delays"]["1"] == result["delays"]["1"]
    assert paths["roc"].read_bytes()[:4] == b"\x89PNG"


def test_no_delay_is_drawn_where_most_runs_never_detected():
    """Fault 1 detected in one run of three: an x, no box; fault 2 in two of three: a box."""
    from plantsim.benchmark_plots import benchmark_figure
    table = pd.DataFrame([
        {"fault": "0", "runs": 3, "detection_rate": np.nan, "false_alarm_rate": 0.01, "never_detected": 0,
         "false_detection_rate": 0.0, "delay_median_h": np.nan},
        {"fault": "1", "runs": 3, "detection_rate": 0.1, "never_detected": 2, "false_detection_rate": 0.0,
         "delay_median_h": 20.0},
        {"fault": "2", "runs": 3, "detection_rate": 0.6, "never_detected": 1, "false_detection_rate": 0.0,
         "delay_median_h": 1.0},
        {"fault": "all", "runs": 6, "detection_rate": 0.35, "false_alarm_rate": 0.01, "never_detected": 3,
         "false_detection_rate": 0.0, "delay_median_h": 1.0}])
    result = {"detector": "d", "table": table, "delays": {"1": [None, 20.0, None], "2": [1.0, None, 1.5]},
              "sample_s": 180, "alarm_rate": 0.01, "persistence": 3, "protocol": "p", "protocol_version": 1}
    fig = benchmark_figure([result])
    gids = {a.get_gid() for a in fig.axes[2].get_children() if a.get_gid()}
    assert gids == {"undrawn d 1", "delay d 2"}
    assert fig.axes[2].get_ylim()[1] < 20.0


def tiny_classes():
    proto = tiny_protocol(task="classification", calibration_seeds=(), faults=(1, 2))
    rng = np.random.default_rng(9)

    def runs(first):
        out = []
        for r, fault in enumerate((0, 1, 2)):
            x = rng.normal(size=(61, 2))
            x[ONSET_ROW + 1:, fault - 1] += 8.0 if fault else 0.0
            out.append((first + r, fault, x))
        return runs_frame(out)
    return proto, {"train": runs(1), "test": runs(11)}


def test_classification_scores_each_class_on_the_test_rows():
    from sklearn.discriminant_analysis import LinearDiscriminantAnalysis
    from plantsim import classify
    proto, data = tiny_classes()
    result = classify.evaluate(LinearDiscriminantAnalysis(), data, proto)
    confusion = np.asarray(result["confusion"])
    assert result["classes"] == [0, 1, 2]
    # Rows 1..60 of three test runs; class 0 holds the fault-free run and the rows before each onset.
    assert confusion.sum() == 180 and confusion.sum(axis=1).tolist() == [60 + 2 * 30, 30, 30]
    table = result["table"].set_index("class")
    assert table.loc["1", "accuracy"] == confusion[1, 1] / 30 > 0.9
    assert table.loc["all", "accuracy"] == pytest.approx(np.mean(np.diag(confusion) / confusion.sum(axis=1)))
    with pytest.raises(ValueError, match="is a classification protocol"):
        bm.evaluate(FirstColumn(), data, proto)
    with pytest.raises(ValueError, match="is a detection protocol"):
        classify.evaluate(LinearDiscriminantAnalysis(), tiny_data(), tiny_protocol())


@pytest.mark.parametrize("args, words", [
    (["benchmark", "--detector", "pca-q", "--threshold", "quantile"], "threshold 'quantile'"),
    (["benchmark", "--detector", "pca-q", "--persistence", "0"], "persistence 0: expected at least 1"),
    (["classify", "--protocol", "small", "--classifier", "lda"], "is a detection protocol"),
    (["classify", "--classifier", "svm"], "expected a baseline (lda, forest)"),
])
def test_protocol_options_and_classifiers_are_refused_before_the_data(tmp_path, args, words):
    done = subprocess.run([sys.executable, "-m", "plantsim", *args, "--out", str(tmp_path / "o"),
                           "--cache", str(tmp_path / "c")], capture_output=True, text=True)
    assert done.returncode == 2 and words in done.stderr, done.stderr
    assert not (tmp_path / "c").exists() and not (tmp_path / "o").exists()


def test_a_cache_of_an_earlier_run_file_layout_is_made_again(tmp_path):
    proto = tiny_protocol(hours=0.1, onset_h=0.05)
    folders = bm.make_data(proto, tmp_path, jobs=1, progress=False)
    made = {part: (f / "dataset.txt").read_text() for part, f in folders.items()}
    for f in folders.values():  # as a build of layout 2 left them
        text = (f / "dataset.txt").read_text()
        (f / "dataset.txt").write_text(text.replace(f"run file layout {_plantsim.RUN_FILE_LAYOUT}\n",
                                                    "run file layout 2\n"))
    again = bm.make_data(proto, tmp_path, jobs=1, progress=False)
    assert {part: (f / "dataset.txt").read_text() for part, f in again.items()} == made


RETUNED = "separator_temp.gain=x0.25,separator_temp.reset_h=x4"


def test_a_controller_variant_reaches_every_run_and_renames_the_protocol(tmp_path):
    import h5py
    tiny = dict(hours=0.5, sample_s=60, onset_h=0.2, faults=(12,), train_seeds=(1,), calibration_seeds=(2,),
                test_seeds=(3,), columns=("meas_1", "meas_2"))
    base = bm.Protocol("tiny", 1, **tiny)
    variant = base.options(controller=RETUNED)
    assert variant.name == f"tiny+controller={RETUNED}" and f'controller = "{RETUNED}"' in variant.grid("test")
    separator_temps = {}
    for proto in (base, variant):
        folders = bm.make_data(proto, tmp_path / "cache", progress=False)
        for part, folder in folders.items():
            runs = sorted(folder.glob("run_*.h5"))
            assert len(runs) == (2 if part == "test" else 1)
            lines = [l for l in (folder / "dataset.txt").read_text().splitlines() if l.startswith("run_")]
            for run in runs:
                with h5py.File(run, "r") as f:
                    scenario = json.loads(f.attrs["metadata"])["scenario"]
                    if part == "test":
                        separator_temps.setdefault(proto.name, []).append(f["meas"][:, 10].copy())
                assert ("controller" in scenario) == (proto is variant), (part, run)
            if proto is variant:
                assert scenario["controller"] == {"separator_temp": {"gain": -1.125, "reset_h": 0.2668}}
                assert all(l.endswith("controller separator_temp.gain=-1.125,separator_temp.reset_h=0.2668")
                           for l in lines)
            else:
                assert not any("controller" in l for l in lines)
        assert len({f.parent for f in folders.values()}) == len(folders)
    assert {bm.data_folder(base, p, tmp_path) for p in base.parts()}.isdisjoint(
        bm.data_folder(variant, p, tmp_path) for p in variant.parts())
    # The plant under the variant: the same seeds, another separator temperature once the walk starts.
    assert not np.array_equal(separator_temps[base.name][1], separator_temps[variant.name][1])
    assert "controller" not in bm._settings(base) and bm._settings(variant)["controller"] == RETUNED


def test_the_base_design_keeps_the_named_protocols_and_a_bad_variant_is_refused(tmp_path):
    for name in ("small", "large", "standard"):
        named = bm.protocol(name)
        for default in ("", "separator_temp.gain=x1"):  # the base design however it is written
            assert bm.protocol(name, controller=default) is named
        assert all("controller" not in named.grid(p) for p in named.parts())
        changed = bm.protocol(name, controller=RETUNED)
        assert changed.name == f"{name}+controller={RETUNED}"
        for p in named.parts():
            assert bm.data_folder(changed, p, tmp_path).parent.name.startswith("grid-")
    with pytest.raises(ValueError, match="protocol small: controller: .*unknown controller parameter 'gian'"):
        bm.protocol("small", controller="separator_temp.gian=x1")
    with pytest.raises(TypeError, match="expected a settings text"):
        bm.protocol("small", controller=0.25)
