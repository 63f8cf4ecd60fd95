"""The plant's names table: measurements, valves, disturbance flags and
operating limits, and the controller's loops and setpoints.

Every entry has its 1-based ``number`` (as in the tables, the C++ library and
the column keys ``meas_7``) and its 0-based ``index`` into the numpy arrays
of a Plant (``plant.meas[entry.index]``). The rows come from the C++ table;
nothing here repeats them.
"""
from __future__ import annotations

from typing import NamedTuple

from . import _plantsim


class Signal(NamedTuple):
    number: int        # 1-based, as in the tables
    key: str           # short identifier
    unit: str          # engineering unit, "" for none
    description: str   # one line


class Limit(NamedTuple):
    number: int
    key: str
    unit: str
    description: str
    threshold: float   # in unit
    high: bool         # True: crossed when above; False: when below
    meas: int          # 1-based measurement it reads; 0: a liquid volume in m3


class Loop(NamedTuple):
    number: int
    key: str
    unit: str          # of its measurement and setpoint
    output_unit: str
    description: str
    meas: int          # 1-based measurement it reads
    valve: int         # 1-based valve it writes; 0: another loop or a ratio


class Setpoint(NamedTuple):
    number: int
    key: str
    unit: str
    description: str
    loop: int          # loop whose setpoint it is
    lo: float          # valid range, in unit: set_setpoint refuses values outside lo..hi
    hi: float


for _entry in (Signal, Limit, Loop, Setpoint):
    _entry.index = property(lambda self: self.number - 1,
                            doc="0-based position in the numpy vector of its kind")

MEASUREMENTS = tuple(Signal(*row) for row in _plantsim._measurement_table())
VALVES = tuple(Signal(*row) for row in _plantsim._valve_table())
DISTURBANCES = tuple(Signal(*row) for row in _plantsim._disturbance_table())
STATES = tuple(Signal(*row) for row in _plantsim._state_table())
WALKS = tuple(Signal(*row) for row in _plantsim._walk_table())
LIMITS = tuple(Limit(*row) for row in _plantsim._limit_table())
LOOPS = tuple(Loop(*row) for row in _plantsim._loop_table())
SETPOINTS = tuple(Setpoint(*row) for row in _plantsim._setpoint_table())


def _lookup(table, name, what):
    def find(key_or_number):
        if isinstance(key_or_number, bool) or not isinstance(key_or_number, (int, str)):
            raise TypeError(f"a {what} is given by its key (str) or its 1-based number (int), "
                            f"got {type(key_or_number).__name__}")
        # The library's one lookup by number or key, and its messages.
        return table[_plantsim._number_or_key(name, str(key_or_number)) - 1]

    find.__doc__ = f"The {what} entry for a key or a 1-based number."
    return find


_Table = _plantsim._NameTable
measurement = _lookup(MEASUREMENTS, _Table.measurement, "measurement")
valve = _lookup(VALVES, _Table.valve, "valve")
disturbance = _lookup(DISTURBANCES, _Table.disturbance, "disturbance flag")
state = _lookup(STATES, _Table.state, "state")
walk = _lookup(WALKS, _Table.walk, "random-walk process")
limit = _lookup(LIMITS, _Table.limit, "operating limit")
loop = _lookup(LOOPS, _Table.loop, "controller loop")
setpoint = _lookup(SETPOINTS, _Table.setpoint, "setpoint")


def meas_index(key: str) -> int:
    """0-based index into plant.meas of the measurement with this key."""
    return measurement(key).index


def mv_index(key: str) -> int:
    """0-based index into plant.mv of the valve with this key."""
    return valve(key).index
