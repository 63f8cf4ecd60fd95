#!/usr/bin/python3
"""Instructions per plant step by stage, counted by callgrind.

    bench/stage_profile.py BASE_PROFILE NEW_PROFILE [--plants 16]

BASE_PROFILE and NEW_PROFILE are two stage_profile binaries (bench/
stage_profile.cpp; the base one of a tree from before the batch, built
against that tree's library). Runs under valgrind --tool=callgrind one
simulated hour of one plant alone in each, and of PLANTS plants in a batch
(portable and wide code) in the new one, and prints a table (Markdown) of
the instructions per plant step of each stage of the evaluation, inclusive
of what the stage calls, and of the whole run. Instruction counts, not time:
they do not move with the machine's load.
"""
import argparse
import os
import re
import subprocess
import tempfile

STEPS = 3600

# Stage: the functions whose inclusive count it is: the first list summed,
# or, when a second list is given, whichever of the two sums is larger (a
# plant alone runs the stage function, which calls the parts; a batch runs
# the parts, and the stage function only at the start).
STAGES = [
    ("flags", ["plant::normalise_flags"]),
    ("walks", ["plant::update_walks", "plant::reset_walks_at_time_zero"]),
    ("disturbed inputs", ["plant::compute_disturbed_inputs"]),
    ("vessels and temperature solves", ["plant::compute_vessel_states"],
     ["plant::vessel_holdups_and_energies", "plant::mixture_temperatures",
      "plant::vessel_volumes_and_pressures"]),
    ("kinetics", ["plant::compute_kinetics"]),
    ("stream properties", ["plant::compute_stream_properties"]),
    ("flows", ["plant::compute_flows"]),
    ("heat transfer", ["plant::compute_heat_transfer"]),
    ("measurements", ["plant::compute_measurements"]),
    ("shutdown test", ["plant::test_shutdown_limits"]),
    ("measurement noise (generator)", ["plant::(anonymous namespace)::noise_together"],
     ["plant::add_measurement_noise"]),
    ("analyzers", ["plant::run_analyzers"]),
    ("balances", ["plant::compute_balances"]),
    ("valves", ["plant::update_valves"]),
    ("unpack and pack", ["plant::unpack_data_store", "plant::pack_data_store"]),
]


def inclusive_counts(binary, mode, plants):
    """{function name: inclusive instructions} and the program's total."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", binary,
                        mode, str(plants)], check=True, capture_output=True)
        text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                              check=True, capture_output=True, text=True).stdout
    counts, total = {}, None
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(.*)$", line)
        if not m:
            continue
        n = int(m.group(1).replace(",", ""))
        rest = m.group(2)
        if "PROGRAM TOTALS" in rest:
            total = n
            continue
        name = rest.split(":", 1)[-1] if ":" in rest else rest
        name = re.sub(r"\s*\[.*\]$", "", name)
        key = re.sub(r"\(.*$", "", name) if "(anonymous namespace)" not in name else \
            name.split("(anonymous namespace)::", 1)[0] + "(anonymous namespace)::" + \
            re.sub(r"[<(].*$", "", name.split("(anonymous namespace)::", 1)[1])
        counts[key] = counts.get(key, 0) + n
    return counts, total


def stage_row(counts, stage):
    sums = [sum(counts.get(f, 0) for f in names) for names in stage[1:]]
    return max(sums)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("base")
    ap.add_argument("new")
    ap.add_argument("--plants", type=int, default=16)
    a = ap.parse_args()
    runs = [("before: one plant, step(1)", a.base, "alone", 1),
            ("after: one plant, step(1)", a.new, "alone", 1),
            (f"after: batch of {a.plants}, portable", a.new, "portable", a.plants),
            (f"after: batch of {a.plants}, wide", a.new, "wide", a.plants)]
    columns = []
    for label, binary, mode, plants in runs:
        counts, total = inclusive_counts(binary, mode, plants)
        per = plants * STEPS
        rows = [stage_row(counts, stage) / per for stage in STAGES]
        columns.append((label, rows, total / per))
    print("| stage | " + " | ".join(c[0] for c in columns) + " |")
    print("|---|" + "---|" * len(columns))
    for i, stage in enumerate(STAGES):
        cells = []
        for _, rows, total in columns:
            cells.append(f"{rows[i]:,.0f} ({100 * rows[i] / total:.0f} %)" if rows[i] else "-")
        print(f"| {stage[0]} | " + " | ".join(cells) + " |")
    cells = []
    for _, rows, total in columns:
        rest = total - sum(rows)
        cells.append(f"{rest:,.0f} ({100 * rest / total:.0f} %)")
    print("| the rest (state update, trip, the batch's gathering, start-up) | " + " | ".join(cells) + " |")
    print("| **whole step** | " + " | ".join(f"**{c[2]:,.0f}**" for c in columns) + " |")


if __name__ == "__main__":
    main()
