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
                        (lambda: plantsim.plot("no_such_run.h5"), ValueError),
                        (lambda: plantsim.plot_faults(frame.assign(run=1), "no_such_signal"), ValueError)):
        with pytest.raises(error):
            call()
