"""plantsim serve driven by real clients: pymodbus and mbpoll."""
import contextlib
import csv
import json
import os
import re
import resource
import signal
import subprocess
import sys
import time

import pytest
from pymodbus.client import ModbusTcpClient

sys.path.insert(0, os.path.dirname(__file__))
from serving import (PLANTSIM, advance, bits, double_regs, doubles, float_regs, floats,  # noqa: E402
                     measurements, serving, step_count)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def connect(port):
    c = ModbusTcpClient("127.0.0.1", port=port)
    assert c.connect()
    return c


def first_row(tmp_path):
    """The base case's measurements as `plantsim run` writes them at time 0."""
    out = tmp_path / "base.csv"
    subprocess.run([PLANTSIM, "run", "--hours", "0.001", "--csv", str(out)], check=True, capture_output=True)
    with open(out) as f:
        row = next(csv.DictReader(f))
    return [float(row[f"meas_{k}"]) for k in range(1, 42)]


def test_pymodbus_reads_every_measurement_and_writes_a_valve(tmp_path):
    record = tmp_path / "run.csv"
    with serving("--lockstep", "--record", str(record)) as port:
        c = connect(port)
        meas = measurements(c)
        assert [bits(x) for x in meas] == [bits(x) for x in first_row(tmp_path)]
        as32 = floats(c.read_input_registers(0, 82, slave=1).registers)
        assert as32 == [floats(float_regs(x))[0] for x in meas]  # each the binary64 rounded
        # Reactor coolant valve (10): binary64 at 236, binary32 at 18; its loop (1) goes manual.
        assert not c.write_registers(236, double_regs(41.25), slave=1).isError()
        assert doubles(c.read_holding_registers(236, 4, slave=1).registers) == [41.25]
        assert floats(c.read_holding_registers(18, 2, slave=1).registers) == [41.25]
        assert c.read_coils(100, 1, slave=1).bits[0]
        assert c.read_holding_registers(400, 1, slave=1).registers == [1]
        local = c.socket.getsockname()
        c.close()
    with open(tmp_path / "run.events.csv") as f:
        events = list(csv.DictReader(f))
    source = f"{local[0]}:{local[1]}"
    assert [(e["source"], e["kind"], e["item"], e["new_value"]) for e in events] == [
        (source, "loop_mode", "1", "1"), (source, "valve", "10", "41.25")]
    assert record.exists() and not (tmp_path / "run.csv.tmp").exists()


