#!/usr/bin/env python3
"""Turns the measurements of scripts/bench.sh into a Markdown report and the
data file for the chart.

    bench_report.py RESULTS.tsv RESULTS.md CHART.dat [nochart]

RESULTS.tsv starts with lines "#<tab>key<tab>value..." (the machine, the
commit, the programs; see bench.sh), then a header line and one line per
file, program and run. Every figure written comes from those lines.
"""
import csv
import math
import statistics
import sys
from collections import OrderedDict, defaultdict


def read_results(path):
    meta, tools, data = {}, OrderedDict(), []
    with open(path, newline="") as f:
        for line in f:
            if line.startswith("#\t"):
                row = line.rstrip("\n").split("\t")[1:]
                if row[0] == "tool":
                    tools[row[1]] = {"name": row[2], "commands": row[3], "version": row[4] if len(row) > 4 else ""}
                else:
                    meta[row[0]] = row[1] if len(row) > 1 else ""
            elif line.strip():
                data.append(line)
    rows = list(csv.DictReader(data, delimiter="\t", quoting=csv.QUOTE_NONE))
    return meta, tools, rows


def per_file(rows):
    """(corpus, file, tool) -> summary over runs, in first-seen order."""
    groups = OrderedDict()
    for r in rows:
        groups.setdefault((r["corpus"], r["file"], r["tool"]), []).append(r)
    out = OrderedDict()
    for key, rs in groups.items():
        out[key] = {
            "bytes": int(rs[0]["bytes"]),
            "sizes": sorted({int(r["compressed"]) for r in rs}),
            "compressed": int(rs[0]["compressed"]),
            "c_s": statistics.median(float(r["c_seconds"]) for r in rs),
            "d_s": statistics.median(float(r["d_seconds"]) for r in rs),
            "c_kib": max(int(r["c_kib"]) for r in rs),
            "d_kib": max(int(r["d_kib"]) for r in rs),
            "ok": all(r["ok"] == "1" for r in rs),
            "runs": len(rs),
            "node_bytes": max((int(r["node_bytes"]) for r in rs if r.get("node_bytes", "-").isdigit()), default=None),
        }
    return out


def summarise(entries):
    """Sums over files: bytes, compressed bytes, median seconds; max memory."""
    s = {"bytes": 0, "compressed": 0, "c_s": 0.0, "d_s": 0.0, "c_kib": 0, "d_kib": 0, "ok": True, "files": 0}
    for e in entries:
        s["bytes"] += e["bytes"]
        s["compressed"] += e["compressed"]
        s["c_s"] += e["c_s"]
        s["d_s"] += e["d_s"]
        s["c_kib"] = max(s["c_kib"], e["c_kib"])
        s["d_kib"] = max(s["d_kib"], e["d_kib"])
        s["ok"] = s["ok"] and e["ok"]
        s["files"] += 1
    return s


def bpb(s):
    return 8.0 * s["compressed"] / s["bytes"] if s["bytes"] else 0.0


def mbps(nbytes, seconds):
    return nbytes / 1e6 / seconds if seconds > 0 else float("inf")


def fmt_speed(v):
    if v == float("inf"):
        return "-"
    return f"{v:.3f}" if v < 1 else f"{v:.2f}" if v < 100 else f"{v:.0f}"


def fmt_ratio(v):
    return f"{v:.2f}" if v < 10 else f"{v:.1f}" if v < 100 else f"{v:.0f}"


