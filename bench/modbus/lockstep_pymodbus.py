#!/usr/bin/python3
"""Lockstep cycles through pymodbus against plantsim serve: read the 41
measurements as binary64 (two reads), write the 12 valve commands as
binary32, advance one step.

    bench/modbus/lockstep_pymodbus.py build/plantsim [seconds]
"""
import re
import subprocess
import sys
import time

from pymodbus.client import ModbusTcpClient


def main():
    exe, seconds = sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    server = subprocess.Popen([exe, "serve", "--listen", "127.0.0.1:0", "--lockstep", "--controller", "none"],
                              stdout=subprocess.PIPE, text=True)
    try:
        port = int(re.search(r":(\d+),", server.stdout.readline()).group(1))
        c = ModbusTcpClient("127.0.0.1", port=port)
        c.connect()
        valves = c.read_holding_registers(0, 24, slave=1).registers
        cycles, t0 = 0, time.monotonic()
        while time.monotonic() - t0 < seconds:
            c.read_input_registers(200, 124, slave=1)
            c.read_input_registers(324, 40, slave=1)
            c.write_registers(0, valves, slave=1)
            c.write_register(500, 1, slave=1)
            cycles += 1
        wall = time.monotonic() - t0
        print(f"lockstep through pymodbus: {cycles} cycles in {wall:.2f} s = {cycles / wall:.0f} cycles/s")
        c.close()
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
