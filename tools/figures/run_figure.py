"""The run figure of the README (docs/figures/run.png): feed 3 lost after
eight hours of a 48 h closed-loop run, sampled every three minutes, seed 1.

    PYTHONPATH=build/python /usr/bin/python3 tools/figures/run_figure.py OUT.png
"""
import sys

import plantsim


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: run_figure.py OUT.png")
    frame = plantsim.run(hours=48, sample_s=180, seed=1, faults=[("feed_3_loss", 8.0)])
    plantsim.plot(frame, out=sys.argv[1])


if __name__ == "__main__":
    main()
