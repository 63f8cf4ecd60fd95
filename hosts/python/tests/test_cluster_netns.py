"""plantsim.dataset on a small cluster of hosts made of network namespaces:
a scheduler, two workers (each in a mount namespace of its own when the
folder is not shared) and a client, joined by a bridge in a namespace of
their own. All traffic stays inside the namespaces this test makes; every
namespace and process it made is removed, also when it fails. Needs root."""
import json
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

import plantsim
from cluster_grid import GRID, PY

pytest.importorskip("distributed")
if os.geteuid() != 0:
    pytest.skip("the network-namespace cluster needs root (ip netns add); the 127.0.0.1 cluster "
                "of test_cluster.py runs without it", allow_module_level=True)

PORT = 8786
# The client's side, run in the client's namespace: one dataset call, its
# result or its error as JSON; kill: a worker's process group to kill at the
# second finished batch.
CLIENT = """
import json, os, signal, sys
import plantsim
from distributed import Client
grid, out, storage, kill, scheduler = sys.argv[1:6]
seen = []
def progress(done, total, elapsed_s):
    seen.append(done)
    if kill != "0" and len(seen) == 2:
        os.killpg(int(kill), signal.SIGKILL)
try:
    with Client(scheduler, timeout=30) as client:
        print(json.dumps({"result": plantsim.dataset(grid, out, client=client, storage=storage, progress=progress)}))
except Exception as e:
    print(json.dumps({"error": str(e)}))
"""


