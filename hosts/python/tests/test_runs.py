"""run() and dataset() against the plantsim command and each other: the
same numbers, the same files, whatever runs them."""
import filecmp
import json
import subprocess
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import plantsim

SCENARIO = """\
hours = 0.4
sample_s = 30
seed = 77
record = ["meas", "mv", "clean", "setpoints"]
[[faults]]
flag = 4
onset_h = 0.1
[[setpoints]]
key = "production"
value = 21.5
time_h = 0.05
"""

GRID = """\
format = "{format}"
[base]
hours = 0.3
sample_s = 60
[axes]
faults = [0, 1, 6]
onsets_h = [0.1]
seed_count = 2
"""


def cli_csv(build_program, tmp_path, *args):
    out = tmp_path / "cli.csv"
    subprocess.run([build_program("plantsim"), "run", *map(str, args), "--csv", str(out)],
                   check=True, capture_output=True)
    return pd.read_csv(out, float_precision="round_trip").set_index("time_h")


def same_bits(a: pd.DataFrame, b: pd.DataFrame):
    assert list(a.columns) == list(b.columns)
    assert a.index.to_numpy().tobytes() == b.index.to_numpy().tobytes()
    assert a.to_numpy().tobytes() == b.to_numpy().tobytes()


def test_run_of_a_scenario_file_is_the_commands_run(build_program, tmp_path):
    path = tmp_path / "s.toml"
    path.write_text(SCENARIO)
    frame = plantsim.run(path)
    same_bits(frame, cli_csv(build_program, tmp_path, path))
    assert frame.attrs["units"]["meas_7"] == "kPa g" and frame.attrs["names"]["clean_9"] == "reactor_temp"
    assert frame.attrs["result"]["rows"] == len(frame) == 49


def test_keyword_run_is_the_commands_run_with_options(build_program, tmp_path):
    frame = plantsim.run(hours=0.25, faults=[("feed_3_loss", 0.05, 0.15)], seed=9, closed_loop=False,
                         sample_s=10)
    same_bits(frame, cli_csv(build_program, tmp_path, "--hours", 0.25, "--fault", "6@0.05-0.15",
                             "--seed", 9, "--open-loop", "--sample", 10))
    assert frame.index.name == "time_h" and frame.columns[0] == "meas_1" and frame.columns[-1] == "mv_12"
    # A quarter of an hour of 1 s steps, a row every 10 s and one at the start.
    r = frame.attrs["result"]
    assert (r["steps"], r["rows"], r["seed"], r["tripped"], r["trip_time_h"], r["limit"]) == (900, 91, 9, False,
                                                                                              None, None)
    assert r["hours"] == pytest.approx(0.25, abs=1e-6) == frame.index[-1]


@pytest.mark.parametrize("closed", [True, False])
def test_valve_and_loop_events_are_the_commands_run(build_program, tmp_path, closed):
    kwargs = dict(hours=0.2, sample_s=20, closed_loop=closed,
                  valves=[("reactor_coolant_valve", 38.5, 0.05), (5, 20.0, 0.1)])
    args = ["--hours", 0.2, "--sample", 20, "--valve", "reactor_coolant_valve=38.5@0.05",
            "--valve", "5=20@0.1"]
    if closed:
        kwargs.update(manual=[("separator_level", 0.08)], auto=[(1, 0.15)])
        args += ["--manual", "separator_level@0.08", "--auto", "1@0.15"]
    else:
        args += ["--open-loop"]
    frame = plantsim.run(**kwargs)
    same_bits(frame, cli_csv(build_program, tmp_path, *args))
    if not closed:
        assert (frame["mv_10"][frame.index > 0.051] == 38.5).all()


