"""Runs and datasets through the library's own run loop and dataset runner,
so that Python and the plantsim command give the same numbers and files."""
from __future__ import annotations

import os
import re
from pathlib import Path
from typing import Iterable, Optional, Union

import numpy as np
import pandas as pd

from . import _plantsim, names
from .files import column_attrs, read_manifest, read_run_file
from .cluster import STORAGE, cluster_dataset
from .tasks import read_grid

PathLike = Union[str, os.PathLike]


def _scenario(scenario, hours, sample_s, seed, closed_loop, faults, setpoints, record,
              valves=None, manual=None, auto=None, intensity=None, meas_noise=None,
              analyzer_noise=None, streams=None, noise_seed=None, controller=None):
    if scenario is None:
        s = _plantsim.Scenario()
    elif isinstance(scenario, _plantsim.Scenario):
        s = scenario.copy()  # the keywords change this run only
    elif isinstance(scenario, (str, os.PathLike)):
        if not Path(scenario).exists():  # a folder or a device: the reader says what it is
            raise FileNotFoundError(f"scenario file {os.fspath(scenario)} does not exist")
        s = _plantsim.Scenario.from_file(os.fspath(scenario))
    else:
        raise TypeError("scenario: expected a scenario file path or a plantsim.Scenario, "
                        f"got {type(scenario).__name__}")
    if hours is not None:
        s.hours = _number("hours", hours)
    if sample_s is not None:
        s.sample_s = _whole("sample_s", sample_s)
    if seed is not None:
        seed = _whole("seed", seed)
        if not 1 <= seed <= 4294967295:
            raise ValueError(f"seed {seed} is not allowed: a seed is a whole number from 1 to 4294967295")
        s.seed = seed
    if closed_loop is not None:
        s.closed_loop = bool(closed_loop)
    if faults is not None:
        s.faults = [_fault(f) for f in faults]
    if setpoints is not None:
        s.setpoints = [_setpoint_change(c) for c in setpoints]
    if valves is not None:
        s.valves = [_valve_change(v) for v in valves]
    if manual is not None or auto is not None:
        s.loop_modes = ([_loop_mode("manual", m, True) for m in (manual or [])]
                        + [_loop_mode("auto", m, False) for m in (auto or [])])
    if record is not None:
        if isinstance(record, str):
            record = [record]
        s.record = list(record)
    if any(v is not None for v in (intensity, meas_noise, analyzer_noise, streams, noise_seed)):
        s.options = _options(s.options, intensity, meas_noise, analyzer_noise, streams, noise_seed)
    if controller is not None:
        s.controller = _controller_text(controller)
    if s.hours == 0:
        raise ValueError("hours are required: run(hours=...), or hours in the scenario file")
    s.check()
    return s


def _options(o, intensity, meas_noise, analyzer_noise, streams, noise_seed):
    """The plant options o with the keywords of run() on top; the library
    checks each value and raises ValueError naming it."""
    if intensity is not None:
        if not hasattr(intensity, "items"):
            raise TypeError("intensity: expected a mapping {flag: size}, a flag by number 1..20 or key, "
                            f"got {type(intensity).__name__}")
        for flag, size in intensity.items():
            if isinstance(flag, bool) or not isinstance(flag, (int, np.integer, str)):
                raise TypeError(f"intensity: a flag is a number 1..20 or a key, got {flag!r}")
            o.set_intensity(flag if isinstance(flag, str) else int(flag), _number(f"intensity of {flag}", size))
    if meas_noise is not None:
        o.meas_noise_scale = _number("meas_noise", meas_noise)
    if analyzer_noise is not None:
        o.analyzer_noise_scale = _number("analyzer_noise", analyzer_noise)
    if streams is not None:
        if not isinstance(streams, str):
            raise TypeError(f"streams: expected \"single\" or \"split\", got {type(streams).__name__}")
        o.streams = streams
    if noise_seed is not None:
        o.noise_seed = _whole("noise_seed", noise_seed)
    return o


