"""Run files of a dataset (CSV with its columns.json, HDF5, MAT) as
DataFrames laid out as plantsim.run returns them."""
from __future__ import annotations

import json
import os
import re
from pathlib import Path

import numpy as np
import pandas as pd

from . import _plantsim, names


# The recorded signal groups in the order a recording lays them out (signals.h).
GROUPS = _plantsim._group_names()


def write_whole(path, write) -> None:
    """write(tmp) fills a temporary name beside path, which a rename then
    puts in place: path is either the old file or the whole new one."""
    path = Path(path)
    tmp = path.with_name(path.name + ".tmp")
    try:
        write(tmp)
        os.replace(tmp, path)
    finally:
        if tmp.exists():
            tmp.unlink()


def column_attrs(columns):
    """A frame's attrs of its columns [(key, name, unit, description, group)]:
    units, descriptions, names and groups, each column key -> text."""
    return {
        "units": {c[0]: c[2] for c in columns},
        "descriptions": {c[0]: c[3] for c in columns},
        "names": {c[0]: c[1] for c in columns},
        "groups": {c[0]: c[4] for c in columns},
    }


def _frame(time, blocks, columns):
    """time (rows), blocks [(rows x n) arrays], columns [(key, name, unit, description, group)]."""
    values = np.column_stack(blocks) if blocks else np.empty((len(time), 0))
    keys = [c[0] for c in columns]
    frame = pd.DataFrame(values, columns=keys, index=pd.Index(np.asarray(time, dtype=float), name="time_h"))
    frame.attrs = column_attrs(columns)
    return frame


def _sidecar(path: Path):
    """The metadata beside a run CSV written by `plantsim run --csv FILE`:
    FILE.json, beside the name given or beside the file a link names."""
    for candidate in (path.with_name(path.name + ".json"), path.resolve().with_name(path.resolve().name + ".json")):
        if candidate.is_file():
            return json.loads(candidate.read_text())
    return None


def _read_csv(path: Path, folder: Path):
    table = pd.read_csv(path, float_precision="round_trip")
    described = {}
    meta = _sidecar(path)
    sidecar = folder / "columns.json"
    if meta is not None and "columns" in meta:
        listed = meta["columns"]
    else:
        listed = json.loads(sidecar.read_text())["columns"] if sidecar.is_file() else []
    for c in listed:
        described[c["key"]] = (c["key"], c["name"], c["unit"], c["description"], c["group"])
    keys = list(table.columns[1:])
    columns = [described.get(k, (k, k, "", "", "")) for k in keys]
    frame = _frame(table["time_h"].to_numpy(), [table[keys].to_numpy(dtype=float)], columns)
    if meta is not None:
        _label_from_metadata(frame, meta)
        return frame
    if (folder / MANIFEST).is_file():  # a dataset's run: its labels are in the manifest
        rows = read_manifest(folder)
        row = rows[rows["file"] == path.name]
        if len(row):
            r = row.iloc[0]
            limit = names.limit(r["limit"]).number if r["tripped"] else 0
            _label(frame, {"fault": r["fault"], "onset_h": r["onset_h"],
                           "tripped": 1.0 if r["tripped"] else 0.0,
                           "trip_time_h": r["trip_time_h"], "limit_number": limit})
            if r["tripped"] and folder_layout(folder) >= 3:  # the trip row is the last one
                frame.attrs["result"]["trip_row"] = int(r["rows"]) - 1
    return frame


MANIFEST = "manifest.csv"


def folder_layout(folder) -> int:
    """The run file layout a dataset folder's dataset.txt names (0 if none)."""
    identity = Path(folder) / "dataset.txt"
    text = identity.read_text() if identity.is_file() else ""
    found = re.search(r"^run file layout (\d+)$", text, re.M)
    return int(found.group(1)) if found else 0


def read_manifest(folder) -> pd.DataFrame:
    """A dataset's manifest.csv: one row per run, every number back to the
    double the library wrote (round-trip parsing), tripped as a bool, an
    empty onset_h, setpoint_value, trip_time_h, intensity or noise_seed (the
    last two in a grid with plant options) as NaN, limit a key or ""."""
    table = pd.read_csv(Path(folder) / MANIFEST, float_precision="round_trip", keep_default_na=False,
                        na_values={"onset_h": [""], "setpoint_value": [""], "trip_time_h": [""],
                                   "intensity": [""], "noise_seed": [""]},
                        dtype={"limit": str, "tripped": str})
    table["tripped"] = table["tripped"].str.lower() == "true"
    return table


def _texts(values):
    return [v.decode() if isinstance(v, bytes) else str(v) for v in values]