def mbpoll(port, *args, write=()):
    r = subprocess.run(["mbpoll", "-m", "tcp", "-p", str(port), "-0", "-1", "-o", "5", *args, "127.0.0.1", *write],
                       capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, r.stdout + r.stderr
    return r.stdout


@pytest.mark.parametrize("order,mbpoll_order", [("abcd", ["-B"]), ("cdab", [])])
def test_mbpoll_reads_a_measurement_and_writes_a_coil(order, mbpoll_order):
    # mbpoll's default word order is cdab; -B makes it abcd.
    with serving("--lockstep", "--word-order", order) as port:
        c = connect(port)
        out = mbpoll(port, *mbpoll_order, "-t", "3:float", "-r", "12", "-c", "1")
        shown = float(re.search(r"\[12\]:\s+(\S+)", out).group(1))
        regs = c.read_input_registers(200 + 4 * 6, 4, slave=1).registers
        if order == "cdab":
            regs = [regs[1], regs[0], regs[3], regs[2]]
        assert shown == pytest.approx(doubles(regs)[0], rel=1e-6)  # reactor pressure, as mbpoll prints it
        mbpoll(port, "-t", "0", "-r", "5", write=["1"])   # disturbance flag 6 on
        assert c.read_coils(0, 20, slave=1).bits[:20] == [k == 5 for k in range(20)]
        c.close()


def exception_code(r):
    return getattr(r, "exception_code", None)


@pytest.mark.parametrize("order,mbpoll_order", [("abcd", ["-B"]), ("cdab", [])])
def test_mbpoll_reads_the_plant_time_and_the_step_count(order, mbpoll_order):
    with serving("--lockstep", "--word-order", order) as port:
        c = connect(port)
        advance(c, 5400)
        time_h = float(re.search(r"\[516\]:\s+(\S+)", mbpoll(port, *mbpoll_order, "-t", "3:float", "-r", "516",
                                                              "-c", "1")).group(1))
        steps = int(re.search(r"\[518\]:\s+(\S+)", mbpoll(port, *mbpoll_order, "-t", "3:int", "-r", "518",
                                                            "-c", "1")).group(1))
        assert (time_h, steps) == (1.5, 5400)
        c.close()


def docs_example():
    """The pymodbus example of docs/modbus.md."""
    with open(os.path.join(ROOT, "docs", "modbus.md")) as f:
        text = f.read()
    start = text.index("```python\n", text.index("With pymodbus:")) + len("```python\n")
    return text[start:text.index("```", start)], text


def test_the_docs_pymodbus_example_trips_part_way_and_is_refused_after():
    code, text = docs_example()
    with serving("--lockstep") as port:
        r = subprocess.run([sys.executable, "-c", code.replace("port=5020", f"port={port}")],
                           capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, r.stdout + r.stderr
        assert f"It prints `{r.stdout.strip()}`." in text
        steps = int(re.match(r"took (\d+) of 3600", r.stdout).group(1))
        assert 0 < steps < 3600
        c = connect(port)
        assert step_count(c) == 0, "the example ends with a reset"
        c.close()


@pytest.mark.parametrize("args,request_,code", [
    (["--lockstep", "--read-only"], lambda c: c.write_register(500, 1, slave=1), 1),
    (["--lockstep", "--read-only"], lambda c: c.write_coil(200, True, slave=1), 1),
    (["--lockstep", "--controller", "none"], lambda c: c.write_registers(300, double_regs(120.4), slave=1), 2),
    (["--lockstep", "--controller", "none"], lambda c: c.write_coil(100, True, slave=1), 2),
    (["--speed", "1"], lambda c: c.write_register(500, 1, slave=1), 2),
    (["--lockstep"], lambda c: c.write_registers(200, double_regs(100.001), slave=1), 3),
    (["--lockstep"], lambda c: c.write_registers(200, double_regs(float("nan")), slave=1), 3),
    (["--lockstep"], lambda c: c.write_registers(202, double_regs(50), slave=1), 2),
    (["--lockstep"], lambda c: c.write_register(0, 0x4220, slave=1), 2),
    (["--lockstep"], lambda c: c.read_input_registers(82, 2, slave=1), 2),
])
def test_refusals_under_each_mode(args, request_, code):
    with serving(*args) as port:
        c = connect(port)
        before = measurements(c) + doubles(c.read_holding_registers(200, 48, slave=1).registers)
        assert exception_code(request_(c)) == code
        after = measurements(c) + doubles(c.read_holding_registers(200, 48, slave=1).registers)
        assert [bits(x) for x in before] == [bits(x) for x in after]
        c.close()


# Valve writes of the co-simulation: (step, valve, percent).
VALVE_WRITES = [(300, 12, 55.0), (900, 5, 24.0), (1500, 12, 45.0), (2400, 5, 21.0), (3000, 8, 46.5)]


def lockstep_hour(port, chunk):
    """One simulated hour through pymodbus with VALVE_WRITES, advancing
    at most chunk steps per write; the final binary64 measurements."""
    c = connect(port)
    at = 0
    for step, valve, percent in VALVE_WRITES + [(3600, None, None)]:
        while at < step:
            n = min(chunk, step - at)
            advance(c, n)
            at += n
        if valve:
            assert not c.write_registers(200 + 4 * (valve - 1), double_regs(percent), slave=1).isError()
    assert step_count(c) == 3600
    m = measurements(c)
    c.close()
    return m


def test_lockstep_hour_is_the_same_bits_as_plantsim_run_with_the_valve_events(tmp_path):
    with serving("--lockstep", "--seed", "7") as port:
        whole = lockstep_hour(port, 3600)
    with serving("--lockstep", "--seed", "7") as port:
        pieces = lockstep_hour(port, 250)
    out = tmp_path / "run.csv"
    events = [a for step, valve, percent in VALVE_WRITES for a in ("--valve", f"{valve}={percent!r}@{step / 3600!r}")]
    subprocess.run([PLANTSIM, "run", "--hours", "1", "--seed", "7", "--csv", str(out), *events],
                   check=True, capture_output=True)
    with open(out) as f:
        last = list(csv.DictReader(f))[-1]
    assert float(last["time_h"]) == pytest.approx(1.0)
    run = [float(last[f"meas_{k}"]) for k in range(1, 42)]
    assert [bits(x) for x in whole] == [bits(x) for x in run]
    assert [bits(x) for x in pieces] == [bits(x) for x in run]


def test_paced_plant_never_runs_ahead_of_the_clock():
    with serving("--speed", "200") as port:
        c = connect(port)
        t0 = time.monotonic()
        s0 = step_count(c)
        time.sleep(0.5)
        s1 = step_count(c)
        elapsed = time.monotonic() - t0
        c.close()
    assert s1 > s0
    assert s1 <= 200 * (elapsed + 0.5) + 1  # the server started at most 0.5 s before t0 here... and never runs ahead


def test_bad_command_lines_exit_2():
    for args in (["--speed", "0"], ["--speed", "2", "--lockstep"], ["--listen", "127.0.0.1"],
                 ["--listen", "127.0.0.1:70000"], ["--max-clients", "0"], ["--word-order", "badc"],
                 ["--record", "run.txt"], ["--seed", "0"], ["--speed", "1e-11"], ["--speed", "1000001"]):
        r = subprocess.run([PLANTSIM, "serve", *args], capture_output=True, text=True, timeout=20)
        assert r.returncode == 2, (args, r.stderr)
        assert r.stderr.startswith("plantsim"), (args, r.stderr)


def test_a_speed_the_clock_cannot_represent_is_refused_naming_the_option():
    # One step in 3,200 years: its due time in nanoseconds would overflow the clock.
    r = subprocess.run([PLANTSIM, "serve", "--speed", "1e-11"], capture_output=True, text=True, timeout=20)
    assert r.returncode == 2
    assert "--speed 1e-11" in r.stderr and "1e-09" in r.stderr, r.stderr
    with serving("--speed", "1e-9") as port:  # the slowest allowed: served, no step due for 31 years
        c = connect(port)
        assert step_count(c) == 0 and len(measurements(c)) == 41
        c.close()


def test_help_says_modbus_has_no_authentication():
    r = subprocess.run([PLANTSIM, "serve", "--help"], capture_output=True, text=True, check=True)
    assert "no authentication" in r.stdout


def test_docs_hold_the_generated_map():
    subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "modbus_map.py"), PLANTSIM, "--check"], check=True)


