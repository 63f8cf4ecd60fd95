"""The Plant and Controller from Python: views and copies, snapshots, the
packed state, and the same bits as the C++ library."""
import subprocess
import threading

import numpy as np
import pytest

import plantsim
from plantsim import names

ROW = 1 + plantsim.MEAS_COUNT + plantsim.VALVE_COUNT + plantsim.STATE_COUNT


def bits(*arrays):
    return b"".join(np.ascontiguousarray(a, dtype=np.float64).tobytes() for a in arrays)


def row_of(plant):
    return bits([plant.time], plant.meas, plant.mv, plant.state)


def test_vectors_are_views_of_the_plant_and_only_mv_is_writable():
    p = plantsim.Plant()
    meas, state, mv, packed = p.meas, p.state, p.mv, p.packed
    before, packed_before = meas.copy(), packed.copy()
    p.step(60)
    assert not np.array_equal(meas, before)           # the view follows the plant
    assert np.array_equal(meas, p.meas) and np.array_equal(state, p.state)
    alone = plantsim.Plant()                          # packed first viewed after its steps
    alone.step(60)
    assert packed.tobytes() == alone.packed.tobytes() != packed_before.tobytes()
    for view in (p.meas, p.state, p.deriv, p.packed):
        with pytest.raises(ValueError):
            view[0] = 1.0
    mv[2] = 30.0                                      # the view writes the command
    assert p.mv_by_key("feed_3_valve") == 30.0
    p.mv = np.full(12, 40.0)                          # assignment checks and copies
    assert np.all(mv == 40.0)
    p.start()                                         # views stay valid through a restart
    assert meas.tobytes() == plantsim.Plant().meas.tobytes()
    del p                                             # and keep their plant alive
    assert meas.tobytes() == plantsim.Plant().meas.tobytes()


def test_report_and_trip_are_copies():
    p = plantsim.Plant()
    report, trip = p.report, p.trip
    clean = report.clean_meas
    clean[:] = 0.0
    assert np.all(p.report.clean_meas != 0.0)
    p.set_disturbance(6)
    p.step(3600)                                      # feed 3 lost: the reactor pressure trips
    assert p.trip.tripped and p.trip.first_limit == names.limit("reactor_pressure_high").number
    assert not trip.tripped                           # the earlier copy stays as it was


def test_meas_by_key_and_number_agree_with_the_0_based_array():
    p = plantsim.Plant()
    entry = names.measurement("reactor_pressure")
    assert entry.number == 7 and entry.index == 6
    assert p.meas_by_key("reactor_pressure") == p.meas_by_key(7) == p.meas[names.meas_index("reactor_pressure")]


def test_every_table_takes_a_number_its_text_or_a_key_alike():
    # The library's one lookup: the first and last entry of every table too.
    for table, find in ((names.MEASUREMENTS, names.measurement), (names.VALVES, names.valve),
                        (names.DISTURBANCES, names.disturbance), (names.STATES, names.state),
                        (names.WALKS, names.walk), (names.LIMITS, names.limit),
                        (names.LOOPS, names.loop), (names.SETPOINTS, names.setpoint)):
        for entry in table:
            assert find(entry.number) == find(str(entry.number)) == find(entry.key) == entry
    p, c = plantsim.Plant(), plantsim.Controller()
    p.set_disturbance("6")
    assert p.disturbance("feed_3_loss") and p.disturbance(6)
    c.set_setpoint("6", 20.0)
    assert c.setpoint("production") == 20.0


def test_copy_continues_alike_and_independently():
    p = plantsim.Plant()
    p.seed = 777
    p.set_disturbance("reactor_cooling_pulses")
    p.step(500)
    q = p.copy()
    q.step(300)
    p.step(300)
    assert row_of(p) == row_of(q)
    q.set_mv("purge_valve", 0.0)
    q.step(100)
    assert p.mv_by_key("purge_valve") != 0.0 and p.time < q.time


def test_packed_state_carries_flags_and_seed_to_another_plant():
    p = plantsim.Plant()
    p.seed = 123456
    p.set_disturbance(8)
    p.set_disturbance("feed_1_temp_walk")
    q = plantsim.Plant()
    q.set_packed(p.packed)
    assert q.seed == 123456 and q.disturbance(8) and q.disturbance(9) and not q.disturbance(10)
    p.step(900)
    q.step(900)
    assert row_of(p) == row_of(q)
    snapshot = p.packed.copy()
    p.set_packed(snapshot)                            # in and out again changes nothing
    assert p.packed.tobytes() == snapshot.tobytes()