class Hosts:
    """Namespaces <prefix>s (scheduler 10.231.9.1), <prefix>a, <prefix>b
    (workers .2, .3), <prefix>x (a third worker, .4), <prefix>c (client .9),
    on a bridge in <prefix>h."""

    def __init__(self):
        self.prefix = f"pst{os.getpid() % 100000}"
        self.names, self.procs = [], []
        try:
            self._connect()
        except BaseException:
            self.remove()  # the namespaces made before the failure
            raise
        self.scheduler = f"tcp://{self.address['s']}:{PORT}"
        self.env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))

    def _connect(self):
        hub = self._add("h")
        self._ip("-n", hub, "link", "add", "br0", "type", "bridge")
        self._ip("-n", hub, "link", "set", "br0", "up")
        self.address = {}
        for i, (role, last) in enumerate((("s", 1), ("a", 2), ("b", 3), ("x", 4), ("c", 9))):
            ns = self._add(role)
            self._ip("-n", hub, "link", "add", f"p{i}", "type", "veth", "peer", "name", "eth0", "netns", ns)
            self._ip("-n", hub, "link", "set", f"p{i}", "master", "br0", "up")
            self._ip("-n", ns, "addr", "add", f"10.231.9.{last}/24", "dev", "eth0")
            self._ip("-n", ns, "link", "set", "eth0", "up")
            self._ip("-n", ns, "link", "set", "lo", "up")
            self.address[role] = f"10.231.9.{last}"

    def _ip(self, *args):
        subprocess.run(["ip", *args], check=True, capture_output=True)

    def _add(self, role):
        name = self.prefix + role
        subprocess.run(["ip", "netns", "del", name], capture_output=True)  # a leftover of a killed run
        self._ip("netns", "add", name)
        self.names.append(name)
        return name

    def start(self, role, argv, **env):
        p = subprocess.Popen(["ip", "netns", "exec", self.prefix + role, *argv], env=dict(self.env, **env),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.procs.append(p)
        return p

    def worker(self, role, private: Path = None, **env):
        argv = [PY, "-m", "distributed.cli.dask_worker", self.scheduler, "--nthreads", "1",
                "--host", self.address[role], "--no-dashboard", "--name", role]
        if private is not None:  # a folder of its own over the dataset's parent
            line = f"mount -t tmpfs tmpfs '{private}' && exec " + " ".join(f"'{a}'" for a in argv)
            argv = ["unshare", "-m", "--propagation", "private", "sh", "-c", line]
        return self.start(role, argv, **env)

    def client(self, grid, out, storage="auto", kill=0):
        done = subprocess.run(["ip", "netns", "exec", self.prefix + "c", PY, "-c", CLIENT, str(grid), str(out),
                               storage, str(kill), self.scheduler],
                              env=self.env, capture_output=True, text=True, timeout=240)
        return json.loads(done.stdout.strip().splitlines()[-1])

    def wait_workers(self, count):
        probe = ("import sys\nfrom distributed import Client\n"
                 f"c = Client('{self.scheduler}', timeout=30)\n"
                 f"c.wait_for_workers({count}, timeout=60)\nprint(len(c.scheduler_info()['workers']))")
        subprocess.run(["ip", "netns", "exec", self.prefix + "c", PY, "-c", probe], env=self.env,
                       check=True, capture_output=True, timeout=90)

    def stop_workers(self, *procs):
        for p in procs:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()

    def remove(self):
        try:
            self.stop_workers(*self.procs)
        finally:
            for name in self.names:
                subprocess.run(["ip", "netns", "del", name], capture_output=True)


@pytest.fixture(scope="module")
def hosts():
    try:
        h = Hosts()
    except subprocess.CalledProcessError as e:
        # Root in a chroot, say: "ip -n" cannot mount the namespace's view.
        why = e.stderr.decode(errors="replace").strip() if e.stderr else f"exit {e.returncode}"
        pytest.skip(f"network namespaces cannot be joined here ({' '.join(e.cmd)}: {why}); "
                    "the 127.0.0.1 cluster of test_cluster.py runs without them")
    try:
        h.start("s", [PY, "-m", "distributed.cli.dask_scheduler", "--host", h.address["s"], "--port", str(PORT),
                      "--no-dashboard"])
        yield h
    finally:
        h.remove()
        left = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
        assert h.prefix not in left


def files(folder: Path) -> dict:
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def test_a_20_run_grid_on_two_hosts_is_the_threaded_runners_bytes_shared_unshared_and_with_a_worker_killed(
        tmp_path, hosts):
    grid = tmp_path / "grid.toml"
    grid.write_text(GRID.format(format="hdf5", hours=1))
    plantsim.dataset(grid, tmp_path / "threads", jobs=2)
    want = files(tmp_path / "threads")

    a, b = hosts.worker("a"), hosts.worker("b")
    hosts.wait_workers(2)
    assert hosts.client(grid, tmp_path / "shared", "shared") == {"result": {"runs": 20, "kept": 0, "made": 20}}
    assert files(tmp_path / "shared") == want
    # A worker killed after the second batch: its runs are made elsewhere.
    out = tmp_path / "killed"
    assert "result" in hosts.client(grid, out, "shared", kill=a.pid)
    assert files(out) == want
    hosts.stop_workers(b)

    private = tmp_path / "private"
    private.mkdir()
    hosts.worker("a", private), hosts.worker("b", private)
    hosts.wait_workers(2)
    refused = hosts.client(grid, private / "data", "shared")
    assert re.search(rf"worker tcp://({hosts.address['a']}|{hosts.address['b']}):\d+ does not see", refused["error"])
    assert hosts.client(grid, private / "data") == {"result": {"runs": 20, "kept": 0, "made": 20}}
    assert files(private / "data") == want


def test_a_worker_whose_probe_run_differs_is_refused_before_any_run_naming_it(tmp_path, hosts):
    grid = tmp_path / "grid.toml"
    grid.write_text(GRID.format(format="hdf5", hours=0.2))
    other = hosts.worker("x", PLANTSIM_TEST_ALTER_PROBE=" another build")
    try:
        hosts.wait_workers(3)
        refused = hosts.client(grid, tmp_path / "refused")
        assert f"worker tcp://{hosts.address['x']}:" in refused["error"] and "another build" in refused["error"]
        assert not list((tmp_path / "refused").glob("run_*"))
        assert not list((tmp_path / "refused" / ".runs").glob("*"))
    finally:
        hosts.stop_workers(other)
