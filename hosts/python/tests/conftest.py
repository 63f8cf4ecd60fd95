"""Fixtures of the package's tests: where the C++ build is, and small runs."""
import os
from pathlib import Path

import pytest

import plantsim


@pytest.fixture(scope="session")
def build_dir() -> Path:
    """The CMake build that made the package under test (build/python/plantsim)."""
    if "PLANT_BUILD_DIR" in os.environ:
        return Path(os.environ["PLANT_BUILD_DIR"])
    return Path(plantsim.__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def build_program(build_dir):
    """A program of the C++ build, by target name; skips when it was not built."""
    def find(name: str) -> Path:
        for path in (build_dir / name, build_dir / "python" / name, build_dir / "cli" / name):
            if path.is_file():
                return path
        pytest.skip(f"{name} is not in the build at {build_dir}")
    return find


@pytest.fixture(scope="session")
def small_benchmark(tmp_path_factory):
    """The small benchmark protocol's data, made once per test session on all
    cores: (cache folder, what plantsim.benchmark.load returns)."""
    from plantsim import benchmark
    cache = tmp_path_factory.mktemp("benchmark_cache")
    return cache, benchmark.load("small", cache)
