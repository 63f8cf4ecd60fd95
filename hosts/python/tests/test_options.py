"""Plant options from Python: the command's numbers for the same options,
split streams that keep the process under other noise, and bad values
refused with ValueError naming the option, the plant unharmed."""
import subprocess

import numpy as np
import pandas as pd
import pytest

import plantsim


def test_options_run_is_the_commands_run(build_program, tmp_path):
    frame = plantsim.run(hours=0.2, sample_s=30, closed_loop=False, faults=[(9, 0.0)],
                         intensity={"feed_1_temp_walk": 2, 17: 0.5}, meas_noise=0.25,
                         analyzer_noise=0, streams="split", noise_seed=11)
    out = tmp_path / "cli.csv"
    subprocess.run([build_program("plantsim"), "run", "--hours", "0.2", "--sample", "30", "--open-loop",
                    "--fault", "9@0", "--intensity", "feed_1_temp_walk=2", "--intensity", "17=0.5",
                    "--meas-noise", "0.25", "--analyzer-noise", "0", "--streams", "split",
                    "--noise-seed", "11", "--csv", str(out)], check=True, capture_output=True)
    cli = pd.read_csv(out, float_precision="round_trip").set_index("time_h")
    assert frame.to_numpy().tobytes() == cli.to_numpy().tobytes()
    assert frame.attrs["options"]["intensity"][8] == 2.0 and frame.attrs["options"]["streams"] == "split"


def test_split_streams_keep_the_process_under_other_noise():
    def run(noise_seed):
        return plantsim.run(hours=0.3, sample_s=60, closed_loop=False, faults=[(8, 0.0)],
                            record=["meas", "state", "disturbances"], streams="split",
                            noise_seed=noise_seed)
    a, b = run(1), run(2)
    process = [c for c in a.columns if not c.startswith("meas_")]
    assert a[process].to_numpy().tobytes() == b[process].to_numpy().tobytes()
    assert not np.array_equal(a["meas_7"].to_numpy()[1:], b["meas_7"].to_numpy()[1:])


def test_plant_options_travel_with_copies():
    p = plantsim.Plant()
    o = plantsim.PlantOptions()
    o.streams, o.noise_seed, o.meas_noise_scale = "split", 99, 0.0
    p.options = o
    p.step(30)
    q = p.copy()
    p.step(30)
    q.step(30)
    assert p.meas.tobytes() == q.meas.tobytes() and q.options.noise_seed == 99
    assert np.array_equal(p.meas[:22], p.report.clean_meas)
    assert not o.is_default() and plantsim.PlantOptions().is_default()


@pytest.mark.parametrize("kwargs, error, words", [
    (dict(intensity={6: 1.5}), ValueError, "intensity[6]"),
    (dict(intensity={"feed_3_loss": -1}), ValueError, "intensity[6]"),
    (dict(intensity={21: 1}), ValueError, "allowed are 1 to 20"),
    (dict(intensity={"no_such_flag": 1}), ValueError, "no_such_flag"),
    (dict(intensity={3: float("nan")}), ValueError, "intensity[3]"),
    (dict(intensity=[0.5]), TypeError, "mapping"),
    (dict(intensity={3: "half"}), TypeError, "intensity of 3"),
    (dict(meas_noise=-0.1), ValueError, "meas_noise_scale"),
    (dict(analyzer_noise=float("inf")), ValueError, "analyzer_noise_scale"),
    (dict(streams="twin"), ValueError, "streams"),
    (dict(streams="split\0x"), ValueError, r'streams "split\\0x" is not allowed'),
    (dict(streams=1), TypeError, "streams"),
    (dict(noise_seed=0), ValueError, "noise_seed"),
    (dict(noise_seed=2 ** 32), ValueError, "noise_seed"),
    (dict(noise_seed=1.0), TypeError, "noise_seed"),
])
def test_bad_options_raise_naming_them(kwargs, error, words):
    with pytest.raises(error, match=words.replace("[", r"\[").replace("]", r"\]")):
        plantsim.run(hours=0.01, **kwargs)


def test_bad_options_leave_the_plant_alone():
    p = plantsim.Plant()
    o = p.options
    o.meas_noise_scale = 0.5
    p.options = o
    with pytest.raises(ValueError, match="intensity"):
        o.intensity = [1.0] * 5 + [2.0] + [1.0] * 14
    with pytest.raises(ValueError, match="20 values"):
        o.intensity = [1.0] * 19
    assert p.options.meas_noise_scale == 0.5 and p.options.intensity_of(6) == 1.0


def test_a_grid_sweeps_size_and_noise_seed_into_labels_and_attributes(tmp_path):
    grid = """\
format = "hdf5"
[base]
hours = 0.05
sample_s = 60
[base.noise]
streams = "split"
[axes]
faults = [0, 4]
onsets_h = [0.01]
intensities = [0.5, 1]
noise_seeds = [11, 12]
"""
    made = plantsim.dataset(grid, tmp_path / "d", jobs=2)
    assert made["runs"] == 6
    data = plantsim.load_dataset(tmp_path / "d")
    labels = data.groupby(level="run")[["fault", "intensity", "noise_seed"]].first()
    assert labels["noise_seed"].tolist() == [11, 12] * 3
    assert labels["intensity"].iloc[2:].tolist() == [0.5, 0.5, 1.0, 1.0]
    assert labels["intensity"].iloc[:2].isna().all()  # no fault, no size
    import h5py
    with h5py.File(tmp_path / "d" / "run_00003.h5", "r") as f:
        assert f.attrs["intensity"] == 0.5 and f.attrs["split_streams"] == 1
        assert f.attrs["noise_seed"] == 11 and f.attrs["meas_noise_scale"] == 1.0