def _controller_text(controller):
    """A controller variant as the library's text: a Controller, its text or a dict."""
    if isinstance(controller, _plantsim.Controller):
        return controller.settings
    if isinstance(controller, (str, dict)):
        return _plantsim.Controller(controller).settings
    raise TypeError("controller: expected a plantsim.Controller, a text 'LOOP.PARAMETER=VALUE,...' or a dict "
                    f"{{'LOOP.PARAMETER': value}}, got {type(controller).__name__}")


def _number(what, value):
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{what}: expected a number, got {type(value).__name__}")
    return float(value)


def _whole(what, value):
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{what}: expected a whole number (int), got {type(value).__name__}")
    return int(value)


def _fault(f):
    """(flag, onset_h) or (flag, onset_h, end_h); a flag number 1..20 or its key."""
    if not isinstance(f, (tuple, list)) or len(f) not in (2, 3):
        raise TypeError(f"faults: each fault is (flag, onset_h) or (flag, onset_h, end_h), got {f!r}")
    flag = names.disturbance(f[0]).number
    end = None if len(f) == 2 or f[2] is None else _number("fault end_h", f[2])
    return (flag, _number("fault onset_h", f[1]), end)


def _setpoint_change(c):
    """(key, value, time_h)."""
    if not isinstance(c, (tuple, list)) or len(c) != 3:
        raise TypeError(f"setpoints: each change is (key, value, time_h), got {c!r}")
    return (names.setpoint(c[0]).key, _number("setpoint value", c[1]), _number("setpoint time_h", c[2]))


def _valve_change(v):
    """(valve, percent, time_h); a valve number 1..12 or its key."""
    if not isinstance(v, (tuple, list)) or len(v) != 3:
        raise TypeError(f"valves: each change is (valve, percent, time_h), got {v!r}")
    percent = _number("valve percent", v[1])
    if not 0 <= percent <= 100:
        raise ValueError(f"valves: the command {percent} is not a percentage from 0 to 100")
    return (names.valve(v[0]).number, percent, _number("valve time_h", v[2]))


def _loop_mode(what, m, is_manual):
    """(loop, time_h); a loop number 1..12 or its key."""
    if not isinstance(m, (tuple, list)) or len(m) != 2:
        raise TypeError(f"{what}: each change is (loop, time_h), got {m!r}")
    return (names.loop(m[0]).number, is_manual, _number(f"{what} time_h", m[1]))


def run(scenario: Union[PathLike, "_plantsim.Scenario", None] = None, *, hours=None, sample_s=None,
        seed=None, closed_loop=None, faults: Optional[Iterable] = None,
        setpoints: Optional[Iterable] = None, record=None, valves: Optional[Iterable] = None,
        manual: Optional[Iterable] = None, auto: Optional[Iterable] = None, intensity=None,
        meas_noise=None, analyzer_noise=None, streams=None, noise_seed=None,
        controller=None) -> pd.DataFrame:
    """One run of the plant, as the plantsim command runs it.

    scenario: a scenario file (TOML) or a Scenario; the keywords override it,
    as the command's options do. faults: [(flag, onset_h[, end_h])], a flag by
    number 1..20 or key; setpoints: [(key, value, time_h)]; valves:
    [(valve, percent, time_h)], a valve by number 1..12 or key (closed loop,
    the loop that writes it goes to manual); manual and auto: [(loop,
    time_h)], a loop by number or key, put in manual or back in automatic
    (given, they replace the scenario's loop modes, manual first); record:
    groups among meas, mv, state, clean, disturbances, setpoints, labels (default
    meas, mv). intensity: {flag: size} (1 full, 0 none, 0.5 half a step, walk
    excursion, pulse or stiction band); meas_noise, analyzer_noise: factors
    on the noise of meas 1-22 and 23-41 (0: noise-free); streams: "single"
    or "split" (the noise from a second generator); noise_seed: its seed.
    controller: a variant of the base controller, a plantsim.Controller, a
    text "separator_temp.gain=x0.25,separator_temp.reset_h=x4" as the
    command's --controller takes it, or a dict {"LOOP.PARAMETER": value}.
    Bad values raise ValueError naming the option (an intensity beyond its
    flag's bound, PlantOptions.max_intensity, included). A run whose readings
    turn non-finite raises plantsim.RunFailedError (a RuntimeError) with the
    step and the reading: it is not a run without a trip.

    Returns a DataFrame indexed by time in hours (time_h) with the column keys
    of the CSV (meas_1 .., mv_1 ..). attrs holds "units", "descriptions" and
    "names" (column key -> text), "groups", and "result" (steps, hours, rows,
    seed, tripped, trip_time_h, limit: the limit's key, None when nothing
    tripped; trip_row, limit_threshold, trip_value: the trip row, the last,
    None when nothing tripped) and the scenario's "faults" [(flag, onset_h, end_h or None)].
    """
    s = _scenario(scenario, hours, sample_s, seed, closed_loop, faults, setpoints, record,
                  valves, manual, auto, intensity, meas_noise, analyzer_noise, streams, noise_seed,
                  controller)
    values, columns, result = _plantsim._run(s)
    return _frame(values, columns, result, s)


