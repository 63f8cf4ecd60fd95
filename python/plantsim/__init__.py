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
from ._plantsim import (CONTROLLER_PACKED_COUNT, FLAG_COUNT, LIMIT_COUNT, MEAS_COUNT,
                        PACKED_COUNT, STATE_COUNT, STEP_HOURS, VALVE_COUNT, Controller,
                        EvaluationReport, Grid, Plant, Scenario, TripStatus)
from .files import read_run_file
from .runs import dataset, load_dataset, run


def plot(run, out=None, title=None):
    """The key trends of a run (see plantsim.plots.plot); matplotlib is loaded on first use."""
    from .plots import plot as draw
    return draw(run, out=out, title=title)


def plot_faults(dataset, signal, out=None, seed=None):
    """One signal across the faults of a dataset (see plantsim.plots.plot_faults)."""
    from .plots import plot_faults as draw
    return draw(dataset, signal, out=out, seed=seed)

__all__ = [
    "Plant", "Controller", "TripStatus", "EvaluationReport", "names",
    "Scenario", "Grid", "run", "dataset", "load_dataset", "read_run_file",
    "plot", "plot_faults",
    "STATE_COUNT", "MEAS_COUNT", "VALVE_COUNT", "FLAG_COUNT", "LIMIT_COUNT",
    "PACKED_COUNT", "CONTROLLER_PACKED_COUNT", "STEP_HOURS",
]