def test_example_controller_holds_the_plant_eight_hours_that_trip_without_it():
    with serving("--lockstep", "--controller", "none") as port:
        c = connect(port)
        for _ in range(8):
            if c.read_discrete_inputs(8, 1, slave=1).bits[0]:
                break
            advance(c, 3600)
        assert c.read_discrete_inputs(8, 1, slave=1).bits[0], "the plant holds 8 h without any controller"
        assert exception_code(c.write_register(500, 3600, slave=1)) == 4, "an advance after the trip"
        c.close()
    with serving("--lockstep", "--controller", "none") as port:
        r = subprocess.run([sys.executable, os.path.join(ROOT, "examples", "modbus_controller.py"),
                            "--port", str(port), "--hours", "8"], capture_output=True, text=True, timeout=300)
        assert r.returncode == 0, r.stdout + r.stderr
        c = connect(port)
        assert step_count(c) == 8 * 3600
        assert not c.read_discrete_inputs(8, 1, slave=1).bits[0]
        c.close()


def test_reset_starts_again_from_the_scenario_and_the_record_keeps_both_runs(tmp_path):
    import h5py
    scenario = tmp_path / "fault.toml"
    scenario.write_text("hours = 1\nseed = 11\nsample_s = 600\n\n[[faults]]\nflag = 6\nonset_h = 0.25\n")
    record = tmp_path / "run.h5"
    with serving(str(scenario), "--lockstep", "--record", str(record)) as port:
        c = connect(port)
        advance(c, 3600)
        first = measurements(c)
        assert c.read_coils(5, 1, slave=1).bits[0], "the scenario's fault is not on"
        assert not c.write_coil(200, True, slave=1).isError()
        assert step_count(c) == 0 and not c.read_coils(5, 1, slave=1).bits[0]
        advance(c, 1800)
        advance(c, 1800)
        assert [bits(x) for x in measurements(c)] == [bits(x) for x in first]
        c.close()
    with h5py.File(record) as f:
        meas = f["meas"][:]
        time_h = f["time_h"][:]
        seed = f.attrs["seed"]
    assert meas.shape == (2 * 7, 41)  # rows at 0, 600, ..., 3600 s, twice
    assert [bits(x) for x in meas[-1]] == [bits(x) for x in first]
    assert time_h[6] == pytest.approx(1.0) and time_h[7] == 0.0
    assert seed == 11
    with open(tmp_path / "run.events.csv") as f:
        kinds = [(e["source"], e["kind"]) for e in csv.DictReader(f)]
    assert kinds[0] == ("scenario", "fault") and kinds[1][1] == "reset" and kinds[2] == ("scenario", "fault")