def _frame(values, columns, result, scenario):
    keys = [c[0] for c in columns]
    frame = pd.DataFrame(values[:, 1:], columns=keys[1:],
                         index=pd.Index(values[:, 0], name="time_h"))
    frame.attrs = {
        **column_attrs(columns),
        "result": result,
        "faults": list(scenario.faults),
        "closed_loop": scenario.closed_loop,
        "options": _options_dict(scenario.options),
    }
    return frame


def _options_dict(o):
    return {"intensity": o.intensity.tolist(), "meas_noise_scale": o.meas_noise_scale,
            "analyzer_noise_scale": o.analyzer_noise_scale, "streams": o.streams,
            "noise_seed": o.noise_seed}


def _grid(grid):
    """A Grid and what a worker needs to read it again: (text, source)."""
    if isinstance(grid, (str, os.PathLike)) and "\n" not in os.fspath(grid):
        path = Path(grid).resolve()
        if not path.exists():
            raise FileNotFoundError(f"grid file {grid} does not exist")
        if not path.is_file():
            raise ValueError(f"grid file {grid} is not a file (a folder or a device)")
        text, source = path.read_text(), str(path)
    elif isinstance(grid, str):
        text, source = grid, str(Path.cwd() / "<grid>")
    else:
        raise TypeError(f"grid: expected a grid file path or grid TOML text, got {type(grid).__name__}")
    return read_grid(text, source), text, source


def dataset(grid: Union[PathLike, str], out: PathLike, jobs: Optional[int] = None, client=None,
            force: bool = False, max_bytes: float = 4e9, progress=None, storage: str = "auto",
            retries: int = 2) -> dict:
    """The runs of a grid file into the folder out, as `plantsim dataset` makes them.

    grid: a grid file path (or its TOML text). Without client the library's
    runner makes the runs on jobs threads (None: all cores). With a
    distributed.Client the runs are tasks on the cluster, a batch of runs
    each (a task lasts about a second or more); the library's runner then
    writes the manifest. The folder is the same bytes either way. An unfinished folder
    of the same grid is resumed; KeyboardInterrupt stops the runs under way
    and leaves the finished ones. progress: called as progress(runs_done,
    runs_total, elapsed_s) while the runs are made (by the library's
    runner every half second at most and at the end; with a client, as
    each batch of runs finishes). Returns {"runs", "kept", "made"}.

    With a client the folder is leased for the whole call; one probe task
    per worker first checks that it runs this build and package version,
    reads the same grid and sees out, and the call is refused naming the
    worker otherwise. storage: "shared" (workers write into out, which they
    mount at the same path), "unshared" (workers send each run's file back
    and the client writes it) or "auto" (unshared when a worker does not see
    out). retries: how often a failed batch (unshared: a failed run) is
    made again; one that fails on every retry is reported with its worker
    and message once the others are done, and the same call resumes it. A
    URL (s3://...) is refused.
    """
    g, text, source = _grid(grid)
    if re.match(r"[A-Za-z][A-Za-z0-9+.-]*://", os.fspath(out)):
        raise ValueError(f"out: {os.fspath(out)!r} is a URL; a dataset is written to a folder (on a cluster, "
                         "one every worker mounts at the same path, or storage='unshared'), not to object storage")
    out = os.fspath(Path(out).resolve())
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1):
        raise ValueError(f"jobs: expected a whole number of threads >= 1 or None, got {jobs!r}")
    if progress is not None and not callable(progress):
        raise TypeError(f"progress: expected a function (runs_done, runs_total, elapsed_s), got {type(progress).__name__}")
    if client is None:
        return _plantsim._run_dataset(g, out, jobs or 0, bool(force), float(max_bytes), progress)
    if storage not in STORAGE:
        raise ValueError(f"storage: expected one of {', '.join(STORAGE)}, got {storage!r}")
    if isinstance(retries, bool) or not isinstance(retries, int) or retries < 0:
        raise ValueError(f"retries: expected a whole number >= 0, got {retries!r}")
    return cluster_dataset(g, text, source, out, client, force, max_bytes, progress, storage, retries)