def test_run_that_trips_stops_at_the_trip():
    frame = plantsim.run(hours=2, faults=[(6, 0.0)], closed_loop=False)
    result = frame.attrs["result"]
    assert result["tripped"] and result["limit"] == "reactor_pressure_high"
    assert frame.index[-1] <= result["trip_time_h"] + 1 / 60
    assert result["trip_row"] == len(frame) - 1 and result["limit_threshold"] == 3000.0
    assert frame["meas_7"].iloc[-1] == result["trip_value"] > 3000.0
    assert 0 < result["steps"] < 7200 and result["hours"] == pytest.approx(result["steps"] / 3600, abs=1e-6)


def test_valve_commands_at_both_ends_of_their_range_are_taken_and_beyond_them_refused():
    frame = plantsim.run(hours=0.1, closed_loop=False, valves=[(1, 0.0, 0.0), ("purge_valve", 100.0, 0.0)])
    assert (frame["mv_1"].iloc[-1], frame["mv_6"].iloc[-1]) == (0.0, 100.0)
    for percent in (-1e-9, 100.000001):
        with pytest.raises(ValueError, match="percentage from 0 to 100"):
            plantsim.run(hours=0.01, valves=[(1, percent, 0.0)])


@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  dashboard_address=None) as c, distributed.Client(c) as client:
        yield client


def tree(folder: Path):
    return sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*"))


@pytest.mark.parametrize("fmt", ["csv", "hdf5", "mat"])
def test_dataset_is_the_same_bytes_on_threads_on_dask_and_from_the_command(
        fmt, tmp_path, cluster, build_program):
    grid = tmp_path / "grid.toml"
    grid.write_text(GRID.format(format=fmt))
    one = plantsim.dataset(grid, tmp_path / "one", jobs=1)
    many = plantsim.dataset(grid, tmp_path / "many", jobs=4)
    dask = plantsim.dataset(grid, tmp_path / "dask", client=cluster)
    assert one == many == dask == {"runs": 6, "kept": 0, "made": 6}
    subprocess.run([build_program("plantsim"), "dataset", str(grid), "--out", str(tmp_path / "cli")],
                   check=True, capture_output=True)
    names = tree(tmp_path / "one")
    for other in ("many", "dask", "cli"):
        assert tree(tmp_path / other) == names
        match, mismatch, errors = filecmp.cmpfiles(tmp_path / "one", tmp_path / other,
                                                   [n for n in names if (tmp_path / "one" / n).is_file()],
                                                   shallow=False)
        assert not mismatch and not errors, (other, mismatch, errors)

    data = plantsim.load_dataset(tmp_path / "dask")
    labels = data.groupby(level="run")[["fault", "seed", "onset_h"]].first()
    assert labels["fault"].tolist() == [0, 0, 1, 1, 6, 6] and labels["seed"].tolist() == [1, 2] * 3
    assert labels["onset_h"].isna().tolist() == [True, True, False, False, False, False]
    single = plantsim.run(hours=0.3, faults=[(6, 0.1)], seed=2)
    run6 = data.xs(6, level="run")[single.columns]
    same_bits(run6, single)


def test_dataset_resumes_and_replaces_only_with_force(tmp_path, cluster):
    grid = tmp_path / "grid.toml"
    grid.write_text(GRID.format(format="csv"))
    out = tmp_path / "out"
    plantsim.dataset(grid, out, jobs=2)
    before = {n: (out / n).read_bytes() for n in tree(out) if (out / n).is_file()}
    (out / "run_00003.csv").write_text("damaged")
    assert plantsim.dataset(grid, out, client=cluster) == {"runs": 6, "kept": 5, "made": 1}
    assert {n: (out / n).read_bytes() for n in tree(out) if (out / n).is_file()} == before

    other = tmp_path / "other.toml"
    other.write_text(GRID.format(format="csv").replace("seed_count = 2", "seed_count = 1"))
    for client in (None, cluster):
        with pytest.raises(ValueError, match="different dataset"):
            plantsim.dataset(other, out, client=client)
    assert {n: (out / n).read_bytes() for n in tree(out) if (out / n).is_file()} == before
    assert plantsim.dataset(other, out, client=cluster, force=True)["made"] == 3
    assert len(plantsim.load_dataset(out).index.unique("run")) == 3