def test_a_second_server_recording_to_the_same_file_is_refused_and_the_first_record_is_whole(tmp_path):
    import scipy.io
    record = tmp_path / "run.mat"
    (tmp_path / "s.toml").write_text("hours = 1\nsample_s = 60\n")
    args = [str(tmp_path / "s.toml"), "--lockstep", "--record", str(record)]
    with serving(*args) as port:
        r = subprocess.run([PLANTSIM, "serve", "--listen", "127.0.0.1:0", *args],
                           capture_output=True, text=True, timeout=20)
        assert r.returncode == 2, r.stderr
        assert f"{record} is being written by another writer" in r.stderr
        c = connect(port)
        advance(c, 3600)
        c.close()
    time_h = scipy.io.loadmat(str(record))["time_h"][:, 0]
    assert list(time_h * 60) == pytest.approx(list(range(61)))  # a row a minute, the first server's alone


def test_an_address_that_cannot_be_listened_on_fails_naming_it_and_leaves_no_file(tmp_path):
    record = tmp_path / "run.csv"
    with serving("--lockstep") as port:
        for listen in (f"127.0.0.1:{port}", "nosuchhost.invalid:0"):
            r = subprocess.run([PLANTSIM, "serve", "--listen", listen, "--record", str(record)],
                               capture_output=True, text=True, timeout=20)
            assert r.returncode == 1, r.stderr
            assert f"cannot listen on {listen}" in r.stderr
    assert list(tmp_path.iterdir()) == []


def test_a_served_scenario_is_the_run_of_that_scenario(tmp_path):
    scenario = tmp_path / "options.toml"
    scenario.write_text("hours = 1\nseed = 3\n\n[[faults]]\nflag = 4\nonset_h = 0.2\n\n"
                        "[intensity]\nreactor_coolant_temp_step = 0.5\n\n"
                        "[noise]\nmeas_scale = 2\nstreams = \"split\"\nseed = 99\n")
    with serving(str(scenario), "--lockstep") as port:
        c = connect(port)
        advance(c, 3600)
        served = measurements(c)
        c.close()
    out = tmp_path / "run.csv"
    subprocess.run([PLANTSIM, "run", str(scenario), "--csv", str(out)], check=True, capture_output=True)
    with open(out) as f:
        last = list(csv.DictReader(f))[-1]
    assert [bits(x) for x in served] == [bits(float(last[f"meas_{k}"])) for k in range(1, 42)]