def load_dataset(folder: PathLike) -> pd.DataFrame:
    """All runs of a dataset folder as one DataFrame.

    Index: (run, time_h). Columns: the recorded signals (meas_1 .., mv_1 ..;
    label and label_mask per row when the grid records the labels group)
    and each run's fault, seed, onset_h (NaN without fault), tripped and,
    for a grid with a setpoint axis, setpoint_value, and for a grid with
    plant options intensity (of the run's fault) and noise_seed (NaN in
    single-stream runs), and for a grid with a controller axis controller
    (the variant's name). attrs: units,
    descriptions, names as in run(), "setpoint_key" ("" without a setpoint
    axis) and "manifest" (the manifest as a DataFrame). xy() turns it into
    arrays for scikit-learn.
    """
    folder = Path(folder)
    if not (folder / "manifest.csv").is_file():
        raise ValueError(f"{folder} holds no finished dataset (no manifest.csv)")
    manifest = read_manifest(folder)
    frames, attrs = [], None
    has_setpoint = bool(manifest["setpoint_value"].notna().any())
    for row in manifest.itertuples(index=False):
        frame = read_run_file(folder / row.file, folder)
        attrs, frame.attrs = attrs or frame.attrs, {}
        frame = frame.reset_index()
        frame.insert(0, "run", row.run_id)
        frame["fault"] = row.fault
        frame["seed"] = row.seed
        frame["onset_h"] = row.onset_h
        if "intensity" in manifest.columns:  # a grid with plant options
            frame["intensity"] = row.intensity
            frame["noise_seed"] = row.noise_seed
        if "controller" in manifest.columns:  # a grid with a controller axis
            frame["controller"] = row.controller
        frame["tripped"] = bool(row.tripped)
        if has_setpoint:
            frame["setpoint_value"] = row.setpoint_value
        frames.append(frame)
    whole = pd.concat(frames, ignore_index=True).set_index(["run", "time_h"])
    whole.attrs = dict(attrs or {})
    whole.attrs["setpoint_key"] = _setpoint_key(folder) if has_setpoint else ""
    whole.attrs["manifest"] = manifest
    return whole


def _setpoint_key(folder: Path) -> str:
    """The key of a grid's setpoint axis, from the runs in the folder's
    identity (lines "run_00001.h5 ... setpoint KEY=VALUE@TIME")."""
    import re
    found = re.search(r" setpoint ([A-Za-z0-9_]+)=", (folder / "dataset.txt").read_text())
    return found.group(1) if found else ""


def xy(data: pd.DataFrame, columns: Optional[Iterable[str]] = None, target: str = "label"):
    """(X, y) numpy arrays for scikit-learn from a load_dataset() or run() frame.

    X: the columns (default every meas_ and mv_ column), one row per sample;
    y: the target column, by default the per-row label (the active fault,
    0 for none), which needs "labels" among the recorded groups. For a
    detector, train on X[y == 0].
    """
    if target not in data.columns:
        raise ValueError(f"xy: no column {target!r}; record the labels group "
                         "(record = [\"meas\", \"mv\", \"labels\"]) for the per-row label")
    if columns is None:
        columns = [c for c in data.columns if c.startswith(("meas_", "mv_"))]
    columns = list(columns)
    missing = [c for c in columns if c not in data.columns]
    if missing:
        raise ValueError(f"xy: no columns {missing}; the frame has {list(data.columns)}")
    return data[columns].to_numpy(dtype=float), data[target].to_numpy().astype(np.int64)