RUN_ERRORS = [
    (dict(hours=-1), ValueError, "hours"),
    (dict(hours="1"), TypeError, "hours: expected a number"),
    (dict(hours=1, faults=[(21, 0.5)]), ValueError, "allowed are 1 to 20"),
    (dict(hours=1, faults=[6]), TypeError, "each fault"),
    (dict(hours=1, seed=0), ValueError, "1 to 4294967295"),
    (dict(hours=1, sample_s=0.5), TypeError, "whole number"),
    (dict(hours=1, record=["meas", "noise"]), ValueError, "noise"),
    (dict(hours=1, setpoints=[("nope", 1.0, 0.1)]), ValueError, "nope"),
    (dict(hours=1, valves=[("nope", 1.0, 0.1)]), ValueError, "nope"),
    (dict(hours=1, valves=[(13, 1.0, 0.1)]), ValueError, "allowed are 1 to 12"),
    (dict(hours=1, valves=[(3, 101.0, 0.1)]), ValueError, "0 to 100"),
    (dict(hours=1, valves=[(3, 1.0)]), TypeError, "each change"),
    (dict(hours=1, manual=[("nope", 0.1)]), ValueError, "nope"),
    (dict(hours=1, auto=[(1, "soon")]), TypeError, "auto time_h"),
    (dict(hours=1, closed_loop=False, manual=[(1, 0.1)]), ValueError, "closed loop"),
]


@pytest.mark.parametrize("kwargs, error, words", RUN_ERRORS)
def test_bad_run_options_raise(kwargs, error, words):
    with pytest.raises(error, match=words):
        plantsim.run(**kwargs)


def test_bad_files_name_file_line_and_key(tmp_path):
    bad = tmp_path / "bad.toml"
    bad.write_text("hours = 1\nsample_s = -3\n")
    with pytest.raises(ValueError, match=r"bad\.toml:2: sample_s"):
        plantsim.run(bad)
    with pytest.raises(FileNotFoundError, match="does not exist"):
        plantsim.dataset(tmp_path / "missing.toml", tmp_path / "out")
    with pytest.raises(ValueError, match="no finished dataset"):
        plantsim.load_dataset(tmp_path)


BOUNDARY_ERRORS = [
    # (call with a scratch folder, exception, words of the message)
    (lambda d: plantsim.run(d, hours=0.01), ValueError, "is a folder"),
    (lambda d: plantsim.run("/dev/null", hours=0.01), ValueError, "is a device"),
    (lambda d: plantsim.run(hours=1, faults=[(1, 5)]), ValueError, "at or after the end of the run"),
    (lambda d: plantsim.run(hours=1, setpoints=[("production", 21.0, 1)]), ValueError, "would never act"),
    (lambda d: plantsim.dataset(GRID.format(format="csv"), d / "o", max_bytes=-1), ValueError, "max_bytes"),
    (lambda d: plantsim.dataset(GRID.format(format="csv"), d / "o", max_bytes=float("nan")), ValueError, "max_bytes"),
    (lambda d: plantsim.dataset(GRID.format(format="csv").replace("[0.1]", "[0.3]"), d / "o"),
     ValueError, "axes.onsets_h"),
]


@pytest.mark.parametrize("call, error, words", BOUNDARY_ERRORS)
def test_boundaries_refuse_and_write_nothing(tmp_path, call, error, words):
    with pytest.raises(error, match=words):
        call(tmp_path)
    assert list(tmp_path.iterdir()) == []


