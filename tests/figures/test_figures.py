"""The figure check on copies of docs/figures: a clean copy passes; a figure
made from other bits, from a changed script, a PNG not the one recorded,
and a PNG missing from the manifest each fail, named with the command that
remakes it.

    /usr/bin/python3 tests/figures/test_figures.py BUILD/plantsim
"""
import json
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
TOOL = ROOT / "tools" / "figures" / "figures.py"
PLANTSIM = sys.argv.pop(1) if len(sys.argv) > 1 else str(ROOT / "build" / "plantsim")


def check(folder):
    r = subprocess.run([sys.executable, str(TOOL), "check", "--plantsim", PLANTSIM, "--dir", str(folder)],
                       capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


class FigureCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="figures-"))
        self.dir = self.tmp / "figures"
        shutil.copytree(ROOT / "docs" / "figures", self.dir)
        self.manifest = json.loads((self.dir / "manifest.json").read_text())

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def spoil_manifest(self, name, key, value):
        self.manifest["figures"][name][key] = value
        (self.dir / "manifest.json").write_text(json.dumps(self.manifest))

    def assert_stale(self, name, why):
        rc, out = check(self.dir)
        self.assertEqual(rc, 1, out)
        line = next((l for l in out.splitlines() if l.strip().startswith(name + ":")), None)
        self.assertIsNotNone(line, f"{name} is not named: {out}")
        self.assertIn(why, line)
        self.assertIn("remake with:", line)
        others = [l for l in out.splitlines() if l.startswith("  ") and not l.strip().startswith(name + ":")]
        self.assertEqual(others, [], "only the spoiled figure is stale")

    def test_a_clean_copy_matches(self):
        rc, out = check(self.dir)
        self.assertEqual(rc, 0, out)

    def test_each_kind_of_staleness_names_the_figure_and_its_command(self):
        cases = [
            ("monitor.png", "fingerprint", "0" * 64, "the plant's bits changed"),
            ("control_flags_pressure.png", "sources_sha256", "1" * 64, "a script that makes it changed"),
            ("run.png", "png_sha256", "2" * 64, "the PNG is not the one recorded"),
        ]
        for name, key, value, why in cases:
            with self.subTest(name=name):
                self.setUp()
                self.spoil_manifest(name, key, value)
                self.assert_stale(name, why)
                self.tearDown()

    def test_a_figure_outside_the_manifest_fails(self):
        shutil.copy(self.dir / "run.png", self.dir / "extra.png")
        self.assert_stale("extra.png", "not in the manifest")


if __name__ == "__main__":
    unittest.main()
