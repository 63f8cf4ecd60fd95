"""Figures: the plot command writes a PNG of a run file; the functions draw
runs and datasets."""
import subprocess
import sys

import plantsim

PNG = b"\x89PNG\r\n\x1a\n"


def test_plot_command_writes_a_png_of_a_run_file(tmp_path):
    grid = tmp_path / "grid.toml"
    grid.write_text('format = "hdf5"\n[base]\nhours = 0.2\n[axes]\nfaults = [0, 6]\nonsets_h = [0.05]\n')
    plantsim.dataset(grid, tmp_path / "data", jobs=2)
    out = tmp_path / "run.png"
    done = subprocess.run([sys.executable, "-m", "plantsim", "plot", str(tmp_path / "data" / "run_00002.h5"),
                           "--out", str(out)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert out.read_bytes()[:8] == PNG and out.stat().st_size > 20000

    faults = tmp_path / "faults.png"
    plantsim.plot_faults(tmp_path / "data", "reactor_pressure", out=faults)
    assert faults.read_bytes()[:8] == PNG

    missing = subprocess.run([sys.executable, "-m", "plantsim", "plot", str(tmp_path / "none.h5"),
                              "--out", str(tmp_path / "x.png")], capture_output=True, text=True)
    assert missing.returncode == 2 and "does not exist" in missing.stderr
    assert not (tmp_path / "x.png").exists()


def test_plot_of_a_run_marks_its_fault_and_trip():
    frame = plantsim.run(hours=1.2, faults=[(6, 0.5)], closed_loop=False)
    fig = plantsim.plot(frame)
    texts = [t.get_text() for ax in fig.axes for t in ax.texts]
    assert "fault 6 on" in texts and "trip" in texts and any("3000" in t for t in texts)


def test_a_run_file_of_the_command_says_what_happened_in_it(build_program, tmp_path):
    # plantsim run writes the scenario beside its CSV; the reader and the
    # plot take the faults, their onsets and ends, and the trip from there.
    out = tmp_path / "run.csv"
    done = subprocess.run([str(build_program("plantsim")), "run", "--hours", "1", "--fault", "feed_3_loss@0.4-0.8",
                           "--fault", "13@0.5", "--setpoint", "production=21@0.2", "--seed", "77",
                           "--valve", "stripper_heating_valve=30@0.3", "--manual", "reactor_temp@0.6",
                           "--csv", str(out)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    frame = plantsim.read_run_file(out)
    assert frame.attrs["faults"] == [(6, 0.4, 0.8), (13, 0.5, None)]
    assert frame.attrs["setpoints"] == [("production", 21.0, 0.2)] and frame.attrs["seed"] == 77
    assert frame.attrs["valves"] == [(plantsim.names.valve("stripper_heating_valve").number, 30.0, 0.3)]
    assert frame.attrs["loop_modes"] == [(1, True, 0.6)]
    assert frame.attrs["result"]["tripped"] is False and frame.attrs["result"]["limit"] is None
    assert frame.attrs["units"]["meas_7"] == "kPa g"
    fig = plantsim.plot(out)
    assert "fault 6 (feed_3_loss) from 0.4 h" in fig._suptitle.get_text()
    texts = [t.get_text() for ax in fig.axes for t in ax.texts]
    assert "fault 6 on" in texts and "fault 6 off" in texts and "fault 13 on" in texts


def test_dataset_run_files_carry_their_scenario(tmp_path):
    # A fault of the base scenario (with its end) and the grid's own fault,
    # in the attributes of the binary formats.
    for fmt, ext in (("hdf5", "h5"), ("mat", "mat")):
        grid = tmp_path / f"{fmt}.toml"
        grid.write_text(f'format = "{fmt}"\n[base]\nhours = 0.2\n[[base.faults]]\nflag = 13\nonset_h = 0.05\n'
                        f'end_h = 0.1\n[axes]\nfaults = [6]\nonsets_h = [0.15]\nseeds = [5]\n')
        plantsim.dataset(grid, tmp_path / fmt, jobs=1)
        frame = plantsim.read_run_file(tmp_path / fmt / f"run_00001.{ext}")
        assert frame.attrs["faults"] == [(13, 0.05, 0.1), (6, 0.15, None)], fmt
        assert frame.attrs["seed"] == 5 and frame.attrs["layout"] == 3, fmt


def test_monitor_example_compares_its_monitors_on_the_benchmark(tmp_path, small_benchmark):
    from pathlib import Path
    import pandas as pd
    example = Path(__file__).resolve().parents[3] / "examples" / "monitor.py"
    cache, _ = small_benchmark
    done = subprocess.run([sys.executable, str(example), "--cache", str(cache), "--mine",
                           "--out", str(tmp_path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    table = pd.read_csv(tmp_path / "results.csv")
    assert table["detector"].unique().tolist() == ["PCA T2", "PCA Q", "max deviation"]
    q = table[table["detector"] == "PCA Q"].set_index("fault")
    assert (q.loc[["4", "6", "7"], "detection_rate"] > 0.9).all()   # plain upsets are seen
    assert (tmp_path / "results.png").read_bytes()[:8] == PNG


def test_bad_plot_arguments_raise():
    import pytest
    frame = plantsim.run(hours=0.05)
    for call, error in ((lambda: plantsim.plot(42), TypeError),
                        (lambda: plantsim.plot("no_such_run.h5"), FileNotFoundError),
                        (lambda: plantsim.plot_faults(frame.assign(run=1), "no_such_signal"), ValueError)):
        with pytest.raises(error):
            call()
