"""The benchmark's protocols: everything a comparison depends on, by name and version.

A protocol fixes the runs of each part (training, calibration, test: their
hours, the sampling, the fault onset, the faults, the seeds, disjoint
between parts), the training rows used, the columns a detector sees, the
threshold rule and the false-alarm rate it is set for, the baselines'
component rule, the persistence rule and the controller variant. PROTOCOLS holds the named ones;
Protocol.options() changes settings (OPTIONS) and renames the protocol
after them, so that no changed protocol passes for a named one.
"""
from __future__ import annotations

import json
from dataclasses import dataclass, field, replace
from typing import Optional

from . import names

PARTS = ("train", "calibration", "test")


def _detector_columns():
    """The measurements and every valve command but the two the controller never moves."""
    held = {"mv_5", "mv_12"}  # constant in closed loop: nothing to learn, a zero variance
    return tuple([f"meas_{k}" for k in range(1, len(names.MEASUREMENTS) + 1)]
                 + [f"mv_{k}" for k in range(1, len(names.VALVES) + 1) if f"mv_{k}" not in held])


@dataclass(frozen=True)
class Protocol:
    name: str
    version: int                  # changes whenever anything below changes
    hours: float                  # h, length of every run whose part gives none below
    sample_s: int                 # s between rows
    onset_h: float                # h, when the fault of a test run switches on
    faults: tuple                 # disturbance flags of the faulty test runs
    train_seeds: tuple            # fault-free runs the detector is fit on
    calibration_seeds: tuple      # fault-free runs the threshold is set on (none: theoretical limits)
    test_seeds: tuple             # a fault-free run and a run of every fault per seed
    alarm_rate: float = 0.01      # false-alarm rate the threshold is set for
    persistence: int = 3          # consecutive alarms that make a detection
    skip_rows: int = 1            # rows left out at the start of each run (row 0: no noise)
    record: tuple = ("meas", "mv", "labels")
    columns: tuple = field(default_factory=_detector_columns)  # what a detector sees
    train_hours: Optional[float] = None        # h, length of a training run (None: hours)
    calibration_hours: Optional[float] = None  # h, length of a calibration run (None: hours)
    test_hours: Optional[float] = None         # h, length of a test run (None: hours)
    train_samples: Optional[int] = None  # rows of each training run fit on, after skip_rows (None: all)
    threshold: str = "empirical"  # limits.THRESHOLDS: calibration quantile, theoretical, chi2
    components: str = "variance"  # limits.COMPONENTS: the baselines' rule for their model's size
    variance: float = 0.9         # share of the variance the "variance" rule keeps
    task: str = "detection"       # or "classification": training runs of every fault, labelled
    controller: str = ""          # controller variant of every run (settings text; "": the base design)

    def __post_init__(self):
        from .limits import COMPONENTS, THRESHOLDS
        sets = [set(self.train_seeds), set(self.calibration_seeds), set(self.test_seeds)]
        if any(a & b for i, a in enumerate(sets) for b in sets[i + 1:]):
            raise ValueError(f"protocol {self.name}: training, calibration and test seeds must be disjoint")
        for what, value, allowed in (("threshold", self.threshold, THRESHOLDS),
                                     ("components", self.components, COMPONENTS),
                                     ("task", self.task, TASKS)):
            if value not in allowed:
                raise ValueError(f"protocol {self.name}: {what} {value!r}; expected one of {', '.join(allowed)}")
        for part in PARTS:
            if not self.hours_of(part) > 0:
                raise ValueError(f"protocol {self.name}: {part}_hours {self.hours_of(part)!r}: expected hours > 0")
        if not 0 < self.alarm_rate < 1:
            raise ValueError(f"protocol {self.name}: alarm_rate {self.alarm_rate!r}: expected a rate between 0 and 1")
        if self.persistence < 1:
            raise ValueError(f"protocol {self.name}: persistence {self.persistence!r}: expected at least 1 alarm")
        if self.train_samples is not None and self.train_samples < 2:
            raise ValueError(f"protocol {self.name}: train_samples {self.train_samples!r}: expected at least 2 rows")
        if not 0 < self.variance <= 1:
            raise ValueError(f"protocol {self.name}: variance {self.variance!r}: expected a share above 0, at most 1")
        if self.threshold == "empirical" and self.task == "detection" and not self.calibration_seeds:
            raise ValueError(f"protocol {self.name}: the empirical threshold needs calibration runs; "
                             "give calibration seeds or threshold 'theoretical' or 'chi2'")
        if self.sample_s < 1:
            raise ValueError(f"protocol {self.name}: sample_s {self.sample_s!r}: expected at least 1 s")
        _controller_variant(self.name, self.controller)  # refused with its key named before any data

    def hours_of(self, part: str) -> float:
        """h, the length of a run of one part."""
        given = {"train": self.train_hours, "calibration": self.calibration_hours, "test": self.test_hours}[part]
        return self.hours if given is None else given

    def parts(self) -> tuple:
        """The parts with runs: a protocol on theoretical limits may have no calibration runs."""
        return tuple(p for p in PARTS if p != "calibration" or self.calibration_seeds)

    def grid(self, part: str) -> str:
        """The grid file (TOML text) of one part: train, calibration or test."""
        seeds = {"train": self.train_seeds, "calibration": self.calibration_seeds,
                 "test": self.test_seeds}[part]
        labelled = part == "test" or (part == "train" and self.task == "classification")
        faults = (0, *self.faults) if labelled else (0,)
        return "\n".join([
            'format = "hdf5"',
            "[base]",
            f"hours = {self.hours_of(part)!r}",
            f"sample_s = {self.sample_s}",
            "record = [" + ", ".join(f'"{g}"' for g in self.record) + "]",
            *([f"controller = {json.dumps(self.controller)}"] if self.controller else []),
            "[axes]",
            f"faults = {list(faults)}",
            f"onsets_h = [{self.onset_h!r}]",
            f"seeds = {list(seeds)}",
            ""])

    def options(self, **changes) -> "Protocol":
        """This protocol with some settings changed (OPTIONS); its name then
        records them (small+persistence=6), so that no result passes for the
        named protocol's. Unchanged settings give back this protocol."""
        unknown = [k for k in changes if k not in OPTIONS]
        if unknown:
            raise ValueError(f"protocol options {unknown}: expected among {', '.join(OPTIONS)}")
        if changes.get("controller") is not None:  # the base design by any spelling is no variant
            changes["controller"] = _controller_variant(self.name, changes["controller"])
        changes = {k: v for k, v in changes.items() if v is not None and getattr(self, k) != v}
        if not changes:
            return self
        name = self.name + "".join(f"+{k}={v}" for k, v in sorted(changes.items()))
        return replace(self, name=name, **changes)