def test_the_record_of_a_plant_that_tripped_ends_with_its_trip_row(tmp_path):
    import h5py
    record = tmp_path / "run.h5"
    with serving("--lockstep", "--record", str(record)) as port:
        c = connect(port)
        assert not c.write_registers(236, double_regs(40.0), slave=1).isError()  # reactor coolant valve
        advance(c, 3600)
        crossing = measurements(c)[6]
        c.close()
    with h5py.File(record) as f:
        meas, attrs = f["meas"][:], dict(f.attrs)
    assert attrs["trip_row"] == len(meas) - 1 and attrs["layout"] == 3
    assert bits(meas[-1, 6]) == bits(crossing) == bits(attrs["trip_value"]) and crossing > attrs["limit_threshold"]


# One story through the command and the server: a fault switched on, a
# setpoint refused, a valve moved, a trip, a reset, a second run. The events
# files have the same columns and, apart from the source, the same rows.
STORY_RUNS = [open(os.path.join(ROOT, "tests", "story", f"run{k}.toml")).read() for k in (1, 2)]


def events_of(path):
    with open(path, newline="") as f:
        reader = csv.reader(f)
        return next(reader), list(reader)


def test_one_story_gives_the_same_events_from_the_command_and_the_server(tmp_path):
    header, told = None, []
    for k, text in enumerate(STORY_RUNS):
        (tmp_path / f"run{k}.toml").write_text(text)
        events = tmp_path / f"run{k}.events.csv"
        subprocess.run([PLANTSIM, "run", str(tmp_path / f"run{k}.toml"), "--events", str(events)],
                       check=True, capture_output=True)
        header, rows = events_of(events)
        told.append(rows)
    assert told[0][-1][3] == "trip" and told[1][-1][3] != "trip", "the first run trips, the second does not"

    record = tmp_path / "served.csv"
    with serving("--lockstep", "--record", str(record)) as port:
        c = connect(port)
        for run in range(2):
            advance(c, 360)
            assert not c.write_coil(5, True, slave=1).isError()                          # feed 3 lost
            if run == 0:
                assert exception_code(c.write_registers(300, double_regs(1e6), slave=1)) == 3  # setpoint refused
                advance(c, 360)
                assert not c.write_registers(236, double_regs(40.0), slave=1).isError()  # reactor coolant valve
                while not c.read_discrete_inputs(8, 1, slave=1).bits[0]:
                    advance(c, 3600)
                assert not c.write_coil(200, True, slave=1).isError()                    # reset
            else:
                advance(c, 1440)
        c.close()
    served_header, served = events_of(tmp_path / "served.events.csv")
    assert served_header == header == ["time_h", "step", "source", "kind", "item", "key", "old_value",
                                       "new_value", "result"]
    refused = [r for r in served if r[8]]
    assert [(r[3], r[4], r[7], r[8]) for r in refused] == [("setpoint", "1", "1e+06", "refused: exception 03")]
    assert [r[3] for r in served].count("reset") == 1
    taken = [r for r in served if not r[8] and r[3] != "reset"]
    without_source = lambda rows: [r[:2] + r[3:] for r in rows]
    assert without_source(taken) == without_source(told[0] + told[1])
    trip = next(r for r in served if r[3] == "trip")
    assert trip[2] == "plant" and float(trip[7]) > float(trip[6]) == 3000.0
    with open(record) as f:
        rows = list(csv.DictReader(f))
    assert trip[7] in [r["meas_7"] for r in rows], "the record holds the trip row with the crossing value"


@contextlib.contextmanager
def full_disk(tmp_path):
    """A folder where a file cannot grow past 256 kB, and the preexec_fn of a
    server that writes there: a small tmpfs where mounting one is allowed
    (as root), else a file size limit with SIGXFSZ ignored (a write fails
    with EFBIG)."""
    folder = tmp_path / "full"
    folder.mkdir()
    mounted = os.geteuid() == 0 and subprocess.run(
        ["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", str(folder)], capture_output=True).returncode == 0

    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (256 * 1024, 256 * 1024))
    try:
        yield folder, None if mounted else limit
    finally:
        if mounted:
            subprocess.run(["umount", str(folder)], check=True)


