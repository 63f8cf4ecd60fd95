"""The committed figures of docs/figures and the build they were made from.

Every figure is made by a command of this repository from fixed seeds. The
manifest beside the figures (manifest.json) records, per figure, the
command, the SHA-256 of the PNG and of the sources that make it, and the
build's fingerprint: the SHA-256 of a fixed closed-loop run of the plantsim
command through the library's run loop (faults, a setpoint move, a valve
command and a loop in manual and back). When the plant's bits, a figure's
sources or the PNG itself change, the figure is stale.

    figures.py check --plantsim BUILD/plantsim [--dir docs/figures]
    figures.py record --plantsim BUILD/plantsim FIGURE.png...   # after remaking them
    figures.py fingerprint --plantsim BUILD/plantsim

check exits 1 naming each stale figure and the command that remakes it.
"""
from __future__ import annotations

import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
FIGURE_DIR = ROOT / "docs" / "figures"
MANIFEST = "manifest.json"
MAKE_ALL = "tools/figures/make_figures.sh BUILD"

CONTROL = {
    "command": "tools/figures/make_figures.sh BUILD control",
    "sources": ["tools/figures/make_figures.sh", "tools/control/make_figures.sh", "tools/control/plot_control.py",
                "tools/control/trace.cpp", "tools/control/closed_loop.cpp"],
}
OPTIONS = {
    "command": "tools/figures/make_figures.sh BUILD options",
    "sources": ["tools/figures/make_figures.sh", "tools/figures/plot_options.py", "examples/fault_size.py",
                "examples/fault_size.toml", "hosts/python/plantsim/plots.py"],
}
# What makes each figure: the command to give a user and the files whose
# change makes the figure stale.
FIGURES = {
    "control_no_disturbance.png": CONTROL,
    "control_production_step.png": CONTROL,
    "control_flags_pressure.png": CONTROL,
    "control_flags_production.png": CONTROL,
    "control_flags_reactor_level.png": CONTROL,
    "run.png": {
        "command": "tools/figures/make_figures.sh BUILD run",
        "sources": ["tools/figures/make_figures.sh", "tools/figures/run_figure.py",
                    "hosts/python/plantsim/plots.py"],
    },
    **{name: OPTIONS for name in ("options_step.png", "options_walk.png", "options_stiction.png",
                                  "options_noise_seeds.png", "fault_size.png")},
    "monitor.png": {
        "command": "tools/figures/make_figures.sh BUILD monitor",
        "sources": ["tools/figures/make_figures.sh", "examples/monitor.py"]
                   + [f"hosts/python/plantsim/{name}.py" for name in (
                       "benchmark", "protocols", "detectors", "limits", "metrics", "plots", "benchmark_plots")],
    },
}

# The fixed run whose CSV is the build's fingerprint.
FINGERPRINT_RUN = ["run", "--hours", "6", "--seed", "4242", "--sample", "60",
                   "--fault", "1@0.5", "--fault", "13@1-4", "--setpoint", "production=21.5@2",
                   "--valve", "stripper_heating_valve=30@3", "--manual", "separator_level@3.5",
                   "--auto", "separator_level@4.5", "--record", "meas,mv,state,setpoints"]


def sha256_file(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def sources_digest(sources) -> str:
    h = hashlib.sha256()
    for s in sources:
        h.update(s.encode() + b"\0" + (ROOT / s).read_bytes() + b"\0")
    return h.hexdigest()


def fingerprint(plantsim: str) -> str:
    with tempfile.TemporaryDirectory() as tmp:
        csv = Path(tmp) / "fingerprint.csv"
        subprocess.run([plantsim, *FINGERPRINT_RUN, "--csv", str(csv)], check=True,
                       stdout=subprocess.DEVNULL)
        return sha256_file(csv)


def read_manifest(folder: Path) -> dict:
    path = folder / MANIFEST
    if not path.exists():
        return {"fingerprint_run": "plantsim " + " ".join(FINGERPRINT_RUN), "figures": {}}
    return json.loads(path.read_text())


def write_manifest(folder: Path, manifest: dict):
    path = folder / MANIFEST
    partial = path.with_suffix(".json.partial")
    partial.write_text(json.dumps(manifest, indent=2, sort_keys=True) + "\n")
    os.replace(partial, path)


def record(folder: Path, plantsim: str, names):
    manifest = read_manifest(folder)
    now = fingerprint(plantsim)
    for name in names:
        name = Path(name).name
        if name not in FIGURES:
            sys.exit(f"figures: {name} is not a known figure; known: {', '.join(FIGURES)}")
        made = FIGURES[name]
        manifest["figures"][name] = {
            "command": made["command"],
            "sources": made["sources"],
            "sources_sha256": sources_digest(made["sources"]),
            "png_sha256": sha256_file(folder / name),
            "fingerprint": now,
        }
    manifest["fingerprint_run"] = "plantsim " + " ".join(FINGERPRINT_RUN)
    write_manifest(folder, manifest)


def stale(folder: Path, plantsim: str):
    """[(figure, why, command)] of every figure that no longer matches."""
    manifest = read_manifest(folder)
    recorded = manifest["figures"]
    now = fingerprint(plantsim)
    found = []
    for png in sorted(p.name for p in folder.glob("*.png")):
        if png not in recorded:
            found.append((png, "not in the manifest", FIGURES.get(png, {}).get("command", "?")))
    for name, entry in sorted(recorded.items()):
        made = FIGURES.get(name)
        command = made["command"] if made else entry.get("command", "?")
        path = folder / name
        if not path.exists():
            found.append((name, "missing", command))
        elif made is None:
            found.append((name, "no longer made by any script", command))
        elif entry.get("fingerprint") != now:
            found.append((name, "the plant's bits changed since it was made", command))
        elif entry.get("sources_sha256") != sources_digest(made["sources"]):
            found.append((name, "a script that makes it changed", command))
        elif entry.get("png_sha256") != sha256_file(path):
            found.append((name, "the PNG is not the one recorded", command))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("action", choices=["check", "record", "fingerprint"])
    parser.add_argument("figures", nargs="*", help="figures to record")
    parser.add_argument("--plantsim", required=True, help="the plantsim command of the build")
    parser.add_argument("--dir", default=str(FIGURE_DIR), help="folder of the figures and manifest")
    args = parser.parse_intermixed_args()
    folder = Path(args.dir)
    if args.action == "fingerprint":
        print(fingerprint(args.plantsim))
    elif args.action == "record":
        record(folder, args.plantsim, args.figures)
    else:
        found = stale(folder, args.plantsim)
        if not found:
            print(f"figures: all {len(read_manifest(folder)['figures'])} figures match this build")
            return
        print("stale figures in", folder)
        for name, why, command in found:
            print(f"  {name}: {why}; remake with: {command}")
        print(f"(all of them: {MAKE_ALL})")
        sys.exit(1)


if __name__ == "__main__":
    main()
