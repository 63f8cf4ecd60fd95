"""The controller as a parameter from Python: Controller(params) with
readable and writable parameters, and run(controller=...) giving the bits
of the plantsim command's --controller."""
import os
import subprocess
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import plantsim

SETTINGS = "separator_temp.gain=x0.25,separator_temp.reset_h=x4,overrides=false"
BUILD = Path(os.environ.get("PLANT_BUILD_DIR", "build"))


def test_every_python_form_runs_the_commands_bits(tmp_path):
    csv = tmp_path / "command.csv"
    subprocess.run([str(BUILD / "plantsim"), "run", "--hours", "0.5", "--fault", "12@0.1", "--controller", SETTINGS,
                    "--csv", str(csv)], check=True, capture_output=True)
    command = pd.read_csv(csv, float_precision="round_trip").to_numpy()[:, 1:]
    c = plantsim.Controller()
    c["separator_temp.gain"] *= 0.25
    c["11.reset_h"] = "x4"
    c["overrides"] = False
    forms = {
        "text": SETTINGS,
        "dict": {"separator_temp.gain": "x0.25", "separator_temp.reset_h": "x4", "pressure_override.closed": False},
        "assigned": c,
    }
    for name, form in forms.items():
        frame = plantsim.run(hours=0.5, faults=[(12, 0.1)], controller=form)
        assert np.array_equal(frame.to_numpy(), command), name
    s = plantsim.Scenario()
    s.controller = c.settings
    assert s.controller == "pressure_override.closed=false,separator_temp.gain=-1.125,separator_temp.reset_h=0.2668"
    base = plantsim.run(hours=0.5, faults=[(12, 0.1)])
    assert not np.array_equal(base.to_numpy(), command)


def test_parameters_read_write_and_refuse_naming_the_key():
    c = plantsim.Controller({"stripper_temp.filter_h": 0.01})
    assert c["stripper_temp.filter_h"] == 0.01 and c["separator_temp.sample_s"] == 5
    assert c["separator_temp.closed"] is True and c.params["separator_temp.gain"] == -4.5
    assert plantsim.Controller().settings == ""
    refusals = [("separator_temp.gain", 4.5, ValueError, "controller separator_temp.gain: must have the base design's sign"),
                ("separator_temp.reset_h", 0, ValueError, "controller separator_temp.reset_h: must be from 0.001"),
                ("separator_temp.gian", 1, ValueError, "unknown controller parameter 'gian'"),
                ("separator_temp.sample_s", 2.5, ValueError, "must be a whole number of seconds"),
                ("separator_temp.closed", 1, TypeError, "expected True or False"),
                ("separator_temp.gain", [1], TypeError, "controller separator_temp.gain: expected a number")]
    for key, value, error, says in refusals:
        with pytest.raises(error, match=None) as e:
            c[key] = value
        assert says in str(e.value), str(e.value)
    assert c.settings == "stripper_temp.filter_h=0.01"  # nothing changed by a refusal
    with pytest.raises(ValueError, match="'separator_temp.gain=abc': 'abc' must be a decimal number"):
        plantsim.run(hours=0.1, controller="separator_temp.gain=abc")
    with pytest.raises(TypeError, match="controller: expected a plantsim.Controller"):
        plantsim.run(hours=0.1, controller=3)


def test_a_loop_opened_while_running_goes_to_manual():
    p = plantsim.Plant()
    c = plantsim.Controller("stripper_temp.closed=false")
    c.start(p)
    assert c.is_manual("stripper_temp") and not c.is_manual("separator_temp")
    c["stripper_temp.closed"] = True
    c["separator_temp.closed"] = False
    assert not c.is_manual("stripper_temp") and c.is_manual("separator_temp")
