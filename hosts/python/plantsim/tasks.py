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


def probe_task(out: str, token_file: str, token: str, text: str, source: str) -> dict:
    """What this worker sees: whether out holds the client's token (the folder
    shared) and a reply can be written beside it, this build's probe run, the
    package's version, the grid's identity (its base scenario file read here)
    and the seconds this worker takes per simulated hour."""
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
        seen["grid"] = hashlib.sha256(read_grid(text, source).identity().encode()).hexdigest()
    except Exception as e:  # a base scenario file missing here, or another one
        seen["grid_error"] = str(e)
    plant, start = _plantsim.Plant(), time.perf_counter()
    plant.step(360)
    seen["s_per_hour"] = (time.perf_counter() - start) * 10
    return seen


def _make(g, out: str, index: int, epoch: str):
    # HDF5 serialises its calls behind one lock: the threads of a worker
    # simulate at once, the library makes their files' images one at a time
    # and writes the files on every thread.
    if _plantsim._runs_are_held(g):
        held = _plantsim._hold_run(g, index)
        _plantsim._write_held_run(g, out, index, held, epoch)
    elif epoch:
        _plantsim._make_leased_run(g, out, index, epoch)
    else:
        _plantsim._make_dataset_run(g, out, index)


def _failed(index: int, error: Exception) -> RuntimeError:
    return RuntimeError(f"run {index + 1} on worker {_address()}: {error}")


def dataset_batch(text: str, source: str, out: str, epoch: str, indices: list) -> list:
    """Makes runs `indices` (0-based) of the grid straight into the shared
    folder out, under the client's lease (epoch). Returns the indices."""
    g = read_grid(text, source)
    for i in indices:
        try:
            _make(g, out, i, epoch)
        except _plantsim.LeaseLost:
            raise
        except Exception as e:
            raise _failed(i, e) from None
    return list(indices)


def dataset_batch_bytes(text: str, source: str, indices: list) -> list:
    """Makes runs `indices` (0-based) of the grid in a scratch folder of this
    worker and returns [(index, file bytes, record text)] for the client to
    write: no folder shared with the client is needed."""
    g = read_grid(text, source)
    made = []
    for i in indices:
        scratch = tempfile.mkdtemp(prefix="plantsim-run-")
        try:
            os.mkdir(os.path.join(scratch, ".runs"))
            _make(g, scratch, i, "")
            records = os.listdir(os.path.join(scratch, ".runs"))
            with open(os.path.join(scratch, ".runs", records[0])) as f:
                record = f.read()
            with open(os.path.join(scratch, records[0][:-len(".rec")]), "rb") as f:
                made.append((i, f.read(), record))
        except Exception as e:
            raise _failed(i, e) from None
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    return made
