"""python3 -m plantsim plot FILE --out run.png
   python3 -m plantsim plot-faults FOLDER --signal reactor_temp --out faults.png
   python3 -m plantsim benchmark --protocol small --detector pca-q --out results
   python3 -m plantsim classify --protocol small-classification --classifier lda --out results"""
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
    bench = commands.add_parser("benchmark", help="detectors on a fault-detection protocol: table and figures")
    _protocol_arguments(bench, "small")
    bench.add_argument("--detector", action="append", required=True,
                       help="a baseline (pca-t2, pca-q, dpca-t2, dpca-q, iforest) or MODULE:CLASS; repeatable")
    bench.add_argument("--out", required=True, help="folder for results.csv, results.json, results.png, roc.png")
    bench.add_argument("--force", action="store_true",
                       help="replace the protocol's data in the cache when another build of the model made them")
    classify = commands.add_parser("classify", help="a classifier on a classification protocol: table and figure")
    _protocol_arguments(classify, "small-classification")
    classify.add_argument("--classifier", required=True,
                          help="a baseline (lda, forest) or MODULE:CLASS with fit(X, y) and predict(X)")
    classify.add_argument("--out", required=True, help="folder for classes.csv, classes.json, confusion.png")
    args = parser.parse_args(argv)
    if args.command == "benchmark":
        return _benchmark(parser, args)
    if args.command == "classify":
        return _classify(parser, args)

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


def _protocol_arguments(command, default: str) -> None:
    """--protocol, its options (one flag per benchmark.OPTIONS entry), --cache, --jobs."""
    from .benchmark import OPTIONS, PROTOCOLS
    command.add_argument("--protocol", default=default,
                         help=f"protocol name: {', '.join(PROTOCOLS)} (default {default})")
    for key, (kind, text) in OPTIONS.items():
        command.add_argument("--" + key.replace("_", "-"), dest=key, type=kind, default=None,
                             help=text + " (default: the protocol's)")
    command.add_argument("--cache", default=None,
                         help="folder of the protocol's data (default $PLANTSIM_BENCHMARK_CACHE or "
                              "~/.cache/plantsim/benchmark)")
    command.add_argument("--jobs", type=int, default=None, help="threads that make the data (default: all cores)")


def _protocol(parser, args):
    from .benchmark import OPTIONS, protocol
    if args.jobs is not None and args.jobs < 1:
        parser.error(f"argument --jobs: expected a whole number of threads >= 1, got {args.jobs}")
    return protocol(args.protocol, **{k: getattr(args, k) for k in OPTIONS})


def _benchmark(parser, args) -> int:
    from . import benchmark
    from .metrics import delay_text
    try:
        proto = _protocol(parser, args)
        detectors = [benchmark.detector_named(d, proto) for d in args.detector]  # errors before the data
        data = benchmark.load(proto, args.cache, args.jobs, force=args.force)
        results = [benchmark.run(proto, made, data=data) | {"detector": name} for name, made in detectors]
        paths = benchmark.write(results, args.out)
    except (ValueError, TypeError, OSError) as error:
        print(f"python3 -m plantsim benchmark: {error}", file=sys.stderr)
        return 2
    for r in results:
        s = r["table"].iloc[-1]
        print(f"{r['detector']}: detection {s['detection_rate']:.3f}, false alarms {s['false_alarm_rate']:.3f} "
              f"(stated {r['alarm_rate']:g}), median delay {delay_text(s['delay_median_h'], r['sample_s'])}, "
              f"{int(s['never_detected'])} of {int(s['runs'])} faulty runs never detected, "
              f"fault-free runs detected {s['false_detection_rate']:.2f}, mean AUC {s['auc']:.3f}")
    print(*paths.values())
    return 0


def _classify(parser, args) -> int:
    from . import classify
    try:
        proto = _protocol(parser, args)
        result = classify.run(proto, args.classifier, args.cache, args.jobs)
        paths = classify.write(result, args.out)
    except (ValueError, TypeError, OSError) as error:
        print(f"python3 -m plantsim classify: {error}", file=sys.stderr)
        return 2
    print(f"{result['classifier']}: accuracy {result['accuracy']:.3f} over the test rows, "
          f"mean per-class accuracy {result['table'].iloc[-1]['accuracy']:.3f}")
    print(*paths.values())
    return 0


if __name__ == "__main__":
    sys.exit(main())