# A day of rows every 60 s (1,441 rows, 0.6 to 1.4 MB) does not fit; the
# failure comes in an advance request (lockstep) or in the pacing thread.
@pytest.mark.parametrize("name,mode", [("run.csv", ["--lockstep"]), ("run.h5", ["--lockstep"]),
                                       ("run.mat", ["--lockstep"]), ("run.h5", ["--speed", "1000000"])])
def test_a_full_disk_stops_the_record_and_the_plant_goes_on_being_served(tmp_path, name, mode):
    errors = []
    with full_disk(tmp_path) as (folder, limit):
        with serving(*mode, "--record", str(folder / name), exit_code=1, preexec_fn=limit, stderr=errors) as port:
            c = connect(port)
            if "--lockstep" in mode:
                for _ in range(24):
                    advance(c, 3600)
            deadline = time.monotonic() + 300
            while step_count(c) < 24 * 3600:
                assert time.monotonic() < deadline, "the paced plant stopped"
                time.sleep(0.1)
            other = connect(port)
            assert len(measurements(other)) == 41
            assert not other.write_coil(5, True, slave=1).isError()
            other.close()
            c.close()
        assert os.listdir(folder) == [], "an unfinished file was left"
    message = errors[0]
    assert f"--record {folder / name}: the recording stopped at step" in message, message
    assert "No space left on device" in message or "File too large" in message, message
    assert "nothing of the run is kept" in message and "goes on being served" in message, message


@pytest.mark.parametrize("name", ["run.csv", "run.h5", "run.mat"])
def test_a_record_whose_events_file_cannot_be_made_leaves_no_file(tmp_path, name):
    (tmp_path / "run.events.csv.tmp").mkdir()  # in the way of the events file
    r = subprocess.run([PLANTSIM, "serve", "--lockstep", "--listen", "127.0.0.1:0", "--record", str(tmp_path / name)],
                       capture_output=True, text=True, timeout=20)
    assert r.returncode == 1, r.stderr
    assert f"cannot create {tmp_path / 'run.events.csv'}" in r.stderr, r.stderr
    assert os.listdir(tmp_path) == ["run.events.csv.tmp"]


def test_the_record_tells_every_trip_reset_and_fault_and_always_holds_the_flags(tmp_path):
    import h5py
    record = tmp_path / "run.h5"
    with serving("--lockstep", "--record", str(record)) as port:
        c = connect(port)
        for _ in range(2):
            assert not c.write_registers(236, double_regs(40.0), slave=1).isError()  # reactor coolant valve
            advance(c, 3600)
            assert exception_code(c.write_register(500, 60, slave=1)) == 4
            assert not c.write_coil(200, True, slave=1).isError()                    # reset
        assert not c.write_coil(5, True, slave=1).isError()                          # feed 3 lost
        advance(c, 600)
        local = c.socket.getsockname()
        c.close()
    source = f"{local[0]}:{local[1]}"
    with h5py.File(record) as f:
        meas, flags = f["meas"][:], f["disturbances"][:]
        columns = [k.decode() if isinstance(k, bytes) else k for k in f["disturbances"].attrs["columns"]]
        history = json.loads(f.attrs["metadata"])["history"]
    assert [(h["source"], h["kind"], h["key"]) for h in history] == [
        ("plant", "trip", "reactor_pressure_high"), (source, "reset", ""),
        ("plant", "trip", "reactor_pressure_high"), (source, "reset", ""), (source, "fault", "feed_3_loss")]
    for trip in (h for h in history if h["kind"] == "trip"):
        assert meas[trip["row"], 6] == trip["new_value"] > trip["old_value"] == 3000.0
    assert flags[-1, columns.index("flag_6")] == 1.0 and flags[0, columns.index("flag_6")] == 0.0
