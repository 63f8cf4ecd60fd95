"""python3 -m plantsim plot FILE --out run.png
   python3 -m plantsim plot-faults FOLDER --signal reactor_temp --out faults.png
   python3 -m plantsim benchmark --protocol small --detector pca-q --out results"""
import argparse
import sys


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m plantsim",
                                     description="Figures of plant runs; the fault-detection benchmark.")
    commands = parser.add_subparsers(dest="command", required=True)
    one = commands.add_parser("plot", help="key trends of one run file (CSV, HDF5 or MAT)")
    one.add_argument("file", help="run file: plantsim run --csv, or a dataset's run_*.csv/.h5/.mat")
    one.add_argument("--out", required=True, help="PNG to write")
    many = commands.add_parser("plot-faults", help="one signal across the faults of a dataset folder")
    many.add_argument("folder", help="dataset folder made by plantsim dataset")
    many.add_argument("--signal", required=True, help="column key (meas_9) or measurement key (reactor_temp)")
    many.add_argument("--out", required=True, help="PNG to write")
    bench = commands.add_parser("benchmark", help="detectors on a fault-detection protocol: table and figure")
    bench.add_argument("--protocol", default="small", help="protocol name: small (default) or large")
    bench.add_argument("--detector", action="append", required=True,
                       help="a baseline (pca-t2, pca-q, dpca-t2, dpca-q, iforest) or MODULE:CLASS; repeatable")
    bench.add_argument("--out", required=True, help="folder for results.csv, results.json, results.png")
    bench.add_argument("--cache", default=None,
                       help="folder of the protocol's data (default $PLANTSIM_BENCHMARK_CACHE or "
                            "~/.cache/plantsim/benchmark)")
    bench.add_argument("--jobs", type=int, default=None, help="threads that make the data (default: all cores)")
    bench.add_argument("--force", action="store_true",
                       help="replace the protocol's data in the cache when another build of the model made them")
    args = parser.parse_args(argv)
    if args.command == "benchmark":
        return _benchmark(parser, args)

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


def _benchmark(parser, args) -> int:
    from . import benchmark
    if args.jobs is not None and args.jobs < 1:
        parser.error(f"argument --jobs: expected a whole number of threads >= 1, got {args.jobs}")
    try:
        proto = benchmark.protocol(args.protocol)
        detectors = [benchmark.detector_named(d) for d in args.detector]  # errors before the data
        data = benchmark.load(proto, args.cache, args.jobs, force=args.force)
        results = [benchmark.run(proto, made, data=data) | {"detector": name} for name, made in detectors]
        paths = benchmark.write(results, args.out)
    except (ValueError, TypeError, OSError) as error:
        print(f"python3 -m plantsim benchmark: {error}", file=sys.stderr)
        return 2
    for r in results:
        s = r["table"].iloc[-1]
        print(f"{r['detector']}: detection {s['detection_rate']:.3f}, false alarms {s['false_alarm_rate']:.3f} "
              f"(stated {r['alarm_rate']:g}), median delay {s['delay_median_h']:.2f} h, "
              f"{int(s['never_detected'])} of {int(s['runs'])} faulty runs never detected")
    print(paths["csv"], paths["json"], paths["figure"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
