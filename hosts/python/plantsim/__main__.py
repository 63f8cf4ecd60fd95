"""python3 -m plantsim plot FILE --out run.png
   python3 -m plantsim plot-faults FOLDER --signal reactor_temp --out faults.png"""
import argparse
import sys


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m plantsim", description="Figures of plant runs.")
    commands = parser.add_subparsers(dest="command", required=True)
    one = commands.add_parser("plot", help="key trends of one run file (CSV, HDF5 or MAT)")
    one.add_argument("file", help="run file: plantsim run --csv, or a dataset's run_*.csv/.h5/.mat")
    one.add_argument("--out", required=True, help="PNG to write")
    many = commands.add_parser("plot-faults", help="one signal across the faults of a dataset folder")
    many.add_argument("folder", help="dataset folder made by plantsim dataset")
    many.add_argument("--signal", required=True, help="column key (meas_9) or measurement key (reactor_temp)")
    many.add_argument("--out", required=True, help="PNG to write")
    args = parser.parse_args(argv)

    from . import plots
    try:
        if args.command == "plot":
            plots.plot(args.file, out=args.out)
        else:
            plots.plot_faults(args.folder, args.signal, out=args.out)
    except (ValueError, TypeError, OSError) as error:
        print(f"python3 -m plantsim {args.command}: {error}", file=sys.stderr)
        return 2
    print(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
