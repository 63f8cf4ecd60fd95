"""plantsim.Session: the library's live session from Python, held against
the Plant and Controller stepped by hand, against the same work split into
pieces, and against values worked out by hand."""
import _thread
import copy
import signal
import threading

import numpy as np
import pytest

import plantsim
from plantsim import names


def bits(*arrays):
    return b"".join(np.ascontiguousarray(a, dtype=np.float64).tobytes() for a in arrays)


def row_of(plant):
    return bits([plant.time], plant.meas, plant.mv, plant.state, plant.packed)


def by_hand(steps, settings=None):
    """The same stretch on a Plant and a Controller (settings False: open loop)."""
    p = plantsim.Plant()
    c = None if settings is False else plantsim.Controller(settings)
    if c is not None:
        c.start(p)
    c.run(p, steps) if c is not None else p.step(steps)
    return p


@pytest.mark.parametrize("closed, settings", [
    (True, None),
    (True, "reactor_temp.gain=x1.5,separator_level.closed=false"),
    (True, {"reactor_temp.gain": "x1.5", "separator_level.closed": False}),
    (False, None),
])
def test_a_session_steps_as_plant_and_controller_do_and_any_split_agrees(closed, settings):
    s = plantsim.Session(closed_loop=closed, controller=settings)
    for piece in (1, 3599, 0, 5000):  # the last longer than the hour between Ctrl-C checks
        assert s.step(piece).steps == piece
    assert s.steps == 8600 and s.time == s.plant.time
    alone = plantsim.Session(closed_loop=closed, controller=settings)
    assert alone.step(8600).steps == 8600
    assert row_of(s.plant) == row_of(alone.plant)
    assert row_of(s.plant) == row_of(by_hand(8600, settings if closed else False))


def test_a_scheduled_change_acts_as_one_made_after_its_step_and_is_logged_there():
    scheduled = plantsim.Session()
    scheduled.schedule(1800, "fault", "feed_4_ratio_step", 1)
    scheduled.schedule(1800, "setpoint", "production", 21.0, source="test")
    assert [(c.step, c.kind, c.item) for c in scheduled.pending] == [(1800, "fault", 1), (1800, "setpoint", 6)]
    scheduled.step(3600)
    now = plantsim.Session()
    now.step(1800)
    now.set_fault(1)
    now.set_setpoint("production", 21.0, source="test")
    now.step(1800)
    assert row_of(scheduled.plant) == row_of(now.plant) and scheduled.pending == []
    # Both fall due at step 1800, half an hour in (a step is 1 s to within
    # the clock's rounding), in the order given.
    log = [(e.step, e.source, e.kind, e.item, e.new_value) for e in scheduled.log]
    assert log == [(1800, "python", "fault", 1, 1.0), (1800, "test", "setpoint", 6, 21.0)]
    assert [e.time_h for e in scheduled.log] == [pytest.approx(0.5, abs=1e-6)] * 2
    assert [(e.step, e.time_h, e.old_value) for e in scheduled.log] == [(e.step, e.time_h, e.old_value) for e in now.log]


def test_a_closed_loop_valve_change_puts_its_loop_in_manual_and_the_trip_rule_holds():
    s = plantsim.Session()
    s.step(600)
    before = s.plant.mv_by_key("reactor_coolant_valve")
    s.set_valve("reactor_coolant_valve", 0.0)
    mode, valve = s.log
    assert (mode.kind, mode.item, mode.old_value, mode.new_value) == ("loop_mode", 1, 0.0, 1.0)
    assert (valve.kind, valve.item, valve.old_value, valve.new_value) == (
        "valve", names.valve("reactor_coolant_valve").number, before, 0.0)
    r = s.step(7200)
    assert 0 < r.steps < 7200 and r.tripped and r.tripped_now and s.tripped

    hand = plantsim.Plant()
    c = plantsim.Controller()
    c.start(hand)
    c.run(hand, 600)
    c.set_manual("reactor_temp")
    hand.set_mv("reactor_coolant_valve", 0.0)
    assert c.run(hand, 7200) == r.steps and row_of(hand) == row_of(s.plant)
    # No step after a trip, until reset() starts again.
    stopped = row_of(s.plant)
    again = s.step(100)
    assert (again.steps, again.tripped, again.tripped_now) == (0, True, False) and row_of(s.plant) == stopped
    s.reset()
    assert (s.steps, s.tripped, s.log, s.log_count) == (0, False, [], 0)
    assert row_of(s.plant) == row_of(plantsim.Session().plant)


REFUSED = [
    # (a change refused, what the message says)
    (lambda s: s.set_valve(13, 10.0), "13"),
    (lambda s: s.set_valve("purge_valve", 100.5), "100"),
    (lambda s: s.set_fault(21), "21"),
    (lambda s: s.set_fault("no_such_fault"), "no_such_fault"),
    (lambda s: s.set_setpoint("production", float("nan")), "production|finite"),
    (lambda s: s.set_loop_mode(13), "13"),
    (lambda s: s.schedule(s.steps - 1, "fault", 1, 1), str(4 * 3600 - 1)),
    (lambda s: s.schedule(s.steps, "no_kind", 1, 1), "no_kind"),
    (lambda s: s.check("valve", 12, -0.5), "valve"),
]


