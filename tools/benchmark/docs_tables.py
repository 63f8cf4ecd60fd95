"""The tables of docs/benchmark.md from a benchmark's results.csv.

    PYTHONPATH=build/python /usr/bin/python3 tools/benchmark/docs_tables.py results/results.csv [--sample-s 180]

Per fault and detector: the detection rate, the AUC and the median
detection delay, rounded to the sampling ("–" where half of the runs or
more never detected); then the summary over faults, with the run-level
false detection rate. results.csv keeps the full precision.
"""
import argparse

import pandas as pd

from plantsim.metrics import delay_text


def _number(h: float) -> str:
    return delay_text(h, SAMPLE_S).removesuffix(" h")


def per_fault(table: pd.DataFrame, detectors) -> list:
    lines = ["| flag | disturbance | " + " | ".join(detectors) + " |",
             "|---|---|" + "---:|" * len(detectors)]
    faults = [f for f in dict.fromkeys(table["fault"]) if f not in ("0", "all")]
    for fault in faults:
        cells = []
        for d in detectors:
            r = table[(table["detector"] == d) & (table["fault"] == fault)].iloc[0]
            shown = "–" if 2 * r["never_detected"] >= r["runs"] else delay_text(r["delay_median_h"], SAMPLE_S)
            cells.append(f"{r['detection_rate']:.2f} / {r['auc']:.2f} ({shown})")
        key = table[table["fault"] == fault]["disturbance"].iloc[0]
        lines.append(f"| {fault} | `{key}` | " + " | ".join(cells) + " |")
    return lines


def summary(table: pd.DataFrame, detectors) -> list:
    rows = {d: table[(table["detector"] == d) & (table["fault"] == "all")].iloc[0] for d in detectors}
    normal = {d: table[(table["detector"] == d) & (table["fault"] == "0")].iloc[0] for d in detectors}
    faulty_runs = int(next(iter(rows.values()))["runs"])
    normal_runs = int(next(iter(normal.values()))["runs"])
    measures = [
        ("mean detection rate", lambda r, n: f"{r['detection_rate']:.3f}"),
        ("false-alarm rate (95 % interval)",
         lambda r, n: f"{r['false_alarm_rate']:.3f} ({r['false_alarm_low']:.3f}–{r['false_alarm_high']:.3f})"),
        ("median delay, h (quartiles)", lambda r, n: f"{_number(r['delay_median_h'])} "
                                                     f"({_number(r['delay_q1_h'])}–{_number(r['delay_q3_h'])})"),
        (f"runs never detected (of {faulty_runs})", lambda r, n: f"{int(r['never_detected'])}"),
        (f"fault-free runs detected (of {normal_runs})",
         lambda r, n: f"{round(r['false_detection_rate'] * normal_runs)}"),
        ("mean AUC", lambda r, n: f"{r['auc']:.3f}"),
    ]
    lines = ["| | " + " | ".join(detectors) + " |", "|---|" + "---:|" * len(detectors)]
    for label, cell in measures:
        lines.append(f"| {label} | " + " | ".join(cell(rows[d], normal[d]) for d in detectors) + " |")
    return lines


def main():
    global SAMPLE_S
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("csv", help="results.csv of python3 -m plantsim benchmark")
    parser.add_argument("--sample-s", type=int, default=180, help="the protocol's sample interval, s")
    args = parser.parse_args()
    SAMPLE_S = args.sample_s
    table = pd.read_csv(args.csv, dtype={"fault": str})
    detectors = list(dict.fromkeys(table["detector"]))
    print("\n".join(per_fault(table, detectors) + [""] + summary(table, detectors)))


SAMPLE_S = 180

if __name__ == "__main__":
    main()
