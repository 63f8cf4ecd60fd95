"""plantsim.dataset on a cluster whose workers are separate processes on
127.0.0.1, each in a mount namespace of its own with a private, empty folder
over the dataset's parent: the workers do not see the client's folder unless
the test mounts nothing. The folder the cluster makes is the same bytes as
the threaded runner's, or the call is refused naming the worker."""
import filecmp
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

import plantsim
from cluster_grid import GRID, PY

distributed = pytest.importorskip("distributed")



def namespace_prefix():
    """The command that starts a worker in a mount namespace of its own:
    as root, or (otherwise) in a user namespace where this user is root."""
    for prefix in (["unshare", "-m", "--propagation", "private"],
                   ["unshare", "-r", "-m", "--propagation", "private"]):
        if shutil.which("unshare") and subprocess.run(prefix + ["true"], capture_output=True).returncode == 0:
            return prefix
    return None


class Cluster:
    """A scheduler and workers on 127.0.0.1; every process is ended by
    stop(), also when the test fails."""

    def __init__(self, root: Path):
        self.root, self.procs, self.workers = root, [], {}
        self.file = root / "scheduler.json"
        self.env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
        self._start([PY, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                     "--no-dashboard", "--scheduler-file", str(self.file)])
        self._wait(lambda: self.file.exists())
        self.client = distributed.Client(scheduler_file=str(self.file), timeout=30)

    def _start(self, argv, env=None):
        p = subprocess.Popen(argv, env=env or self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        self.procs.append(p)
        return p

    @staticmethod
    def _wait(ready, seconds=60):
        end = time.monotonic() + seconds
        while not ready():
            if time.monotonic() > end:
                raise TimeoutError("the cluster did not start")
            time.sleep(0.1)

    def add_worker(self, name, private: Path = None, setup: str = "", **env):
        """A worker; private: a folder it sees as an empty one of its own,
        where the shell command setup (if any) then puts what it sees."""
        worker = [PY, "-m", "distributed.cli.dask_worker", "--scheduler-file", str(self.file),
                  "--nthreads", "1", "--host", "127.0.0.1", "--name", name, "--no-dashboard"]
        if private is not None:
            line = (f"mount -t tmpfs tmpfs '{private}' && {setup + ' && ' if setup else ''}exec " +
                    " ".join(f"'{a}'" for a in worker))
            worker = namespace_prefix() + ["sh", "-c", line]
        before = len(self.client.scheduler_info()["workers"])
        self.workers[name] = self._start(worker, dict(self.env, **env))
        self._wait(lambda: len(self.client.scheduler_info()["workers"]) > before)

    def kill(self, name):
        os.killpg(self.workers.pop(name).pid, signal.SIGKILL)

    def address(self, name):
        return [a for a, w in self.client.scheduler_info()["workers"].items() if w["name"] == name][0]

    def stop(self):
        try:
            self.client.close()
        finally:
            for p in self.procs:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()


@pytest.fixture
def cluster(tmp_path):
    if namespace_prefix() is None:
        pytest.skip("no mount namespace can be made here (unshare -m needs root, unshare -r user namespaces)")
    c = Cluster(tmp_path)
    try:
        yield c
    finally:
        c.stop()


def files(folder: Path) -> dict:
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def threaded(tmp_path, fmt, hours=0.2):
    grid = tmp_path / f"grid_{fmt}.toml"
    grid.write_text(GRID.format(format=fmt, hours=hours))
    plantsim.dataset(grid, tmp_path / f"threads_{fmt}", jobs=2)
    return grid, files(tmp_path / f"threads_{fmt}")


@pytest.mark.parametrize("fmt", ["hdf5", "csv"])
def test_workers_without_the_folder_send_the_runs_back_and_the_bytes_are_the_threaded_runners(
        tmp_path, cluster, fmt):
    private = tmp_path / "private"
    private.mkdir()
    grid, want = threaded(tmp_path, fmt)
    cluster.add_worker("a", private)
    cluster.add_worker("b", private)
    out = private / "data"
    with pytest.raises(RuntimeError, match=r"worker tcp://127\.0\.0\.1:\d+ does not see"):
        plantsim.dataset(grid, out, client=cluster.client, storage="shared")
    assert plantsim.dataset(grid, out, client=cluster.client) == {"runs": 20, "kept": 0, "made": 20}
    assert files(out) == want
    # Resumed on the cluster: nothing made again, nothing changed.
    assert plantsim.dataset(grid, out, client=cluster.client)["made"] == 0
    assert files(out) == want


def test_shared_folder_a_killed_worker_and_a_lease_give_the_threaded_runners_bytes(tmp_path, cluster):
    grid, want = threaded(tmp_path, "hdf5", hours=3)
    for name in "abc":
        cluster.add_worker(name)
    out = tmp_path / "shared"
    seen = []

    def kill_one(done, total, elapsed_s):
        seen.append(done)
        if len(seen) == 2:
            cluster.kill("a")  # mid-run: its batch is made again elsewhere
    assert plantsim.dataset(grid, out, client=cluster.client, storage="shared", progress=kill_one)["runs"] == 20
    assert files(out) == want
    # The lock is empty again after the call; a task of a dead call is refused.
    assert (out / ".lock").read_bytes() == b""
    with pytest.raises(plantsim._plantsim.LeaseLost, match="no longer holds"):
        plantsim._plantsim._make_leased_run(plantsim.Grid.from_file(str(grid)), str(out), 0, "0" * 32)
    assert files(out) == want


def test_a_worker_of_another_build_is_refused_before_any_run_naming_it(tmp_path, cluster):
    grid, _ = threaded(tmp_path, "csv")
    cluster.add_worker("good")
    cluster.add_worker("other", PLANTSIM_TEST_ALTER_PROBE=" changed")
    other = [a for a, w in cluster.client.scheduler_info()["workers"].items() if w["name"] == "other"][0]
    out = tmp_path / "refused"
    with pytest.raises(RuntimeError, match=f"worker {other} is another build"):
        plantsim.dataset(grid, out, client=cluster.client)
    assert not list(out.glob("run_*")) and not (out / "manifest.csv").exists()
    assert (out / ".lock").read_bytes() == b""


def test_a_worker_reading_another_base_scenario_or_none_is_refused_naming_it(tmp_path, cluster):
    private = tmp_path / "private"
    private.mkdir()
    (private / "base.toml").write_text("hours = 0.2\nsample_s = 60\n")
    grid = private / "grid.toml"
    grid.write_text('format = "csv"\nbase = "base.toml"\n[axes]\nseed_count = 2\n')
    out = tmp_path / "refused"
    cluster.add_worker("other", private, setup=f"printf 'hours = 0.3\\nsample_s = 60\\n' > '{private}/base.toml'")
    with pytest.raises(RuntimeError, match=f"worker {cluster.address('other')} reads another grid"):
        plantsim.dataset(grid, out, client=cluster.client)
    cluster.kill("other")
    cluster._wait(lambda: not cluster.client.scheduler_info()["workers"])
    cluster.add_worker("missing", private)
    with pytest.raises(RuntimeError, match=f"worker {cluster.address('missing')} cannot read the grid: .*base.toml"):
        plantsim.dataset(grid, out, client=cluster.client)
    assert not list(out.glob("run_*")) and (out / ".lock").read_bytes() == b""


@pytest.fixture
def failing_runs(monkeypatch):
    """Runs that fail on the workers of this process: {index: failures
    still to come} (None: every time); the runs made are listed. As the
    library does, a call makes the runs before the first that fails and
    begins none after it."""
    from plantsim import tasks
    real, fail, made = tasks._plantsim._make_dataset_runs, {}, []

    def make(g, out, indices, epoch):
        for n, index in enumerate(indices):
            if index in fail and fail[index] != 0:
                fail[index] = None if fail[index] is None else fail[index] - 1
                real(g, out, indices[:n], epoch)
                made.extend(indices[:n])
                return (index, f"broken run {index + 1}")
        made.extend(indices)
        return real(g, out, indices, epoch)
    monkeypatch.setattr(tasks._plantsim, "_make_dataset_runs", make)
    return fail, made


def test_a_retried_shared_batch_makes_only_the_runs_it_had_not_finished(tmp_path, failing_runs):
    from plantsim import tasks
    fail, made = failing_runs
    text = GRID.format(format="hdf5", hours=0.2)
    lease = plantsim._plantsim._DatasetLease(plantsim.Grid.from_toml(text, "<grid>"), str(tmp_path), False,
                                             float("inf"))
    try:
        fail[2] = 1
        with pytest.raises(RuntimeError, match="run 3 on worker the client: broken run 3"):
            tasks.dataset_batch(text, "<grid>", str(tmp_path), lease.epoch, [0, 1, 2, 3])
        assert tasks.dataset_batch(text, "<grid>", str(tmp_path), lease.epoch, [0, 1, 2, 3]) == [0, 1, 2, 3]
        assert made == [0, 1, 2, 3]  # 0 and 1 once: kept on the retry
    finally:
        lease.release()


def test_unshared_batches_keep_the_runs_made_past_a_failed_one_and_send_only_it_again(tmp_path, failing_runs):
    fail, made = failing_runs
    fail.update({3: None, 5: 1})  # run 4 fails every time, run 6 once
    grid = tmp_path / "grid.toml"
    grid.write_text(GRID.format(format="csv", hours=0.2))
    out = tmp_path / "out"
    with distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=False,
                                  dashboard_address=None) as c, distributed.Client(c) as client:
        with pytest.raises(RuntimeError, match=r"1 runs or batches failed on every retry \(2\).*run 4 on worker "
                                               r"inproc://\S+: broken run 4"):
            plantsim.dataset(grid, out, client=client, storage="unshared", retries=2)
    assert sorted(made) == [i for i in range(20) if i != 3]  # each once, run 6 on its second try
    assert sorted(p.name for p in (out / ".runs").iterdir()) == [f"run_{i:05d}.csv.rec" for i in range(1, 21) if i != 4]


def test_urls_are_refused(tmp_path):
    for url in ("s3://bucket/x", "gs://b/x", "http://host/x"):
        with pytest.raises(ValueError, match="is a URL"):
            plantsim.dataset(GRID.format(format="csv", hours=0.2), url)
    assert not Path("s3:").exists()