@pytest.mark.parametrize("refused, message", REFUSED)
def test_a_refused_change_leaves_a_running_session_as_it_was(refused, message):
    s = plantsim.Session(seed=7, controller="reactor_temp.gain=x2")
    s.step(4 * 3600)
    s.set_fault(4)
    s.set_setpoint("production", 21.0)
    s.schedule(5 * 3600, "valve", "purge_valve", 30.0)
    before = s.snapshot()
    with pytest.raises(ValueError, match=message):
        refused(s)
    after = s.snapshot()
    assert [e.new_value for e in after.log] == [e.new_value for e in before.log]
    assert [(c.step, c.value) for c in after.pending] == [(c.step, c.value) for c in before.pending]
    s.step(3600)
    twin = plantsim.Session(seed=7, controller="reactor_temp.gain=x2")
    twin.restore(before)
    twin.step(3600)
    assert row_of(s.plant) == row_of(twin.plant) and s.steps == twin.steps == 5 * 3600


def test_open_loop_refuses_controller_changes_but_takes_valves():
    s = plantsim.Session(closed_loop=False)
    for call in (lambda: s.set_setpoint(1, 20.0), lambda: s.set_loop_mode(1),
                 lambda: s.schedule(10, "setpoint", 1, 20.0), lambda: s.check("loop_mode", 12, 1)):
        with pytest.raises(ValueError):
            call()
    s.set_valve(12, 55.0)
    s.set_valve(1, 100.0)  # both ends of the range are commands
    s.set_valve(1, 0.0)
    assert (s.plant.mv[0], s.plant.mv[11]) == (0.0, 55.0) and [e.kind for e in s.log] == ["valve"] * 3


def test_a_snapshot_carries_the_whole_session_to_another():
    s = plantsim.Session(seed=12345)
    s.step(1000)
    s.set_fault("reactor_coolant_temp_step")
    s.schedule(5000, "loop_mode", "reactor_temp", 1)
    snap = copy.deepcopy(s.snapshot())
    s.step(8000)
    other = plantsim.Session()  # another seed: restore takes the snapshot's
    other.restore(snap)
    assert (other.steps, len(other.pending), other.log_count) == (1000, 1, 1)
    other.step(8000)
    assert row_of(other.plant) == row_of(s.plant)
    assert [(e.step, e.kind) for e in other.log] == [(1000, "fault"), (5000, "loop_mode")]


def test_the_log_keeps_its_last_entries_and_counts_the_dropped():
    s = plantsim.Session(closed_loop=False)
    extra = 3
    for k in range(plantsim.SESSION_LOG_KEPT + extra):
        s.set_valve(1, float(k % 100))  # each call changes the value: one entry each
    log = s.log
    assert len(log) == plantsim.SESSION_LOG_KEPT and s.log_dropped == extra
    assert s.log_count == plantsim.SESSION_LOG_KEPT + extra
    assert (log[0].new_value, log[-1].new_value) == (float(extra % 100), float((len(log) + extra - 1) % 100))
    assert s.snapshot().log_dropped == extra
    s.reset(seed=99)
    assert (s.log_dropped, s.log_count, s.log) == (0, 0, [])


def test_bad_options_are_type_and_value_errors():
    for kwargs, error in (({"seed": 0}, ValueError), ({"seed": 2 ** 32}, ValueError), ({"seed": "1"}, TypeError),
                          ({"controller": 5}, TypeError), ({"controller": "reactor_temp.gain=0"}, ValueError),
                          ({"controller": "no_loop.gain=1"}, ValueError)):
        with pytest.raises(error):
            plantsim.Session(**kwargs)
    s = plantsim.Session()
    with pytest.raises(ValueError):
        s.step(-1)
    assert s.steps == 0


def test_threads_stepping_one_session_take_turns_and_reads_fall_between_steps():
    s = plantsim.Session()
    threads = [threading.Thread(target=s.step, args=(2 * 3600,)) for _ in range(3)]
    for t in threads:
        t.start()
    reads = []
    while any(t.is_alive() for t in threads):
        reads.append((s.plant, s.snapshot().steps))
    for t in threads:
        t.join()
    alone = plantsim.Session()
    alone.step(6 * 3600)
    assert s.steps == 6 * 3600 and row_of(s.plant) == row_of(alone.plant)
    for plant, steps in reads:
        assert round(plant.time * 3600) % 3600 == 0 and steps % 3600 == 0


def test_ctrl_c_stops_session_step_at_a_whole_hour():
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    s = plantsim.Session()
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            s.step(10 ** 9)
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    assert s.steps > 0 and s.steps % 3600 == 0
    again = plantsim.Session()
    again.step(s.steps)
    assert row_of(again.plant) == row_of(s.plant)
