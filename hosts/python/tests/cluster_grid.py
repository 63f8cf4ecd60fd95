"""What both cluster tests run: Debian's Python, and a grid of 20 runs (four
faults, five seeds) of a given format and length."""
PY = "/usr/bin/python3"

GRID = """\
format = "{format}"
[base]
hours = {hours}
sample_s = 60
[axes]
faults = [0, 1, 6, 13]
onsets_h = [0.1]
seed_count = 5
"""
