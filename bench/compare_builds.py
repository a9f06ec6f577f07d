#!/usr/bin/env python3
"""Times the kernels of two builds of bench/kernels_bench.cpp in turns and
prints each kernel's best CPU time in both and their ratio, for a change
measured against the code before it in the same run:

    python3 bench/compare_builds.py BEFORE/kernels_bench AFTER/kernels_bench [--rounds N]
        [--filter REGEX]

The builds run one after the other, N rounds (default 5), so that a burst of
load on the shared machine lands on both alike; the least time of each
kernel is its steadiest estimate (noise only ever adds time). The slow
straightforward designs are left out unless --filter names them.
"""
import json
import subprocess
import sys


def times(binary, pattern):
    out = subprocess.run([binary, "--benchmark_format=json", f"--benchmark_filter={pattern}"],
                         check=True, capture_output=True, text=True).stdout
    return {b["run_name"]: b["cpu_time"] for b in json.loads(out)["benchmarks"]
            if b.get("run_type") == "iteration"}


def option(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    before, after = sys.argv[1], sys.argv[2]
    rounds = int(option("--rounds", 5))
    pattern = option("--filter", "-straightforward")
    best = {before: {}, after: {}}
    for _ in range(rounds):
        for binary in (before, after):
            for name, t in times(binary, pattern).items():
                best[binary][name] = min(best[binary].get(name, float("inf")), t)
    print(f"Best CPU time of {rounds} rounds in turns (ms)\n")
    print("| kernel | before | after | after / before |")
    print("|---|---|---|---|")
    for name in best[before]:
        if name in best[after]:
            b, a = best[before][name], best[after][name]
            print(f"| {name} | {b:.2f} | {a:.2f} | {a / b:.3f} |")


if __name__ == "__main__":
    main()
