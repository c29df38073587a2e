#!/usr/bin/env python3
"""Tables in Markdown from large_bench.sh results: every tool on every input
(size as a ratio, seconds and peak memory both ways), kes's levels, and the
default's regret against the best of every kes setting tried.

    scripts/large_bench_report.py RESULTS.tsv...

Later files replace earlier lines for the same input and tool."""
import sys

PEERS = ["xz", "zstd", "bzip2", "ppmd", "zpaq"]
NAMES = {"kes": "kes (default, -9)", "xz": "xz -9", "zstd": "zstd -19", "bzip2": "bzip2 -9",
         "ppmd": "7-Zip PPMd o8", "zpaq": "zpaq -m4"}


def size_mb(name):
    return int(name.rsplit("-", 1)[1].rstrip("M"))


def main(paths):
    runs = {}
    for path in paths:
        with open(path) as f:
            for line in f:
                cells = line.rstrip("\n").split("\t")
                if cells[0] == "input" or len(cells) != 8:
                    continue
                runs[(cells[0], cells[1])] = cells
    inputs = sorted({k[0] for k in runs}, key=lambda n: (n.rsplit("-", 1)[0], size_mb(n)))
    bad = [k for k, c in runs.items() if c[7] != "yes"]
    if bad:
        print("Runs that did not restore their input: " + ", ".join("/".join(k) for k in bad) + "\n")

    print("| input | tool | ratio | compress s | restore s | compress MiB | restore MiB |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for name in inputs:
        length = size_mb(name) * 1e6
        for tool in ["kes"] + PEERS:
            c = runs.get((name, tool))
            if not c or c[2] == "-":
                continue
            print(f"| {name} | {NAMES[tool]} | {int(c[2]) / length:.4f} | {c[3]} | {c[5]} | "
                  f"{int(c[4]) // 1024} | {int(c[6]) // 1024} |")
    print()

    levels = [f"kes-{i}" for i in range(10)]
    print("| input | " + " | ".join(f"-{i}" for i in range(10)) + " |")
    print("|---|" + "---:|" * 10)
    for name in inputs:
        length = size_mb(name) * 1e6
        cells = []
        for tool in levels:
            # -9 is the default: its runs may be under either name.
            c = runs.get((name, tool)) or (runs.get((name, "kes")) if tool == "kes-9" else None)
            cells.append(f"{int(c[2]) / length:.4f} ({c[3]} s)" if c and c[2] != "-" else "")
        if any(cells):
            print(f"| {name} | " + " | ".join(cells) + " |")
    print()

    print("| input | default | best kes setting tried | its size | regret |")
    print("|---|---:|---|---:|---:|")
    for name in inputs:
        default = runs.get((name, "kes"))
        tried = [(int(c[2]), t) for (n, t), c in runs.items()
                 if n == name and t.startswith("kes") and c[2] != "-"]
        if not default or default[2] == "-" or not tried:
            continue
        best, tool = min(tried)
        if best == int(default[2]):
            # The default itself: name a setting that tied with it, if any.
            tied = sorted(t for s, t in tried if s == best and t not in ("kes", "kes-9"))
            tool = "the default" + (f" (= {tied[0]})" if tied else "")
        regret = int(default[2]) / best - 1
        shown = tool.replace("kes-o", "--order=").replace("kes-", "-")
        print(f"| {name} | {int(default[2]):,} | {shown} | {best:,} | {regret * 100:.1f} % |")


if __name__ == "__main__":
    main(sys.argv[1:])
