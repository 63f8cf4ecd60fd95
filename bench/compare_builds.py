#!/usr/bin/python3
"""The step cost of two builds of the plant, measured in one run.

    bench/compare_builds.py BASE_BENCH NEW_BENCH [--rounds 11] [--core 3]

BASE_BENCH and NEW_BENCH are two plant_bench binaries (say, of the main
branch and of a change). Each round runs BM_Step_Plant (or --base-benchmark) in both, and in the
new one also the benchmarks named with --also (by default the split-stream
and scaled-option steps; every figure is per plant step, from the plant
steps a benchmark counts, so that batches compare with one plant), the order of the two builds alternating from round
to round, all pinned to one core so both see the same machine. Prints the
median CPU time per step of each, and the median of the per-round ratios
new / base, which moves much less than either time on a shared machine.
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile

_only = {}


def run(binary, pattern, core, min_time):
    """CPU ns per step of each benchmark matching pattern, one run pinned to core."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "figures.json")
        cmd = ["taskset", "-c", str(core), binary, f"--benchmark_filter={pattern}",
               f"--benchmark_min_time={min_time}", f"--benchmark_out={out}",
               "--benchmark_out_format=json"]
        # Builds that know --benchmarks_only skip the summaries after the
        # benchmarks; older ones refuse it and run them.
        if _only.get(binary, True):
            done = subprocess.run(cmd[:3] + ["--benchmarks_only"] + cmd[3:], capture_output=True)
            _only[binary] = done.returncode == 0
        if not _only[binary]:
            subprocess.run(cmd, check=True, capture_output=True)
        with open(out) as f:
            return {b["name"]: per_step(b) for b in json.load(f)["benchmarks"]}


def per_step(b):
    """CPU ns per plant step: from the items (plant steps) per CPU second
    when the benchmark counts them, else the time of one iteration."""
    return 1e9 / b["items_per_second"] if b.get("items_per_second") else b["cpu_time"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("base")
    ap.add_argument("new")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--core", type=int, default=3)
    ap.add_argument("--min-time", default="0.5")
    ap.add_argument("--also", default="BM_Step_Plant_Split,BM_Step_Plant_Scaled")
    ap.add_argument("--base-benchmark", default="BM_Step_Plant",
                    help="the base build's benchmark the ratios are to, and the new build's first")
    a = ap.parse_args()
    also = [n for n in a.also.split(",") if n]
    base_name = a.base_benchmark
    new_pattern = "^(" + "|".join([base_name] + also) + ")$"
    times = {"base": [], "new": {n: [] for n in [base_name] + also}}
    ratios = {n: [] for n in [base_name] + also}
    for r in range(a.rounds):
        order = ["base", "new"] if r % 2 == 0 else ["new", "base"]
        got = {}
        for which in order:
            if which == "base":
                got["base"] = run(a.base, f"^{base_name}$", a.core, a.min_time)[base_name]
            else:
                got["new"] = run(a.new, new_pattern, a.core, a.min_time)
        times["base"].append(got["base"])
        for n in ratios:
            times["new"][n].append(got["new"][n])
            ratios[n].append(got["new"][n] / got["base"])
    print(f"{a.rounds} rounds on core {a.core}, CPU time per step (median)")
    print(f"  base {base_name:<24} {statistics.median(times['base']):8.1f} ns")
    for n in ratios:
        print(f"  new  {n:<24} {statistics.median(times['new'][n]):8.1f} ns   "
              f"ratio to base {statistics.median(ratios[n]):.4f}")


if __name__ == "__main__":
    main()
