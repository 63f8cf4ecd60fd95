"""What a cluster's worker runs for plantsim.dataset: a probe of what the
worker sees, and batches of runs of a grid. Kept apart from pandas, so that a
worker imports only the extension."""
import functools
import hashlib
import os
import shutil
import tempfile
import time

from . import _plantsim


@functools.lru_cache(maxsize=8)
def read_grid(text: str, source: str):
    """The grid of a grid file's text; source: the file's path (for a base
    scenario file it names, and for messages)."""
    return _plantsim.Grid.from_toml(text, source)


def _address() -> str:
    try:
        from distributed import get_worker
        return get_worker().address
    except (ImportError, ValueError):
        return "the client"


def build_probe() -> str:
    """This build's probe run as text (the model, the controller, the run file
    layout). PLANTSIM_TEST_ALTER_PROBE, set only by the tests, stands in for
    another build on one worker."""
    return _plantsim._build_probe() + os.environ.get("PLANTSIM_TEST_ALTER_PROBE", "")


def reply_tag(address: str) -> str:
    """The name of a worker's reply to the probe's token, after the token's."""
    return hashlib.sha256(address.encode()).hexdigest()[:12]


def grid_digest(g) -> str:
    """What the client and a worker must read alike of one grid text: the
    format and the base scenario as read (not every run: that is seconds at
    10^6 runs, and the rest is the text itself)."""
    return hashlib.sha256(g._base_identity().encode()).hexdigest()


def probe_task(out: str, token_file: str, token: str, text: str, source: str) -> dict:
    """What this worker sees: whether out holds the client's token (the folder
    shared) and a reply can be written beside it, this build's probe run, the
    package's version, the digest of the grid's base as read here (its base
    scenario file, if any: the text is the client's) and the seconds this
    worker takes per simulated hour."""
    address = _address()
    seen = {"address": address, "version": _plantsim.__version__,
            "probe": hashlib.sha256(build_probe().encode()).hexdigest(), "shared": False,
            "grid": None, "grid_error": None, "s_per_hour": None}
    try:
        with open(os.path.join(out, token_file)) as f:
            if f.read() == token:
                reply = os.path.join(out, f"{token_file}.{reply_tag(address)}")
                with open(reply, "w") as f:
                    f.write(address)
                seen["shared"] = True
    except OSError:
        pass
    try:
        seen["grid"] = grid_digest(read_grid(text, source))
    except Exception as e:  # a base scenario file missing here, or another one
        seen["grid_error"] = str(e)
    plant, start = _plantsim.Plant(), time.perf_counter()
    plant.step(360)
    seen["s_per_hour"] = (time.perf_counter() - start) * 10
    return seen


def _failed(index: int, error) -> RuntimeError:
    return RuntimeError(f"run {index + 1} on worker {_address()}: {error}")


def _make(g, out: str, indices: list, epoch: str):
    """Makes runs `indices` together (their plants stepped side by side). HDF5
    serialises its calls behind one lock: the library makes the threads'
    files' images one at a time and writes the files on every thread."""
    failed = _plantsim._make_dataset_runs(g, out, list(indices), epoch)
    if failed is not None:
        raise _failed(*failed)


def dataset_batch(text: str, source: str, out: str, epoch: str, indices: list) -> list:
    """Makes runs `indices` (0-based) of the grid straight into the shared
    folder out, under the client's lease (epoch). Returns the indices. A run
    already there, whole (the batch retried after it made it), is kept, not
    made again."""
    g = read_grid(text, source)
    _make(g, out, [i for i in indices if not _plantsim._run_kept(g, out, i)], epoch)
    return list(indices)


def dataset_batch_bytes(text: str, source: str, indices: list) -> dict:
    """Makes runs `indices` (0-based) of the grid in a scratch folder of this
    worker for the client to write: no folder shared with the client is
    needed. Returns {"made": [(index, file bytes, record text)], "failed":
    [(index, worker, message)]}: a run that fails loses none of the others."""
    g = read_grid(text, source)
    scratch = tempfile.mkdtemp(prefix="plantsim-runs-")
    made, failed = {}, []
    try:
        os.mkdir(os.path.join(scratch, ".runs"))
        left = list(indices)
        while left:
            # The runs are made together; at a failure no further run is
            # begun: the runs left after it are made in the next round.
            failure = _plantsim._make_dataset_runs(g, scratch, left, "")
            _collect(scratch, made)
            if failure is not None:
                failed.append((failure[0], _address(), failure[1]))
            gone = {failure[0]} if failure is not None else set()
            left = [i for i in left if i not in made and i not in gone]
            if failure is None:
                break
        return {"made": [made[i] for i in sorted(made)], "failed": failed}
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def _collect(scratch: str, made: dict) -> None:
    """Adds to made {index: (index, file bytes, record text)} the runs in
    the scratch folder not in it yet."""
    for name in os.listdir(os.path.join(scratch, ".runs")):
        with open(os.path.join(scratch, ".runs", name)) as f:
            record = f.read()
        # A record's first field is its run id, the run's index + 1.
        index = int(record.split(",", 1)[0]) - 1
        if index not in made:
            with open(os.path.join(scratch, name[:-len(".rec")]), "rb") as f:
                made[index] = (index, f.read(), record)
