"""plantsim.dataset on a Dask cluster: a lease on the folder for the whole
call, a probe of every worker before any run is sent, batches of runs whose
results stream back as they finish, and a final step that keeps only runs of
this build. The folder is the same bytes as the library's runner makes."""
import hashlib
import math
import os
import secrets
import time

from . import _plantsim
from .tasks import reply_tag, build_probe, dataset_batch, dataset_batch_bytes, grid_digest, probe_task

STORAGE = ("auto", "shared", "unshared")


def _probe(client, out, text, source, storage, g):
    """Each worker's view, checked against the client's; returns (shared,
    seconds per simulated hour, threads). Refuses naming the worker."""
    workers = client.scheduler_info()["workers"]
    if not workers:
        raise RuntimeError("the Dask cluster has no workers")
    token_file, token = f".probe-{secrets.token_hex(8)}", secrets.token_hex(16)
    with open(os.path.join(out, token_file), "w") as f:
        f.write(token)
    try:
        futures = [client.submit(probe_task, out, token_file, token, text, source, workers=[w],
                                 allow_other_workers=False, pure=False) for w in workers]
        seen = client.gather(futures)
        replies = [n for n in os.listdir(out) if n.startswith(token_file + ".")]
    finally:
        for n in os.listdir(out):
            if n.startswith(token_file):
                os.remove(os.path.join(out, n))
    mine = {"version": _plantsim.__version__, "probe": hashlib.sha256(build_probe().encode()).hexdigest(),
            "grid": grid_digest(g)}
    for s in seen:
        where = f"worker {s['address']}"
        if s["version"] != mine["version"]:
            raise RuntimeError(f"{where} has plantsim {s['version']}, the client {mine['version']}: "
                               "install one version on every host")
        if s["probe"] != mine["probe"]:
            raise RuntimeError(f"{where} is another build: its probe run differs from the client's "
                               "(another model, controller or run file layout); install one build on every host")
        if s["grid_error"]:
            raise RuntimeError(f"{where} cannot read the grid: {s['grid_error']} "
                               "(a base scenario file must be at the same path on every host)")
        if s["grid"] != mine["grid"]:
            raise RuntimeError(f"{where} reads another grid: its base scenario file differs from the client's")
    # Shared: the worker read the token and its reply is here to read back.
    for s in seen:
        s["shared"] = s["shared"] and f"{token_file}.{reply_tag(s['address'])}" in replies
    unshared = [s["address"] for s in seen if not s["shared"]]
    if unshared and storage == "shared":
        raise RuntimeError(f"worker {unshared[0]} does not see {out} (the probe's token is not there, "
                           "or the folder is not writable there): mount the shared folder at the same path, "
                           "or pass storage='unshared' to send each run's bytes back to the client")
    shared = storage == "shared" or (storage == "auto" and not unshared)
    threads = sum(w.get("nthreads", 1) for w in workers.values())
    return shared, max(s["s_per_hour"] for s in seen), threads, list(workers)


def batches(todo, run_s, threads, task_s=1.0):
    """The runs to make in batches lasting task_s or more each, but at least
    four batches per thread while there are runs enough."""
    size = max(1, math.ceil(task_s / max(run_s, 1e-6)))
    size = min(size, max(1, len(todo) // (4 * threads)))
    return [todo[i:i + size] for i in range(0, len(todo), size)]


def cluster_dataset(g, text, source, out, client, force, max_bytes, progress, storage, retries):
    from distributed import as_completed
    lease = _plantsim._DatasetLease(g, out, bool(force), float(max_bytes))
    try:
        todo = list(lease.to_make)
        total = len(g.runs())
        failures = []
        if todo:
            shared, s_per_hour, threads, probed = _probe(client, out, text, source, storage, g)
            # Only the probed workers: one that joins later has not been checked.
            only = {"workers": probed, "allow_other_workers": False}
            hours = g.base.hours
            parts = batches(todo, hours * s_per_hour, threads)
            if shared:
                sent = client.map(dataset_batch, [text] * len(parts), [source] * len(parts),
                                  [out] * len(parts), [lease.epoch] * len(parts), parts,
                                  pure=False, retries=retries, **only)
            else:
                sent = client.map(dataset_batch_bytes, [text] * len(parts), [source] * len(parts), parts,
                                  pure=False, retries=retries, **only)
            done, start = total - len(todo), time.monotonic()
            tries = {}  # run index: times it failed (unshared)
            pending = as_completed(sent)
            for future in pending:  # each released once handled
                try:
                    made = future.result()
                except _plantsim.LeaseLost:
                    raise
                except Exception as e:  # failed on every retry; the other runs go on
                    failures.append(str(e))
                    continue
                finally:
                    future.release()
                if not shared:
                    # The runs made are kept; the failed ones alone are sent again.
                    again = []
                    for index, worker, message in made["failed"]:
                        tries[index] = tries.get(index, 0) + 1
                        if tries[index] <= retries:
                            again.append(index)
                        else:
                            failures.append(f"run {index + 1} on worker {worker}: {message}")
                    if again:
                        pending.add(client.submit(dataset_batch_bytes, text, source, again, pure=False,
                                                  retries=retries, **only))
                    made = made["made"]
                    for index, file, record in made:
                        lease.adopt(g, index, file, record)
                done += len(made)
                if progress is not None:
                    progress(done, total, time.monotonic() - start)
            del sent
        if failures:
            raise RuntimeError(f"{len(failures)} runs or batches failed on every retry ({retries}); the other "
                               "runs are kept and the same call resumes: " + "; ".join(failures[:5]))
        result = lease.finish(g)
    finally:
        lease.release()
    return {"runs": result["runs"], "kept": result["runs"] - len(todo), "made": len(todo)}
