"""Wrong types, shapes and values raise TypeError or ValueError saying what
was expected, and leave the plant or controller as it was."""
import numpy as np
import pytest

import plantsim

P = plantsim.Plant
C = plantsim.Controller

CASES = [
    # (call on a fresh plant p and controller c, exception, words of the message)
    (lambda p, c: p.step(-1), ValueError, "negative"),
    (lambda p, c: p.step(1.5), TypeError, "n: int"),
    (lambda p, c: p.step("10"), TypeError, "n: int"),
    (lambda p, c: p.set_disturbance(21), ValueError, "allowed are 1 to 20"),
    (lambda p, c: p.set_disturbance(0), ValueError, "allowed are 1 to 20"),
    (lambda p, c: p.set_disturbance("no_such_fault"), ValueError, "no_such_fault"),
    (lambda p, c: p.set_mv(13, 50.0), ValueError, "allowed are 1 to 12"),
    (lambda p, c: p.set_mv("purge_valve", float("nan")), ValueError, "finite"),
    (lambda p, c: p.set_mv(2.0, 50.0), TypeError, "valve"),
    (lambda p, c: p.meas_by_key("reactor_pressur"), ValueError, "reactor_pressur'; known keys: feed_3_flow"),
    (lambda p, c: p.meas_by_key(42), ValueError, "allowed are 1 to 41"),
    (lambda p, c: setattr(p, "mv", np.zeros(11)), ValueError, "12 values"),
    (lambda p, c: setattr(p, "mv", np.zeros((12, 1))), ValueError, "12 values"),
    (lambda p, c: setattr(p, "mv", ["a"] * 12), TypeError, "real numbers"),
    (lambda p, c: setattr(p, "mv", [50.0] * 11 + [np.inf]), ValueError, "finite"),
    # dtypes a double cannot hold exactly are refused, never half-converted
    (lambda p, c: setattr(p, "mv", np.ones(12, np.longdouble)), TypeError, "longdouble|float128"),
    (lambda p, c: p.set_packed(np.ones(869, np.longdouble)), TypeError, "packed state"),
    (lambda p, c: c.set_packed(np.ones(plantsim.CONTROLLER_PACKED_COUNT, np.longdouble)), TypeError, "packed controller"),
    (lambda p, c: setattr(p, "mv", np.ones(12, np.complex128)), TypeError, "complex"),
    (lambda p, c: setattr(p, "mv", np.full(12, 2**53 + 1, np.int64)), TypeError, "int64"),
    (lambda p, c: setattr(p, "mv", np.full(12, 2**63, np.uint64)), TypeError, "uint64"),
    (lambda p, c: setattr(p, "mv", np.ones(12, bool)), TypeError, "bool"),
    (lambda p, c: p.set_packed(np.zeros(868)), ValueError, "869 values"),
    (lambda p, c: p.set_packed(None), TypeError, "real numbers"),
    (lambda p, c: setattr(p, "seed", 0.0), ValueError, "1 to 4294967295"),
    (lambda p, c: setattr(p, "seed", 2.5), ValueError, "whole number"),
    (lambda p, c: setattr(p, "time", float("inf")), ValueError, "finite"),
    (lambda p, c: P(51), ValueError, "0 to 50 states"),
    (lambda p, c: c.update(p), ValueError, "not started"),
    (lambda p, c: c.run(p, -5), ValueError, "negative"),
    (lambda p, c: c.set_setpoint("production", float("nan")), ValueError, "finite"),
    (lambda p, c: c.set_setpoint(13, 1.0), ValueError, "allowed are 1 to 12"),
    (lambda p, c: c.set_manual("no_loop"), ValueError, "no_loop'; known keys: reactor_temp"),
    (lambda p, c: c.set_setpoint("production", -5.0), ValueError, "from 10 to 30 m3/h, got -5"),
    (lambda p, c: c.set_setpoint("reactor_temp", 500), ValueError, "from 100 to 160 degC"),
    (lambda p, c: plantsim.run("no_such_scenario.toml"), FileNotFoundError, "no_such_scenario.toml"),
    (lambda p, c: plantsim.run(), ValueError, "hours are required"),
    (lambda p, c: plantsim.run(hours=1, setpoints=[("production", 45, 0.5)]), ValueError, "10 to 30 m3/h"),
    (lambda p, c: c.set_packed(np.zeros(3)), ValueError, str(plantsim.CONTROLLER_PACKED_COUNT)),
    (lambda p, c: c.set_packed(np.full(plantsim.CONTROLLER_PACKED_COUNT, np.nan)), ValueError, "element"),
    (lambda p, c: plantsim.names.measurement(0), ValueError, "allowed are 1 to 41"),
    (lambda p, c: plantsim.names.valve(3.0), TypeError, "1-based number"),
    # intensities beyond their flag's bound (readings that would turn non-finite)
    (lambda p, c: plantsim.run(hours=1, intensity={17: 1e100}), ValueError, "from 0 to 1000000 for flag 17"),
    (lambda p, c: plantsim.run(hours=1, intensity={"separator_coolant_temp_walk": 2}), ValueError,
     "from 0 to 1 for flag 12"),
    (lambda p, c: plantsim.PlantOptions().set_intensity(3, 1e15), ValueError, "from 0 to 1000000 for flag 3 "),
    (lambda p, c: setattr(plantsim.PlantOptions(), "intensity", [1.0] * 10 + [11.0] + [1.0] * 9), ValueError,
     "11 is not allowed: an intensity is a finite number of 0 or more, from 0 to 10 for flag 11"),
]