def _controller_variant(protocol_name: str, settings) -> str:
    """settings, checked as every host checks a controller variant; "" when
    they leave the base design as it is."""
    if not isinstance(settings, str):
        raise TypeError(f"protocol {protocol_name}: controller {settings!r}: expected a settings text "
                        "(LOOP.PARAMETER=VALUE, ...)")
    if not settings:
        return ""
    from . import Controller
    try:
        return settings if Controller(settings).settings else ""
    except ValueError as error:
        raise ValueError(f"protocol {protocol_name}: controller: {error}") from None


TASKS = ("detection", "classification")

# The settings a protocol's options may change, with their type and meaning
# (the command's --OPTION flags come from this table).
OPTIONS = {
    "train_hours": (float, "h, length of a training run"),
    "calibration_hours": (float, "h, length of a calibration run"),
    "test_hours": (float, "h, length of a test run"),
    "sample_s": (int, "s between rows of every run"),
    "train_samples": (int, "rows of each training run the detector is fit on"),
    "threshold": (str, "alarm threshold: empirical (calibration quantile), theoretical (F for T2, "
                       "Jackson-Mudholkar for Q) or chi2"),
    "alarm_rate": (float, "false-alarm rate the threshold is set for"),
    "components": (str, "the baselines' number of components: variance (cumulative share) or parallel "
                        "(parallel analysis)"),
    "variance": (float, "share of the variance the variance rule keeps"),
    "persistence": (int, "consecutive alarms that make a detection"),
    "controller": (str, "controller variant of every run, as LOOP.PARAMETER=VALUE settings separated by "
                        "commas (docs/control.md)"),
}

_LARGE_TEST = tuple(range(30001, 30031))

PROTOCOLS = {
    # For first use and tests: about a minute on two cores with any baseline.
    "small": Protocol("small", 1, hours=24.0, sample_s=180, onset_h=8.0, faults=tuple(range(1, 21)),
                      train_seeds=tuple(range(1001, 1005)), calibration_seeds=tuple(range(2001, 2005)),
                      test_seeds=tuple(range(3001, 3004))),
    # For papers: thirty test runs per fault, twenty training and twenty calibration runs.
    "large": Protocol("large", 1, hours=48.0, sample_s=180, onset_h=8.0, faults=tuple(range(1, 21)),
                      train_seeds=tuple(range(10001, 10021)), calibration_seeds=tuple(range(20001, 20021)),
                      test_seeds=_LARGE_TEST),
    # The set-up of most PCA monitoring studies: 500 training samples from one
    # fault-free run, theoretical limits, six alarms in a row; large's test runs.
    "standard": Protocol("standard", 1, hours=48.0, sample_s=180, onset_h=8.0, faults=tuple(range(1, 21)),
                         train_seeds=(40001,), calibration_seeds=(), test_seeds=_LARGE_TEST,
                         train_hours=25.0, train_samples=500, threshold="theoretical", persistence=6),
    # Classification: four labelled training runs of every fault; small's test runs.
    "small-classification": Protocol(
        "small-classification", 1, hours=24.0, sample_s=180, onset_h=8.0, faults=tuple(range(1, 21)),
        train_seeds=tuple(range(5001, 5005)), calibration_seeds=(), test_seeds=tuple(range(3001, 3004)),
        task="classification"),
}


def protocol(name_or_protocol, **options) -> Protocol:
    """A protocol by name (PROTOCOLS) or itself, with options (OPTIONS) changed."""
    if isinstance(name_or_protocol, Protocol):
        return name_or_protocol.options(**options)
    if name_or_protocol not in PROTOCOLS:
        raise ValueError(f"unknown protocol {name_or_protocol!r}; known: {', '.join(PROTOCOLS)}")
    return PROTOCOLS[name_or_protocol].options(**options)
