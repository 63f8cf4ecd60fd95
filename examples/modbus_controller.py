#!/usr/bin/python3
"""A controller on the other side of the wire: PI loops that hold the plant
over Modbus/TCP, as a PLC program would, with the server's own controller
off. Start the plant in lockstep without its controller, then this:

    plantsim serve --lockstep --controller none &
    python3 examples/modbus_controller.py --port 5020 --hours 8

Every cycle reads the binary32 measurements, runs the loops whose sample
instant it is, writes the six valves they move in one request, and advances
the plant by one cycle. The loops are velocity-form PI laws,
    output += gain * (-(y - y_prev) + sample / reset * (setpoint - y)),
clamped to 0..100 %; the reactor level loop moves the separator
temperature loop's setpoint (a cascade). The feeds, recycle and agitator
stay where the plant started. Exits 0 when the hours ran without a trip,
1 when the plant tripped (naming the limit).
"""
import argparse
import struct
import sys

from pymodbus.client import ModbusTcpClient

CYCLE_S = 5                 # plant seconds per cycle
VALVES_AT = 10              # holding register of the binary32 command of valve 6
FIRST_VALVE, LAST_VALVE = 6, 11
LIMITS = ["reactor_pressure_high", "reactor_level_high", "reactor_level_low", "reactor_temp_high",
          "separator_level_high", "separator_level_low", "stripper_level_high", "stripper_level_low"]


class PI:
    """One loop: measurement number, valve number (or None for a cascade),
    setpoint, gain (% per unit of the measurement), reset (h), sample (s)."""

    def __init__(self, meas, valve, setpoint, gain, reset_h, sample_s):
        self.meas, self.valve, self.setpoint = meas, valve, setpoint
        self.gain, self.reset_s, self.sample_s = gain, reset_h * 3600.0, sample_s
        self.last = None

    def update(self, y, output, lo=0.0, hi=100.0):
        if self.last is None:
            self.last = y
        output += self.gain * (-(y - self.last) + self.sample_s / self.reset_s * (self.setpoint - y))
        self.last = y
        return min(hi, max(lo, output))


def loops():
    separator_temp = PI(11, 11, 80.1, -4.5, 0.0667, 5)
    return separator_temp, [
        PI(9, 10, 120.4, -11.0, 0.0333, 5),    # reactor temperature -> reactor coolant
        PI(12, 7, 50.0, -1.5, 1.0, 10),        # separator level -> separator underflow
        PI(15, 8, 50.0, -1.5, 0.667, 10),      # stripper level -> product valve
        PI(7, 6, 2705.0, -1.1, 0.45, 10),      # reactor pressure -> purge
        separator_temp,                        # separator temperature -> separator coolant
        PI(18, 9, 65.7, 2.0, 0.5, 10),         # stripper temperature -> stripper heating
    ]


def floats(regs):
    return [struct.unpack(">f", struct.pack(">2H", *regs[i:i + 2]))[0] for i in range(0, len(regs), 2)]


def float_regs(values):
    return [r for v in values for r in struct.unpack(">2H", struct.pack(">f", v))]


def checked(r):
    if r.isError():
        raise RuntimeError(f"the server refused a request: {r}")
    return r


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=5020)
    ap.add_argument("--hours", type=float, default=8.0, help="simulated hours to run (default 8)")
    a = ap.parse_args(argv)
    c = ModbusTcpClient(a.host, port=a.port)
    if not c.connect():
        print(f"cannot connect to {a.host}:{a.port}", file=sys.stderr)
        return 2
    separator_temp, pis = loops()
    reactor_level = PI(8, None, 75.0, 0.6, 3.0, 60)  # moves separator_temp.setpoint
    valves = floats(checked(c.read_holding_registers(VALVES_AT, 12, slave=1)).registers)
    cycles = int(a.hours * 3600 / CYCLE_S)
    for n in range(cycles):
        t = n * CYCLE_S
        meas = [None] + floats(checked(c.read_input_registers(0, 82, slave=1)).registers)
        if t % reactor_level.sample_s == 0:
            separator_temp.setpoint = reactor_level.update(meas[8], separator_temp.setpoint, 60.0, 100.0)
        for pi in pis:
            if t % pi.sample_s == 0:
                k = pi.valve - FIRST_VALVE
                valves[k] = pi.update(meas[pi.meas], valves[k])
        checked(c.write_registers(VALVES_AT, float_regs(valves), slave=1))
        checked(c.write_register(500, CYCLE_S, slave=1))
        if n % 60 == 59 and checked(c.read_discrete_inputs(8, 1, slave=1)).bits[0]:
            break
    trip = checked(c.read_discrete_inputs(0, 9, slave=1)).bits
    status = checked(c.read_input_registers(500, 4, slave=1)).registers
    hours = struct.unpack(">d", struct.pack(">4H", *status))[0]
    c.close()
    if trip[8]:
        crossed = [LIMITS[k] for k in range(8) if trip[k]]
        print(f"tripped by {hours:.4f} h: {', '.join(crossed)}")
        return 1
    print(f"held the plant {hours:.4f} h without a trip")
    return 0


if __name__ == "__main__":
    sys.exit(main())