def table(summaries, tools, ref_tool):
    ref = summaries.get(ref_tool)
    ref_name = tools[ref_tool]["name"] if ref_tool in tools else ""
    lines = [
        f"| program | compressed bytes | bits/byte | compress MB/s | decompress MB/s "
        f"| compress speed × {ref_name} | decompress speed × {ref_name} "
        f"| peak memory compress MiB | peak memory decompress MiB |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    order = sorted(summaries, key=lambda t: (bpb(summaries[t]), list(tools).index(t)))
    for t in order:
        s = summaries[t]
        name = tools[t]["name"] + ("" if s["ok"] else " (ROUND TRIP FAILED)")
        c_speed, d_speed = mbps(s["bytes"], s["c_s"]), mbps(s["bytes"], s["d_s"])
        if ref:
            rc = fmt_ratio(ref["c_s"] / s["c_s"]) if s["c_s"] > 0 else "-"
            rd = fmt_ratio(ref["d_s"] / s["d_s"]) if s["d_s"] > 0 else "-"
        else:
            rc = rd = "-"
        lines.append(
            f"| {name} | {s['compressed']:,} | {bpb(s):.3f} | {fmt_speed(c_speed)} | {fmt_speed(d_speed)} "
            f"| {rc} | {rd} | {s['c_kib'] / 1024:.1f} | {s['d_kib'] / 1024:.1f} |"
        )
    return lines


MIB = 1024 * 1024


def memory_section(corpora, tools):
    """kestrel's peak memory against input + output + node memory in use:
    per corpus and build, the file where the rest is largest."""
    builds = [t for t in tools if t.startswith("kestrel:")]
    rows = []
    for corpus, by_file in corpora.items():
        for t in builds:
            worst = None
            for name, per_tool in by_file.items():
                e = per_tool.get(t)
                if e is None or e["node_bytes"] is None:
                    continue
                base = e["bytes"] + e["compressed"] + e["node_bytes"]
                for side, kib in (("compress", e["c_kib"]), ("decompress", e["d_kib"])):
                    rest = kib * 1024 - base
                    if worst is None or rest > worst[0]:
                        worst = (rest, name, side, kib, e["node_bytes"])
            if worst is not None:
                rest, name, side, kib, nodes = worst
                rows.append(f"| {corpus} | {tools[t]['name']} | {name} ({side}) | {kib / 1024:.1f} "
                            f"| {nodes / MIB:.1f} | {rest / MIB:.1f} | {'yes' if rest <= 16 * MIB else 'NO'} |")
    if not rows:
        return []
    return [
        "## Memory against its bound",
        "",
        "Peak resident memory may be at most the input, the output and the node memory in use "
        "(the M figure of the encoder's last progress line), plus 16 MiB. Per corpus and build, the "
        "file and direction with the largest rest above the first three:",
        "",
        "| corpus | build | file | peak MiB | node memory MiB | rest MiB | within 16 MiB |",
        "|---|---|---|---:|---:|---:|---|",
    ] + rows + [""]


def chart_data(blocks):
    """Gnuplot data: a block per corpus (quoted name line, then program, speed,
    bits per byte, label height), two blank lines between blocks. Labels sit
    right of their points; one that would cover another label is moved up or
    down by a line, and so is one that would run over another point."""
    points = [(math.log10(x), y) for _, rows in blocks for _, x, y in rows if 0 < x < float("inf")]
    if not points:
        return ""
    x0, x1 = min(p[0] for p in points), max(p[0] for p in points)
    y0, y1 = min(p[1] for p in points), max(p[1] for p in points)
    # Sizes of one character and one line, as fractions of the axis ranges
    # (the chart is about 950 by 600 pixels, 8 point labels).
    char_w = max(x1 - x0, 0.3) * 1.3 / 175
    line_h = max(y1 - y0, 0.1) * 1.16 / 42
    # Obstacles: every point, as a box of about two characters; then every
    # label placed so far.
    placed = [(math.log10(x) - char_w, 2 * char_w, y) for x, y in
              ((10 ** px, py) for px, py in points)]
    out = []
    for corpus, rows in blocks:
        out.append(f'"{corpus}"')
        for name, x, y in rows:
            if not 0 < x < float("inf"):
                continue
            lx = math.log10(x) + 1.6 * char_w
            w = len(name) * char_w
            dy = 0.0
            for step in (0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5):
                cy = y + step * line_h
                if all(lx + w < px or px + pw < lx or abs(cy - py) >= line_h for px, pw, py in placed):
                    dy = step * line_h
                    break
            placed.append((lx, w, y + dy))
            out.append(f'"{name}"\t{x:.6g}\t{y:.6f}\t{dy:.6f}')
        out += ["", ""]
    while out and out[-1] == "":
        out.pop()
    return "\n".join(out) + "\n"


def main():
    results_path, out_path, chart_path = sys.argv[1:4]
    with_chart = sys.argv[4:5] != ["nochart"]
    meta, tools, rows = read_results(results_path)
    files = per_file(rows)
    tool_ids = [t for t in tools if any(k[2] == t for k in files)]
    tools = OrderedDict((t, tools[t]) for t in tool_ids)
    ref_tool = next((t for t in tools if t.startswith("kestrel:")), None)

    corpora = OrderedDict()
    for (corpus, name, tool), e in files.items():
        corpora.setdefault(corpus, OrderedDict()).setdefault(name, {})[tool] = e

    runs = meta.get("runs", "?")
    out = [
        "# Benchmarks",
        "",
        f"Made by `{meta.get('command', 'scripts/bench.sh').strip()}` on {meta.get('date', '?')}.",
        "",
        f"- machine: {meta.get('cpu', '?')}, {meta.get('cores', '?')} cores, {meta.get('memory', '?')}, "
        f"{meta.get('system', '?')}; load average (1, 5, 15 min) {meta.get('load', '?')}",
        f"- commit: {meta.get('commit', '?')}",
        f"- runs: {runs} per file and program, interleaved (each run goes through every program "
        f"on a file before the next file, starting one program further on each run)",
        "",
        "Sizes are what each program writes for one file (its container included), summed over the "
        "corpus's files. Bits per byte = 8 × compressed bytes / original bytes. Speeds are original "
        "bytes (MB = 10^6 bytes) over wall-clock seconds of the whole process, start-up included: the "
        "median of the runs for each file, summed over the files. The × columns are speed ratios to "
        "the first kestrel build in the same run (above 1 = faster). Peak memory is GNU time's maximum "
        "resident set size, the largest over the files and runs. Every round trip is checked with `cmp`.",
        "",
    ]
    if meta.get("missing"):
        out += [f"Not installed, left out: {meta['missing']}.", ""]

    chart = []
    book1_done = False
    for corpus, by_file in corpora.items():
        summaries = OrderedDict()
        for t in tools:
            entries = [by_file[f][t] for f in by_file if t in by_file[f]]
            if entries:
                summaries[t] = summarise(entries)
        total = next(iter(summaries.values()))
        out += [
            f"## {corpus}",
            "",
            f"{total['files']} files, {total['bytes']:,} bytes.",
            "",
        ]
        out += table(summaries, tools, ref_tool)
        out.append("")
        chart.append((corpus, [(tools[t]["name"], mbps(s["bytes"], s["c_s"]), bpb(s)) for t, s in summaries.items()]))
        if "book1" in by_file and not book1_done:
            book1_done = True
            b = by_file["book1"]
            bsum = OrderedDict((t, summarise([b[t]])) for t in tools if t in b)
            out += [f"## book1 ({corpus})", "", f"{next(iter(bsum.values()))['bytes']:,} bytes.", ""]
            out += table(bsum, tools, ref_tool)
            out.append("")

    if with_chart:
        out += ["## Chart", "", "![bits per byte against compression speed](chart.png)", ""]

    out += memory_section(corpora, tools)

    out += ["## Per file, bits per byte", ""]
    for corpus, by_file in corpora.items():
        out += [f"### {corpus}", ""]
        out.append("| file | bytes | " + " | ".join(tools[t]["name"] for t in tools) + " |")
        out.append("|---|---:|" + "---:|" * len(tools))
        for name, per_tool in by_file.items():
            size = next(iter(per_tool.values()))["bytes"]
            cells = []
            for t in tools:
                e = per_tool.get(t)
                if e is None or not e["bytes"]:
                    cells.append("-")
                else:
                    cells.append(f"{8.0 * e['compressed'] / e['bytes']:.3f}" + ("" if e["ok"] else " FAILED"))
            out.append(f"| {name} | {size:,} | " + " | ".join(cells) + " |")
        out.append("")

    unstable = [(k, e["sizes"]) for k, e in files.items() if len(e["sizes"]) > 1]
    if unstable:
        out += ["## Sizes that differed between runs", ""]
        for (corpus, name, tool), sizes in unstable:
            out.append(f"- {tools[tool]['name']} on {corpus}/{name}: {', '.join(map(str, sizes))}")
        out.append("")

    out += ["## Programs", "", "| program | commands (IN the file, OUT the compressed file) | version |", "|---|---|---|"]
    for t, info in tools.items():
        out.append(f"| {info['name']} | {info['commands']} | {info['version']} |")
    out += [
        "",
        "7-Zip is fed through a pipe (`cat IN | 7zz ... -si`): given a file name, or a file as "
        "standard input, it shrinks PPMd's memory to the file's size; through a pipe it cannot see "
        "the size and uses the 256 MB asked for. Multi-threaded programs are held to one thread "
        "(`-mmt=1`, `-t1`, `-T1`, `--single-thread`); kestrel is single-threaded.",
        "",
    ]

    with open(out_path, "w") as f:
        f.write("\n".join(out))
    with open(chart_path, "w") as f:
        f.write(chart_data(chart))


if __name__ == "__main__":
    main()