def test_interrupted_dataset_leaves_no_partial_file_and_resumes(tmp_path):
    import signal
    import sys
    import time
    grid = tmp_path / "grid.toml"
    # More runs than one thread makes together (32): runs of one length end
    # together, so on one job they end in two waves, and the interrupt sent
    # once the first wave is written lands while the second is under way.
    grid.write_text(GRID.format(format="hdf5").replace("hours = 0.3", "hours = 8")
                    .replace("seed_count = 2", "seed_count = 16"))
    out = tmp_path / "out"
    # A runner that ignores SIGINT (a CI job, a shell's background job) hands
    # that on; the child starts so here every time and restores Python's
    # handler, as a program that wants Ctrl-C does.
    script = ("import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"
              f"import plantsim\nplantsim.dataset({str(grid)!r}, {str(out)!r}, jobs=1)\n")
    child = subprocess.Popen([sys.executable, "-c", script], stderr=subprocess.PIPE, text=True,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
    deadline = time.monotonic() + 30
    while not list(out.glob("run_*.h5")) and time.monotonic() < deadline:
        time.sleep(0.02)
    child.send_signal(signal.SIGINT)
    _, err = child.communicate(timeout=30)
    assert child.returncode != 0 and "KeyboardInterrupt" in err
    assert not list(out.glob("*.tmp")) and not (out / "manifest.csv").exists()
    done = plantsim.dataset(grid, out, jobs=2)
    assert done["kept"] + done["made"] == 48 and done["kept"] >= 1 and done["made"] >= 1


def test_dataset_progress_reports_the_runs_and_a_raising_one_stops_them_harmlessly(tmp_path, cluster):
    """progress(runs_done, runs_total, elapsed_s) ends at the total; an
    exception it raises stops the runs like an interrupt: no partial file,
    no manifest, and the next call resumes to the same bytes."""
    grid = tmp_path / "grid.toml"
    grid.write_text(GRID.format(format="hdf5").replace("hours = 0.3", "hours = 30"))
    calls = []
    whole = tmp_path / "whole"
    plantsim.dataset(grid, whole, jobs=2, progress=lambda *a: calls.append(a))
    assert calls and calls[-1][:2] == (6, 6) and all(0 <= d <= t == 6 for d, t, _ in calls)
    on_dask = []
    plantsim.dataset(grid, tmp_path / "dask", client=cluster, progress=lambda *a: on_dask.append(a[:2]))
    assert on_dask == [(k, 6) for k in range(1, 7)]

    def stop(done, total, elapsed_s):
        raise RuntimeError("stop here")
    out = tmp_path / "out"
    with pytest.raises(RuntimeError, match="stop here"):
        plantsim.dataset(grid, out, jobs=2, progress=stop)
    assert not list(out.glob("*.tmp")) and not (out / "manifest.csv").exists()
    plantsim.dataset(grid, out, jobs=2)
    assert (out / "manifest.csv").read_bytes() == (whole / "manifest.csv").read_bytes()
    with pytest.raises(TypeError, match="progress: expected a function"):
        plantsim.dataset(grid, out, progress="yes")


TRIP_GRID = """\
format = "csv"
[base]
hours = 4.5
sample_s = 900
closed_loop = false
[axes]
faults = [0, 6]
onsets_h = [0.5]
seed_count = 1
"""


def test_manifest_and_csv_run_labels_read_back_exactly(tmp_path):
    # Open loop the plant trips within the run: its trip time must come back
    # as the very double the library computed, its limit by number.
    out = tmp_path / "d"
    plantsim.dataset(TRIP_GRID, out)
    manifest = plantsim.files.read_manifest(out)
    base = plantsim.Grid.from_toml(TRIP_GRID, str(tmp_path / "g.toml")).base
    for row in manifest.itertuples(index=False):
        faults = [(6, 0.5)] if row.fault == 6 else []
        result = plantsim.run(base, seed=int(row.seed), faults=faults).attrs["result"]
        assert row.tripped and result["tripped"]
        assert np.float64(row.trip_time_h).tobytes() == np.float64(result["trip_time_h"]).tobytes()
        labels = plantsim.files.read_run_file(out / row.file).attrs["result"]
        assert labels["limit"] == result["limit"] == row.limit == "reactor_pressure_high"
        assert np.float64(labels["trip_time_h"]).tobytes() == np.float64(row.trip_time_h).tobytes()


def test_info_json_of_the_command_is_the_names_table(build_program):
    # Two paths from the library's tables: the command's JSON document and
    # the package's names module. Every entry agrees, field by field.
    import json
    done = subprocess.run([str(build_program("plantsim")), "info", "--json"], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    info = json.loads(done.stdout)
    tables = {"measurements": plantsim.names.MEASUREMENTS, "valves": plantsim.names.VALVES,
              "disturbances": plantsim.names.DISTURBANCES, "limits": plantsim.names.LIMITS,
              "states": plantsim.names.STATES, "walks": plantsim.names.WALKS,
              "loops": plantsim.names.LOOPS, "setpoints": plantsim.names.SETPOINTS}
    for kind, table in tables.items():
        assert len(info[kind]) == len(table), kind
        for listed, entry in zip(info[kind], table):
            for field, value in entry._asdict().items():
                assert listed[field] == value, (kind, entry.key, field)
    assert info["step_hours"] == plantsim.STEP_HOURS
    assert [v["loop"] for v in info["valves"]] == [
        next((l.number for l in plantsim.names.LOOPS if l.valve == v.number), 0) for v in plantsim.names.VALVES]


LABELLED_GRID = """\
format = "{format}"
[base]
hours = 0.3
sample_s = 30
record = ["meas", "mv", "disturbances", "labels"]
[axes]
faults = [0, 6]
onsets_h = [0.1]
seeds = [5]
[axes.setpoint]
key = "production"
values = [21.0, 23.0]
time_h = 0.05
"""


@pytest.mark.parametrize("fmt", ["csv", "hdf5", "mat"])
def test_labels_and_setpoint_values_come_back_from_every_format(tmp_path, fmt):
    plantsim.dataset(LABELLED_GRID.format(format=fmt), tmp_path / "d", jobs=2)
    data = plantsim.load_dataset(tmp_path / "d")
    assert data.attrs["setpoint_key"] == "production"
    assert data.groupby(level="run")["setpoint_value"].first().tolist() == [21.0, 23.0, 21.0, 23.0]
    # Row for row the label is the flag of the same evaluation: 0 on the
    # first row after the onset time, whose flag is still off.
    for run, rows in data.groupby(level="run"):
        fault = rows["fault"].iloc[0]
        flag = rows["flag_6"].to_numpy()
        assert (rows["label"].to_numpy() == 6 * flag).all() and (rows["label_mask"] == 32 * flag).all()
        time = rows.index.get_level_values("time_h").to_numpy()
        if fault:
            after = np.flatnonzero(time > 0.1)[0]
            assert flag[after] == 0 and flag[after + 1] == 1
    X, y = plantsim.xy(data)
    assert X.shape == (len(data), 53) and y.dtype == np.int64 and set(y) == {0, 6}
    with pytest.raises(ValueError, match="record the labels group"):
        plantsim.xy(data.drop(columns="label"))


def test_hdf5_run_opens_in_xarray_with_named_dimensions(tmp_path):
    import h5py
    import xarray as xr
    plantsim.dataset(LABELLED_GRID.format(format="hdf5"), tmp_path / "d", jobs=1)
    path = tmp_path / "d" / "run_00003.h5"
    with xr.open_dataset(path, engine="h5netcdf") as ds:
        assert ds["meas"].dims == ("time_h", "meas_column")
        assert ds["labels"].dims == ("time_h", "labels_column")
        assert list(ds["labels_column"].values) == ["label", "label_mask"]
        reactor = ds["meas"].sel(meas_column="meas_7")
        assert reactor.sel(time_h=0.0).item() == ds["meas"].values[0, 6]
        assert ds.attrs["setpoint_key"] == "production"
        whole = {k: ds.attrs[k] for k in ("run_id", "fault", "seed", "rows", "sample_s", "tripped")}
    assert whole == {"run_id": 3, "fault": 6, "seed": 5, "rows": 37, "sample_s": 30, "tripped": 0}
    assert all(isinstance(v, np.integer) for v in whole.values())
    with h5py.File(path) as f:
        assert f["meas"].dims[1][0].name == "/meas_column" and f["meas"].dims[0][0].name == "/time_h"
        assert f["meas"].attrs["units"][6] == "kPa g"                      # UTF-8: read as str
    frame = plantsim.read_run_file(path)
    assert frame.attrs["faults"] == [(6, 0.1, None)] and list(frame.columns[-2:]) == ["label", "label_mask"]


TRIP_ROW_GRID = """\
format = "{format}"
[base]
hours = 2
sample_s = {sample_s}
closed_loop = false
[axes]
faults = [0, 6]
onsets_h = [0.0]
"""


@pytest.mark.parametrize("fmt", ["csv", "hdf5", "mat"])
def test_a_run_that_trips_ends_with_the_row_that_crossed_the_limit(tmp_path, fmt):
    # At every sample interval the last row of the tripped run is the
    # evaluation that crossed the limit; the run without a trip has none.
    last = {}
    for sample_s in (60, 7):
        out = tmp_path / f"{fmt}{sample_s}"
        plantsim.dataset(TRIP_ROW_GRID.format(format=fmt, sample_s=sample_s), out, jobs=1)
        files = sorted(p for p in out.iterdir() if p.name.startswith("run_"))
        calm, tripped = (plantsim.read_run_file(f, folder=out) for f in files)
        result = tripped.attrs["result"]
        assert result["tripped"] and result["limit"] == "reactor_pressure_high"
        assert result["trip_row"] == len(tripped) - 1
        assert tripped["meas_7"].iloc[-1] > 3000.0
        if fmt != "csv":  # a dataset's CSV has no metadata of its own: the manifest's rows and trip
            assert result["limit_threshold"] == 3000.0
            assert tripped["meas_7"].iloc[-1] == result["trip_value"]
        assert (tripped["meas_7"].iloc[:-1] <= 3000.0).all(), "only the trip row crossed the limit"
        assert calm.attrs["result"]["trip_row"] is None and len(calm) == 1 + 2 * 3600 // sample_s
        last[sample_s] = tripped.iloc[-1]
    assert last[60].equals(last[7]), "the trip row does not depend on the sample interval"


def test_a_run_file_of_layout_2_still_loads(tmp_path):
    # A tripped run as layout 2 wrote it: no trip row, no trip members.
    h5py = pytest.importorskip("h5py")
    out = tmp_path / "d"
    plantsim.dataset(TRIP_ROW_GRID.format(format="hdf5", sample_s=60), out, jobs=1)
    path = sorted(out.glob("run_*.h5"))[1]
    with h5py.File(path, "r+") as f:
        for k in ("trip_row", "limit_threshold", "trip_value"):
            del f.attrs[k]
        meta = json.loads(f.attrs["metadata"])
        for k in ("trip_row", "limit_threshold", "trip_value"):
            del meta["result"][k]
        meta["layout"] = 2
        f.attrs["metadata"] = json.dumps(meta)
        f.attrs["layout"] = 2
    frame = plantsim.read_run_file(path)
    assert frame.attrs["layout"] == 2 and frame.attrs["result"]["tripped"]
    assert frame.attrs["result"]["trip_row"] is None


@pytest.mark.parametrize("name", ["feed_loss", "cooling_failure", "setpoint_change"])
def test_the_example_lessons_with_their_notes_run_as_scenarios(name):
    # The notes of a lesson are read and change nothing of the run: the
    # cooling failure trips on the reactor level, the others run to their end.
    lessons = Path(__file__).resolve().parents[3] / "examples" / "lessons"
    result = plantsim.run(plantsim.Scenario.from_file(lessons / f"{name}.toml")).attrs["result"]
    assert result["tripped"] is (name == "cooling_failure")
    if result["tripped"]:
        assert result["limit"] == "reactor_level_high"
