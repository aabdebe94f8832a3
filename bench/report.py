#!/usr/bin/env python3
"""Prints one table of every benchmark ratio against its target.

Reads the JSON files the benchmark programs wrote (one per program, named
after it, each run with several repetitions) from the directory given as the
first argument and the targets from bench/targets.tsv. Every row gives the
median wall-time ratio over the repetitions with its spread (min-max), the
median processor-time ratio beside it, the target and whether the median
meets it; the last line counts the rows within target.

Lines of targets.tsv, columns separated by tabs:
  program  figure  kind  arguments  target  [judged by]
kind "counter": arguments are a benchmark name and a counter; the counter
  holds the wall ratio, "cpu_<counter>" the processor ratio when the program
  gives it.
kind "pair": arguments are two benchmark names; the ratio of their real and
  processor times, repetition by repetition.
kind "growth": arguments are two benchmark names, a counter (or "time") and
  the number of doublings between them; the second's figure over the
  first's, per doubling. A fifth argument names a benchmark at a middle
  size: the row then also gives the second's peak resident memory (its
  counter peak_mb) and that peak over the middle one's, which must be at
  most 2 for the row to be within target.
A target "<=x" wants the ratio at most x, ">=x" at least x. A row is judged
by its median wall ratio, or by its median processor ratio when its last
column says "cpu".
"""
import json
import os
import statistics
import sys


def runs(results, program):
    """The iterations (no aggregates) of a program by benchmark name, in
    repetition order."""
    path = os.path.join(results, program + ".json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        try:
            data = json.load(f)
        except ValueError:  # a program that stopped before it finished the file
            return None
    by_name = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        by_name.setdefault(b.get("run_name", b["name"]), []).append(b)
    return by_name


# Seconds per unit of the times in the JSON files.
UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def figure(run, key):
    if key == "time":
        unit = UNITS.get(run.get("time_unit", "ns"), 1e-9)
        return run["real_time"] * unit, run["cpu_time"] * unit
    return run.get(key), run.get("cpu_" + key)


def ratios(by_name, kind, args):
    """Lists of wall and processor ratios, one per repetition."""
    wall, cpu = [], []
    if kind == "counter":
        name, counter = args
        for run in by_name.get(name, []):
            w, c = figure(run, counter)
            if w is not None:
                wall.append(w)
            if c is not None:
                cpu.append(c)
    elif kind in ("pair", "growth"):
        first, second = args[0], args[1]
        key = args[2] if kind == "growth" else "time"
        a, b = by_name.get(first, []), by_name.get(second, [])
        for x, y in zip(a, b):
            (xw, xc), (yw, yc) = figure(x, key), figure(y, key)
            if kind == "pair":
                x, y = (xw, xc), (yw, yc)
            else:
                x, y = (yw, yc), (xw, xc)
            power = 1.0 / float(args[3]) if kind == "growth" else 1.0
            if x[0] is not None and y[0]:
                wall.append((x[0] / y[0]) ** power)
            if x[1] is not None and y[1]:
                cpu.append((x[1] / y[1]) ** power)
    return wall, cpu


# The most a growth row's peak memory may be over the middle size's.
MEMORY_LIMIT = 2.0


def peak(by_name, name):
    """The median peak resident memory (MB) of a benchmark's repetitions."""
    values = [run["peak_mb"] for run in by_name.get(name, []) if run.get("peak_mb") is not None]
    return statistics.median(values) if values else None


def memory(by_name, kind, args):
    """The memory column of a growth row with a middle size, and whether it
    is within its limit: (text, ok)."""
    if kind != "growth" or len(args) < 5:
        return "-", True
    top, middle = peak(by_name, args[1]), peak(by_name, args[4])
    if not top or not middle:
        return "no figure", False
    ratio = top / middle
    return "%.0f (%.2f of the middle size's)" % (top, ratio), ratio <= MEMORY_LIMIT


def main():
    results = sys.argv[1] if len(sys.argv) > 1 else "build/release/bench-results"
    targets = os.path.join(os.path.dirname(os.path.abspath(__file__)), "targets.tsv")
    rows, within, total = [], 0, 0
    cache = {}
    with open(targets) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            columns = [c.strip() for c in line.rstrip("\n").split("\t")]
            program, what, kind, args, target = columns[:5]
            judged_by = columns[5] if len(columns) > 5 else "wall"
            if program not in cache:
                cache[program] = runs(results, program)
            by_name = cache[program]
            total += 1
            limit = float(target[2:])
            if by_name is None:
                rows.append((program, what, "not run", "", "", target, "-", "-"))
                continue
            wall, cpu = ratios(by_name, kind, args.split())
            if not wall:
                rows.append((program, what, "no figure", "", "", target, "-", "-"))
                continue
            memory_text, memory_ok = memory(by_name, kind, args.split())
            median = statistics.median(wall)
            judged = statistics.median(cpu) if judged_by == "cpu" and cpu else median
            ok = judged <= limit if target.startswith("<=") else judged >= limit
            ok = ok and memory_ok
            within += ok
            spread = "%.2f-%.2f (n=%d)" % (min(wall), max(wall), len(wall))
            cpu_text = "%.2f" % statistics.median(cpu) if cpu else "-"
            if judged_by == "cpu":
                target += " (processor)"
            rows.append((program, what, "%.2f" % median, spread, cpu_text, target, memory_text,
                         "yes" if ok else "NO"))
    header = ("Program", "Figure", "Wall ratio (median)", "Spread", "Processor ratio", "Target",
              "Peak memory, MB", "Within")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()
    print("%d of %d within target" % (within, total))


if __name__ == "__main__":
    main()
