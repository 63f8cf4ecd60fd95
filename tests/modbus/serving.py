"""Starting `plantsim serve` on a free loopback port for the tests, and the
register arithmetic they share."""
import contextlib
import os
import re
import signal
import struct
import subprocess

PLANTSIM = os.environ["PLANTSIM"]


@contextlib.contextmanager
def serving(*args, exit_code=0, preexec_fn=None, stderr=None):
    """Yields the port of a server started with args; stops it with SIGTERM
    and checks that it exits exit_code. Its standard error is appended to
    the list stderr when one is given."""
    p = subprocess.Popen([PLANTSIM, "serve", "--listen", "127.0.0.1:0", *args], preexec_fn=preexec_fn,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = p.stdout.readline()
        m = re.match(r"listening on 127\.0\.0\.1:(\d+),", line)
        assert m, f"no listening line: {line!r} {p.stderr.read() if p.poll() is not None else ''}"
        yield int(m.group(1))
    finally:
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
        try:
            rc = p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            raise
        errors = p.stderr.read()
        if stderr is not None:
            stderr.append(errors)
        p.stdout.close()
        p.stderr.close()
    assert rc == exit_code, f"plantsim serve exited {rc}: {errors}"


def doubles(regs):
    return [struct.unpack(">d", struct.pack(">4H", *regs[i:i + 4]))[0] for i in range(0, len(regs), 4)]


def floats(regs):
    return [struct.unpack(">f", struct.pack(">2H", *regs[i:i + 2]))[0] for i in range(0, len(regs), 2)]


def double_regs(x):
    return list(struct.unpack(">4H", struct.pack(">d", x)))


def float_regs(x):
    return list(struct.unpack(">2H", struct.pack(">f", x)))


def bits(x):
    return struct.pack(">d", x)


def measurements(client):
    """The 41 measurements from their binary64 registers (two reads)."""
    a = client.read_input_registers(200, 124, slave=1)
    b = client.read_input_registers(324, 40, slave=1)
    assert not a.isError() and not b.isError()
    return doubles(a.registers + b.registers)


def advance(client, n):
    r = client.write_register(500, n, slave=1)
    assert not r.isError(), r


def step_count(client):
    regs = client.read_input_registers(504, 4, slave=1).registers
    return regs[0] << 48 | regs[1] << 32 | regs[2] << 16 | regs[3]