def _read_hdf5(path: Path):
    import h5py
    with h5py.File(path, "r") as f:
        time = f["time_h"][()]
        blocks, columns = [], []
        # The groups' 2-D datasets; the other datasets are their dimension scales.
        for group in [name for name in f.keys() if name in GROUPS]:
            d = f[group]
            blocks.append(d[()])
            columns += [(k, n, u, t, group) for k, n, u, t in zip(
                _texts(d.attrs["columns"]), _texts(d.attrs["names"]),
                _texts(d.attrs["units"]), _texts(d.attrs["descriptions"]))]
        order = _group_order(columns)
        meta = {k: (v.decode() if isinstance(v, bytes) else v) for k, v in f.attrs.items()}
    frame = _frame(time, [blocks[i] for i in order[0]], order[1])
    _label(frame, meta)
    if "metadata" in meta:
        _label_from_metadata(frame, json.loads(meta["metadata"]))
    return frame


def _label(frame, meta):
    """The run's fault and trip from a file's metadata, as run() gives them."""
    number = lambda k: float(np.asarray(meta[k]).ravel()[0]) if k in meta else float("nan")
    fault, onset = number("fault"), number("onset_h")
    frame.attrs["faults"] = [(int(fault), onset, None)] if fault > 0 else []
    tripped = number("tripped") == 1.0
    limit = int(number("limit_number")) if tripped and number("limit_number") > 0 else 0
    trip = {k: number(k) if tripped and k in meta else None for k in ("trip_row", "limit_threshold", "trip_value")}
    if trip["trip_row"] is not None:
        trip["trip_row"] = int(trip["trip_row"])
    frame.attrs["result"] = {"tripped": tripped, "trip_time_h": number("trip_time_h") if tripped else None,
                             "limit": names.limit(limit).key if limit else None, **trip}


def _label_from_metadata(frame, meta):
    """The run's scenario and result from the metadata its file carries
    (every fault with onset and end, setpoint, valve and loop-mode changes,
    seed, loop, trip)."""
    scenario, result = meta.get("scenario", {}), meta.get("result", {})
    frame.attrs["faults"] = [(f["flag"], float(f["onset_h"]), None if f["end_h"] is None else float(f["end_h"]))
                             for f in scenario.get("faults", [])]
    frame.attrs["setpoints"] = [(c["key"], float(c["value"]), float(c["time_h"]))
                                for c in scenario.get("setpoints", [])]
    frame.attrs["valves"] = [(v["valve"], float(v["percent"]), float(v["time_h"])) for v in scenario.get("valves", [])]
    frame.attrs["loop_modes"] = [(m["loop"], bool(m["manual"]), float(m["time_h"]))
                                 for m in scenario.get("loop_modes", [])]
    frame.attrs["seed"] = scenario.get("seed")
    frame.attrs["closed_loop"] = scenario.get("closed_loop")
    frame.attrs["layout"] = meta.get("layout")
    frame.attrs["result"] = {"tripped": bool(result.get("tripped")), "trip_time_h": result.get("trip_time_h"),
                             "limit": result.get("limit"), "hours": result.get("hours"),
                             "rows": result.get("rows"), "seed": scenario.get("seed"),
                             # A trip row (layout 3 on) is the last row; older files have none.
                             "trip_row": result.get("trip_row"), "limit_threshold": result.get("limit_threshold"),
                             "trip_value": result.get("trip_value")}


def _group_order(columns):
    """The blocks in the recording's group order (HDF5 lists them by name)."""
    groups = list(dict.fromkeys(c[4] for c in columns))
    ranked = sorted(range(len(groups)), key=lambda i: GROUPS.index(groups[i]) if groups[i] in GROUPS else 99)
    return ranked, [c for i in ranked for c in columns if c[4] == groups[i]]


def _read_mat(path: Path):
    from scipy.io import loadmat
    m = loadmat(path, simplify_cells=True)
    cols, units = m["columns"], m["units"]
    blocks, columns = [], []
    for group in [g for g in GROUPS if g in m]:
        block = np.atleast_2d(np.asarray(m[group], dtype=float))
        keys = list(np.atleast_1d(cols[group]))
        if block.shape[1] != len(keys):
            block = block.reshape(-1, len(keys))
        blocks.append(block)
        columns += [(str(k), str(k), u if isinstance(u, str) else "", "", group)
                    for k, u in zip(keys, np.atleast_1d(units[group]))]
    frame = _frame(np.atleast_1d(m["time_h"]).astype(float), blocks, columns)
    run = m.get("run", {})
    _label(frame, run)
    if "metadata" in run:
        _label_from_metadata(frame, json.loads(run["metadata"]))
    return frame


def read_run_file(path, folder=None) -> pd.DataFrame:
    """One run file: a dataset's, or one written by `plantsim run --csv` (its
    FILE.json beside it gives the units and the scenario); folder: where a
    dataset's columns.json is (CSV). attrs as plantsim.run gives them."""
    path = Path(path)
    if not path.is_file():
        raise FileNotFoundError(f"run file {path} does not exist")
    suffix = path.suffix.lower()
    if suffix == ".csv":
        return _read_csv(path, Path(folder) if folder else path.parent)
    if suffix == ".h5":
        return _read_hdf5(path)
    if suffix == ".mat":
        return _read_mat(path)
    raise ValueError(f"run file {path}: expected .csv, .h5 or .mat")