def test_start_is_a_new_plant_and_splitting_steps_changes_nothing():
    p = plantsim.Plant()
    p.set_disturbance(13)
    p.step(1234)
    p.start()
    assert row_of(p) == row_of(plantsim.Plant()) and not p.disturbance(13)
    whole, parts = plantsim.Plant(), plantsim.Plant()
    whole.step(600)
    for n in (1, 0, 99, 500):
        parts.step(n)
    assert row_of(whole) == row_of(parts)


def test_plants_on_threads_give_the_bits_of_one_thread():
    def run(seed):
        p = plantsim.Plant()
        p.seed = seed
        p.set_disturbance(8)
        p.step(1800)
        return row_of(p)

    serial = [run(seed) for seed in (1, 2, 3, 4)]
    results = [None] * 4
    threads = [threading.Thread(target=lambda i=i: results.__setitem__(i, run(i + 1))) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == serial


@pytest.mark.parametrize("flag, seed, closed", [(0, 1431655765, 0), (8, 4242, 0), (1, 99, 1)])
def test_same_bits_as_the_cpp_library(build_program, flag, seed, closed):
    steps_per_row, rows = 60, 30
    ref = subprocess.run([build_program("python_reference_run"), str(steps_per_row), str(rows),
                          str(flag), str(seed), str(closed)], check=True, capture_output=True).stdout
    assert len(ref) == (rows + 1) * ROW * 8
    p = plantsim.Plant()
    p.seed = seed
    if flag:
        p.set_disturbance(flag)
    c = plantsim.Controller()
    if closed:
        c.start(p)
    out = [row_of(p)]
    for _ in range(rows):
        if closed:
            c.run(p, steps_per_row)
        else:
            p.step(steps_per_row)
        out.append(row_of(p))
    assert b"".join(out) == ref


def test_controller_loops_setpoints_manual_and_packing():
    p = plantsim.Plant()
    c = plantsim.Controller()
    c.start(p)
    c.run(p, 600)
    assert c.setpoint("production") == c.setpoints[names.setpoint("production").index]
    c.set_manual("reactor_temp")
    held = p.mv_by_key("reactor_coolant_valve")
    c.run(p, 600)
    assert c.is_manual(1) and p.mv_by_key("reactor_coolant_valve") == held
    c.set_manual("reactor_temp", False)

    twin_plant, twin = p.copy(), plantsim.Controller()
    twin.set_packed(c.packed())
    for plant, ctl in ((p, c), (twin_plant, twin)):
        ctl.set_setpoint("production", 21.0)
        ctl.run(plant, 1800)
    assert row_of(p) == row_of(twin_plant) and c.packed().tobytes() == twin.packed().tobytes()


def test_threads_stepping_one_plant_take_turns_and_lose_no_step():
    # Four threads step one plant, and two run one controller on another:
    # every step is taken once, in turn, bit for bit as on one thread.
    p, q, c = plantsim.Plant(), plantsim.Plant(), plantsim.Controller()
    c.start(q)
    threads = [threading.Thread(target=p.step, args=(3015,)) for _ in range(4)]
    threads += [threading.Thread(target=c.run, args=(q, 2000)) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    alone, q_alone, c_alone = plantsim.Plant(), plantsim.Plant(), plantsim.Controller()
    alone.step(12060)
    c_alone.start(q_alone)
    c_alone.run(q_alone, 4000)
    assert row_of(p) == row_of(alone) and bits(p.packed) == bits(alone.packed)
    assert row_of(q) == row_of(q_alone) and bits(c.packed()) == bits(c_alone.packed())


LONG_CALLS = [
    # (a call that would run for days, what it steps)
    ("Plant.step", lambda p, c: p.step(10**9)),
    ("Controller.run", lambda p, c: c.run(p, 10**9)),
    ("plantsim.run", lambda p, c: plantsim.run(hours=100000)),
]


@pytest.mark.parametrize("name, call", LONG_CALLS)
def test_ctrl_c_stops_a_long_call_at_a_whole_step(name, call):
    import _thread
    import signal
    # A shell's background job starts with SIGINT ignored, and then
    # interrupt_main does nothing: the call would run for days.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    p, c = plantsim.Plant(), plantsim.Controller()
    c.start(p)
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call(p, c)
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    if name == "plantsim.run":
        return
    # Stopped after whole simulated hours, in a state a plain run reaches too.
    steps = round(p.time * 3600)
    assert steps > 0 and steps % 3600 == 0
    again, c2 = plantsim.Plant(), plantsim.Controller()
    c2.start(again)
    again.step(steps) if name == "Plant.step" else c2.run(again, steps)
    assert row_of(again) == row_of(p) and bits(c2.packed()) == bits(c.packed())


def test_controller_run_stops_after_the_step_that_trips():
    p = plantsim.Plant()
    c = plantsim.Controller()
    c.start(p)
    c.set_manual("reactor_temp")
    p.set_mv("reactor_coolant_valve", 0.0)
    taken = c.run(p, 7200)
    assert 0 < taken < 7200 and p.trip.tripped
    stopped = (p.time, c.packed().tobytes())
    assert c.run(p, 100) == 0 and (p.time, c.packed().tobytes()) == stopped


def test_a_copy_or_change_from_another_thread_lands_between_steps():
    # While one thread steps, copies taken and commands set from another
    # wait for a whole hour of steps to end: never a half-stepped plant.
    p = plantsim.Plant()
    worker = threading.Thread(target=p.step, args=(20 * 3600,))
    worker.start()
    copies = []
    while worker.is_alive():
        copies.append(p.copy())
        p.set_mv("purge_valve", 40.0)
    worker.join()
    for c in copies:
        steps = round(c.time * 3600)
        assert steps % 3600 == 0



def _mixed_plants():
    """Open and closed loop, faults on and off, several seeds: [(plant, controller or None)]."""
    made = []
    for k in range(7):
        p = plantsim.Plant()
        p.seed = 100 + k
        if k % 2:
            p.set_disturbance([1, 6, 13][k % 3], True)
        c = None
        if k % 3:
            c = plantsim.Controller()
            c.start(p)
        made.append((p, c))
    return made


def test_plants_stepped_together_end_as_each_stepped_alone():
    steps = 5 * 3600  # the open-loop plants trip before, the closed-loop ones do not
    alone, taken = _mixed_plants(), []
    for p, c in alone:
        if c:
            taken.append(c.run(p, steps))
            continue
        n = 0
        while n < steps and not p.trip.tripped:  # up to the step that trips, as the loop stops
            p.step(1)
            n += 1
        taken.append(n)
    together = _mixed_plants()
    assert plantsim.step_together([p for p, _ in together], steps, [c for _, c in together]) == taken
    for (p, c), (q, d) in zip(alone, together):
        assert q.packed.tobytes() == p.packed.tobytes() and q.meas.tobytes() == p.meas.tobytes()
        assert (d is None) == (c is None) and (c is None or d.packed().tobytes() == c.packed().tobytes())
    assert 0 < sum(q.trip.tripped for q, _ in together) < len(together)
    # Tripped plants take no more steps; the list without controllers is open loop.
    assert plantsim.step_together([p for p, c in together if c is None], 10) == [0, 0, 0]


def test_step_together_refuses_bad_lists_before_any_step():
    p, q = plantsim.Plant(), plantsim.Plant()
    c = plantsim.Controller()
    c.start(p)
    before = p.packed.tobytes()
    for call, error, text in [
            (lambda: plantsim.step_together([p, q], 10, [c]), ValueError, "1 controllers for 2 plants"),
            (lambda: plantsim.step_together([p, p], 10), ValueError, "plant is run 0's as well"),
            (lambda: plantsim.step_together([p, q], 10, [c, c]), ValueError, "controller is run 0's"),
            (lambda: plantsim.step_together([p], -1), ValueError, "negative"),
            (lambda: plantsim.step_together([p, None], 10), TypeError, "plant 1: expected a Plant")]:
        with pytest.raises(error, match=text):
            call()
    q.mv[2] = float("nan")
    with pytest.raises(ValueError, match=r"plant 1: mv\[2\]"):
        plantsim.step_together([p, q], 10)
    assert p.packed.tobytes() == before and p.time == 0
