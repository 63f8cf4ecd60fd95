"""What a cluster's worker runs for plantsim.dataset: one run of a grid.
Kept apart from pandas, so that a worker imports only the extension."""
import functools

from . import _plantsim


@functools.lru_cache(maxsize=8)
def read_grid(text: str, source: str):
    """The grid of a grid file's text; source: the file's path (for a base
    scenario file it names, and for messages)."""
    return _plantsim.Grid.from_toml(text, source)


def dataset_task(text: str, source: str, out: str, index: int) -> int:
    """Makes run `index` (0-based) of the grid into the folder out."""
    _plantsim._make_dataset_run(read_grid(text, source), out, index)
    return index
