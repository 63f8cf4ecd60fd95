"""plantsim: the continuous chemical plant simulation from Python.

    import plantsim
    plant = plantsim.Plant()                 # base case, time 0
    plant.set_disturbance("feed_3_loss")     # or by number: 6
    plant.step(3600)                         # one simulated hour, in C++
    plant.meas_by_key("reactor_pressure")    # kPa g

Numpy vectors are 0-based (plant.meas[6] is measurement 7); the names table
in plantsim.names gives each entry's 1-based number and 0-based index.
"""
from . import names
from ._plantsim import __version__  # the project's version, as `plantsim --version` gives it
from ._plantsim import (CONTROLLER_PACKED_COUNT, FLAG_COUNT, LIMIT_COUNT, MEAS_COUNT,
                        PACKED_COUNT, SESSION_LOG_KEPT, STATE_COUNT, STEP_HOURS, VALVE_COUNT, Change,
                        Controller, EvaluationReport, Grid, LogEntry, Plant, PlantOptions, RunFailedError,
                        Scenario, Session, SessionSnapshot, StepReport, TripStatus, step_together)

# Loaded on first use, so that `import plantsim` (on every worker of a
# cluster, too) brings in neither pandas nor matplotlib.
_LAZY = {"run": "runs", "dataset": "runs", "load_dataset": "runs", "xy": "runs", "read_run_file": "files",
         "plot": "plots", "plot_faults": "plots"}


def __getattr__(name):
    if name in _LAZY:
        import importlib
        return getattr(importlib.import_module(f".{_LAZY[name]}", __name__), name)
    raise AttributeError(f"module 'plantsim' has no attribute {name!r}")


def __dir__():
    return sorted(list(globals()) + list(_LAZY))

__all__ = [
    "__version__", "Plant", "PlantOptions", "Controller", "Session", "SessionSnapshot", "StepReport", "LogEntry",
    "Change", "TripStatus", "EvaluationReport", "names", "step_together",
    "Scenario", "Grid", "RunFailedError", "run", "dataset", "load_dataset", "xy", "read_run_file",
    "plot", "plot_faults",
    "STATE_COUNT", "MEAS_COUNT", "VALVE_COUNT", "FLAG_COUNT", "LIMIT_COUNT",
    "PACKED_COUNT", "CONTROLLER_PACKED_COUNT", "SESSION_LOG_KEPT", "STEP_HOURS",
]