@pytest.mark.parametrize("call, error, words", CASES)
def test_bad_input_raises_and_harms_nothing(call, error, words):
    p, c = P(), C()
    c_before = c.packed()
    with pytest.raises(error, match=words.replace(".", r"\.")):
        call(p, c)
    assert p.packed.tobytes() == P().packed.tobytes() and p.mv.tobytes() == P().mv.tobytes()
    assert p.time == 0.0 and c.packed().tobytes() == c_before.tobytes()


@pytest.mark.parametrize("dtype", [np.float16, np.float32, np.int8, np.int32, np.uint32, np.int64])
def test_exactly_convertible_dtypes_are_taken(dtype):
    p = P()
    p.mv = np.arange(12, dtype=dtype) * 5
    assert p.mv.tobytes() == (np.arange(12) * 5.0).tobytes()


def test_nan_through_the_mv_view_is_refused_by_the_next_step():
    # The view is writable, so the value cannot be checked as it is written:
    # the next step refuses it and moves nothing.
    p = P()
    p.step(5)
    before, time = p.packed.copy(), p.time
    p.mv[3] = float("nan")
    with pytest.raises(ValueError, match=r"mv\[3\] \(valve 4, .*\) is not a finite"):
        p.step(10)
    assert p.packed.tobytes() == before.tobytes() and p.time == time
    p.mv[3] = P().mv[3]
    p.step(1)
    assert p.time > time


def test_values_have_their_python_types():
    p = P()
    assert type(p.seed) is int and p.seed == plantsim.run(hours=0.01).attrs["result"]["seed"]
    assert plantsim.run(hours=0.01).attrs["result"]["limit"] is None
    assert isinstance(plantsim.__version__, str) and plantsim.__version__.count(".") == 2


def test_max_intensity_is_the_library_bound_and_is_accepted():
    o = plantsim.PlantOptions()
    for flag in range(1, plantsim.FLAG_COUNT + 1):
        top = plantsim.PlantOptions.max_intensity(flag)
        o.set_intensity(flag, top)
        assert o.intensity_of(flag) == top
    assert plantsim.PlantOptions.max_intensity("feed_3_loss") == 1.0
    assert plantsim.PlantOptions.max_intensity(12) == 1.0


def test_readings_that_turn_non_finite_raise_run_failed_and_the_plant_stands():
    """Finite but far-fetched packed state (element 106 times 1e300): the
    first step leaves a reading non-finite; Controller.run says so with its
    own exception type instead of handing the reading to the controller."""
    p, c = P(), C()
    c.start(p)
    packed = p.packed.copy()
    packed[105] *= 1e300
    p.set_packed(packed)
    with pytest.raises(plantsim.RunFailedError, match=r"meas \d+ \(\w+\) is (nan|inf|-inf) .* cannot go on"):
        c.run(p, 3600)
    assert isinstance(plantsim.RunFailedError("x"), RuntimeError)
    time, controller = p.time, c.packed().tobytes()
    with pytest.raises(plantsim.RunFailedError):
        c.run(p, 10)
    assert p.time == time and c.packed().tobytes() == controller
