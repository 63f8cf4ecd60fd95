"""Builds the extension module plantsim._plantsim and the plantsim command
with the project's own CMake build (hosts/python/CMakeLists.txt,
hosts/cli), for the interpreter that runs pip, and packs them with the
Python sources of hosts/python/plantsim. The command goes into the package
(plantsim/bin/plantsim); the `plantsim` script that pip puts on the
environment's PATH runs it (plantsim.command). The HDF5 and MAT writers'
modules, which both load when they first write that format, go into
plantsim/lib/plantsim, where both look for them."""
import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(plantsim VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("PLANT_BUILD_JOBS", "6")
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir),
                        "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython3_EXECUTABLE={sys.executable}",
                        # the wheel's module holds the whole library: nothing to find at import
                        "-DBUILD_SHARED_LIBS=OFF", "-DPLANT_BUILD_COMMAND=ON",
                        # the programs as installed: no run path into this build folder
                        "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON", "-DCMAKE_INSTALL_LIBDIR=lib",
                        "-DPLANT_BUILD_PYTHON=ON", "-DPLANT_BUILD_TESTS=OFF",
                        "-DPLANT_BUILD_BENCH=OFF", "-DPLANT_BUILD_GATEWAYS=OFF"], check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_plantsim", "plantsim_cli",
                        "-j", jobs], check=True)
        built = next((build_dir / "python" / "plantsim").glob("_plantsim*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))
        (target.parent / "bin").mkdir(exist_ok=True)
        self.copy_file(str(build_dir / "plantsim"), str(target.parent / "bin" / "plantsim"))
        modules = target.parent / "lib" / "plantsim"
        modules.mkdir(parents=True, exist_ok=True)
        for module in (build_dir / "lib" / "plantsim").glob("plantsim_*.so"):
            self.copy_file(str(module), str(modules / module.name))


setup(
    version=project_version(),
    packages=["plantsim"],
    package_dir={"": "hosts/python"},
    ext_modules=[Extension("plantsim._plantsim", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
