#!/usr/bin/env python3
"""Turns the measurements of scripts/bench.sh into a Markdown report, the
data of its chart and, on request, the short table in README.md.

    bench_report.py RESULTS.tsv RESULTS.md [--chart DIR] [--readme README.md
                    [--results-link PATH]]

RESULTS.tsv starts with lines "#<tab>key<tab>value..." (the machine, the
commit, the programs; see bench.sh), then a header line and one line per
file, program and run. Every figure written comes from those lines.
--chart DIR writes DIR/chart.dat and DIR/ranges.gp for bench_chart.gnuplot.
--readme rewrites the part of README.md between its bench-table markers;
--results-link is the committed results.md it then links to.
"""
import argparse
import csv
import math
import re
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
            # The fastest run: a shared machine only ever slows a run down,
            # and here by as much as half again, in either of two modes, so
            # that a median of a few runs lands on whichever mode won.
            "c_s": min(float(r["c_seconds"]) for r in rs),
            "d_s": min(float(r["d_seconds"]) for r in rs),
            "c_kib": max(int(r["c_kib"]) for r in rs),
            "d_kib": max(int(r["d_kib"]) for r in rs),
            "ok": all(r["ok"] == "1" for r in rs),
            "runs": len(rs),
            "node_bytes": max((int(r["node_bytes"]) for r in rs if r.get("node_bytes", "-").isdigit()), default=None),
        }
    return out


def summarise(entries):
    """Sums over files: bytes, compressed bytes, fastest seconds; max memory."""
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



# Peers of the one-line summary and the README table, in this order.
HEADLINE_PEERS = ["7z-ppmd", "zpaq-m4", "xz"]
# Shorter names where the table's name says more than a chart label can.
SHORT_NAMES = {"7z-ppmd": "7-Zip PPMd o8"}


def short_name(tool, tools):
    return SHORT_NAMES.get(tool, tools[tool]["name"])


def is_kestrel(tool):
    return tool.startswith("kestrel:") or tool == "kes"


def corpus_summaries(by_file, tools):
    out = OrderedDict()
    for t in tools:
        entries = [by_file[f][t] for f in by_file if t in by_file[f]]
        if entries:
            out[t] = summarise(entries)
    return out


def times(a, b):
    """How many times b is faster than a, as words."""
    r = a / b if b > 0 else float("inf")
    return f"{r:.0f}" if r >= 10 else f"{r:.1f}"


def summary_line(corpus, summaries, tools):
    """One line: the first kestrel program on the first corpus against the
    headline peers, in size and speed."""
    k = next((t for t in summaries if is_kestrel(t)), None)
    if k is None:
        return None
    s = summaries[k]
    peers = [t for t in HEADLINE_PEERS if t in summaries]
    line = f"**In short:** on {corpus}, {tools[k]['name']} writes {bpb(s):.3f} bits per byte"
    if peers:
        line += ", against " + ", ".join(f"{bpb(summaries[t]):.3f} for {short_name(t, tools)}" for t in peers)
    c, d = mbps(s["bytes"], s["c_s"]), mbps(s["bytes"], s["d_s"])
    line += f"; it compresses at {fmt_speed(c)} MB/s and decompresses at {fmt_speed(d)} MB/s"
    if peers:
        p = summaries[peers[0]]
        line += (f", taking {times(s['c_s'], p['c_s'])} and {times(s['d_s'], p['d_s'])} times as long as "
                 f"{short_name(peers[0], tools)}")
    return line + "."


def kennedy_note(by_file, tools, summaries):
    """Why Canterbury's total is what it is: one file of it, kennedy.xls."""
    if "kennedy.xls" not in by_file:
        return []
    k = next((t for t in summaries if is_kestrel(t)), None)
    entry = by_file["kennedy.xls"]
    if k is None or k not in entry:
        return []
    total = summaries[k]["bytes"]
    share = 100.0 * entry[k]["bytes"] / total
    peers = [t for t in tools if not is_kestrel(t) and t in entry and entry[t]["bytes"]]
    best = sorted(peers, key=lambda t: entry[t]["compressed"])[:3]
    figures = [f"{short_name(t, tools)} {8.0 * entry[t]['compressed'] / entry[t]['bytes']:.3f}" for t in best]
    others = (", ".join(figures[:-1]) + " and " + figures[-1]) if len(figures) > 1 else "".join(figures)

    def without(t):
        rest = [by_file[f][t] for f in by_file if f != "kennedy.xls" and t in by_file[f]]
        return bpb(summarise(rest)) if rest else 0.0

    k_name = tools[k]["name"]
    text = (f"Why this total: kennedy.xls is {share:.0f}% of the corpus's bytes, and {k_name} writes "
            f"{8.0 * entry[k]['compressed'] / entry[k]['bytes']:.3f} bits per byte for it"
            + (f", against {others}" if others else "")
            + f". Without it, {k_name} writes {without(k):.3f} bits per byte for the rest")
    if "7z-ppmd" in summaries:
        text += f" ({short_name('7z-ppmd', tools)} {without('7z-ppmd'):.3f})"
    text += (". The file is a spreadsheet of 13-byte records: most of its bytes repeat the byte 13 "
             "places back, with changing values in between. kestrel's contexts are the bytes right "
             "before each byte, all of them up to the order, so a context reaching 13 back holds those "
             "changing values too and seldom recurs, while xz's matches and zpaq's models take the "
             "repeats at their distance")
    return [text + ".", ""]


# ------------------------------------------------------------------ chart --

# Pixel layout of chart.png; bench_chart.gnuplot draws with these margins.
CHART_W = 1000
KEY_H = 34                     # the key across the top
PANEL_H = 480                  # each of the three panels
PLOT_LEFT, PLOT_RIGHT = 72, 976
PANEL_TOP, PANEL_BOTTOM = 40, 52  # title above and axis label below the plot
CHAR_W, LINE_H = 6.0, 12       # one character and one line of an 8 point label
GAP = 8                        # from a point to its label
POINT_R = 6                    # half the size of a point's mark
PANELS = [
    ("c", "Bits per byte against compression speed (lower right is better)",
     "compression speed, MB/s (log scale)"),
    ("d", "Bits per byte against decompression speed (lower right is better)",
     "decompression speed, MB/s (log scale)"),
    ("m", "Bits per byte against peak memory (lower left is better)",
     "peak resident memory, MiB, the larger of compression and decompression (log scale)"),
]


def place_labels(points, width, height):
    """points: (label, px, py) in pixels of the plot area, y downwards.
    Returns per point (left x, middle y, leader) of its label: beside its
    point where that is clear of every other point and label, else a few
    lines up or down with a leader line back to the point."""
    boxes = [(px - POINT_R, py - POINT_R, px + POINT_R, py + POINT_R) for _, px, py in points]

    def clear(box, own):
        x0, y0, x1, y1 = box
        if x0 < 0 or x1 > width or y0 < 0 or y1 > height:
            return False
        return all(i == own or x1 <= b[0] or b[2] <= x0 or y1 <= b[1] or b[3] <= y0
                   for i, b in enumerate(boxes))

    placed = []
    order = sorted(range(len(points)), key=lambda i: (points[i][1], points[i][2]))
    result = [None] * len(points)
    for i in order:
        label, px, py = points[i]
        w = len(label) * CHAR_W
        choice = None
        for step in (0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6):
            cy = py + step * LINE_H
            for side in ("right", "left"):
                x0 = px + GAP if side == "right" else px - GAP - w
                box = (x0, cy - LINE_H / 2, x0 + w, cy + LINE_H / 2)
                if clear(box, i):
                    choice = (box, step != 0, side)
                    break
            if choice:
                break
        if choice is None:
            x0 = px + GAP
            choice = ((x0, py - LINE_H / 2, x0 + w, py + LINE_H / 2), False, "right")
        box, leader, side = choice
        # Kept apart from the next label by a little more than a space, so
        # two labels on one line read as two.
        boxes.append((box[0] - CHAR_W, box[1], box[2] + CHAR_W, box[3]))
        result[i] = (box[0], (box[1] + box[3]) / 2, leader, side, box[2])
    return result


def chart_files(blocks, tools_order, out_dir):
    """blocks: per corpus, its name and (label, bpb, c MB/s, d MB/s, peak MiB)
    per program. Writes chart.dat (a block per panel and corpus) and
    ranges.gp (sizes, margins, axis ranges, titles)."""
    width = PLOT_RIGHT - PLOT_LEFT
    height = PANEL_H - PANEL_TOP - PANEL_BOTTOM
    column = {"c": 2, "d": 3, "m": 4}
    data, ranges = [], {}
    for key, _, _ in PANELS:
        pts = [(ci, row[0], row[column[key]], row[1]) for ci, (_, rows) in enumerate(blocks) for row in rows
               if 0 < row[column[key]] < float("inf")]
        if not pts:
            pts_lx = [0.0]
        else:
            pts_lx = [math.log10(x) for _, _, x, _ in pts]
        lo = min(pts_lx)
        ys = [y for _, _, _, y in pts] or [0.0]
        y0, y1 = min(ys), max(ys)
        if y1 - y0 < 0.1:
            y0, y1 = y0 - 0.05, y1 + 0.05
        # Pixels per decade: as many as let every label fit right of its
        # point, and no more than a decade across the plot; so the axis ends
        # where the last label does.
        pad_left = 24
        scale = width / 1.0
        for (_, label, x, _), lx in zip(pts, pts_lx):
            room = width - pad_left - GAP - len(label) * CHAR_W - 4
            if lx > lo and room > 0:
                scale = min(scale, room / (lx - lo))
        x_lo = lo - pad_left / scale
        x_hi = x_lo + width / scale
        y_scale = (height - 2 * LINE_H) / (y1 - y0)
        y_top = y1 + LINE_H / y_scale
        y_bottom = y_top - height / y_scale
        ranges[key] = (10 ** x_lo, 10 ** x_hi, y_bottom, y_top)
        pixels = [(label, (lx - x_lo) * scale, (y_top - y) * y_scale) for (_, label, _, y), lx in zip(pts, pts_lx)]
        labels = place_labels(pixels, width, height)
        for ci, (corpus, _) in enumerate(blocks):
            data.append(f'"{corpus}"')
            for (pci, label, x, y), (lx0, ly, leader, side, lx1), (_, px, py) in zip(pts, labels, pixels):
                if pci != ci:
                    continue
                tx = 10 ** (x_lo + lx0 / scale)
                ty = y_top - ly / y_scale
                if leader:
                    ex = (lx0 - 1) if side == "right" else (lx1 + 1)
                    sx = px + (POINT_R if side == "right" else -POINT_R)
                    vx, vy = 10 ** (x_lo + sx / scale), y
                    vdx, vdy = 10 ** (x_lo + ex / scale) - vx, ty - y
                    vec = f"{vx:.6g}\t{vy:.6f}\t{vdx:.6g}\t{vdy:.6f}"
                else:
                    vec = "NaN\tNaN\tNaN\tNaN"
                data.append(f'"{label}"\t{x:.6g}\t{y:.6f}\t{tx:.6g}\t{ty:.6f}\t{vec}')
            data += ["", ""]
    while data and data[-1] == "":
        data.pop()
    with open(f"{out_dir}/chart.dat", "w") as f:
        f.write("\n".join(data) + "\n")
    height_px = KEY_H + len(PANELS) * PANEL_H
    lines = [
        f"width = {CHART_W}",
        f"height = {height_px}",
        f"corpora = {len(blocks)}",
        'corpus_names = "' + " ".join(name.replace(" ", "_") for name, _ in blocks) + '"',
        f"lm = {PLOT_LEFT / CHART_W:.6f}",
        f"rm = {PLOT_RIGHT / CHART_W:.6f}",
        f"key_y = {1 - 8 / height_px:.6f}",
    ]
    for p, (key, title, xlabel) in enumerate(PANELS):
        top = KEY_H + p * PANEL_H
        x0, x1, y0, y1 = ranges[key]
        lines += [
            f'title{p} = "{title}"',
            f'xlabel{p} = "{xlabel}"',
            f"tm{p} = {1 - (top + PANEL_TOP) / height_px:.6f}",
            f"bm{p} = {1 - (top + PANEL_H - PANEL_BOTTOM) / height_px:.6f}",
            f"xlo{p} = {x0:.6g}", f"xhi{p} = {x1:.6g}", f"ylo{p} = {y0:.6f}", f"yhi{p} = {y1:.6f}",
        ]
    with open(f"{out_dir}/ranges.gp", "w") as f:
        f.write("\n".join(lines) + "\n")


# ----------------------------------------------------------------- README --

README_BEGIN = "<!-- bench-table: begin; written by scripts/bench.sh --readme from its results, edit those instead -->"
README_END = "<!-- bench-table: end -->"


def preliminary(meta):
    reasons = []
    if meta.get("quick") == "1":
        reasons.append("a --quick run")
    elif meta.get("runs") == "1":
        reasons.append("one run")
    if "uncommitted" in meta.get("commit", ""):
        reasons.append("a tree with uncommitted changes")
    if meta.get("published") != "1":
        reasons.append("results not committed")
    return reasons


def readme_block(meta, tools, corpora, link):
    if "calgary" not in corpora or "book1" not in corpora["calgary"]:
        sys.exit("bench_report.py: the README table needs the calgary corpus (book1 in it) in the results")
    cal = corpus_summaries(corpora["calgary"], tools)
    b = corpora["calgary"]["book1"]
    book = OrderedDict((t, summarise([b[t]])) for t in tools if t in b)
    rows = [t for t in tools if is_kestrel(t)] + [t for t in HEADLINE_PEERS if t in cal]
    missing = [p for p in HEADLINE_PEERS if p not in cal]
    c_total = next(iter(cal.values()))
    lines = [README_BEGIN, ""]
    reasons = preliminary(meta)
    if reasons:
        lines += [f"**Preliminary figures, to be refreshed** by `scripts/bench.sh --publish` (these come "
                  f"from {', '.join(reasons)}).", ""]
    lines += [
        f"| program | Calgary bits/byte | compress MB/s | decompress MB/s "
        f"| book1 bits/byte | compress MB/s | decompress MB/s |",
        "|---|---:|---:|---:|---:|---:|---:|",
    ]
    for t in rows:
        c, k = cal[t], book.get(t)
        cells = [f"{bpb(c):.3f}", fmt_speed(mbps(c["bytes"], c["c_s"])), fmt_speed(mbps(c["bytes"], c["d_s"]))]
        if k:
            cells += [f"{bpb(k):.3f}", fmt_speed(mbps(k["bytes"], k["c_s"])), fmt_speed(mbps(k["bytes"], k["d_s"]))]
        else:
            cells += ["-", "-", "-"]
        lines.append(f"| {short_name(t, tools)} | " + " | ".join(cells) + " |")
    source = f"[{link}]({link})" if link else "a run whose results are not committed"
    lines += [
        "",
        f"Calgary: {c_total['files']} files, {c_total['bytes']:,} bytes; book1: "
        f"{next(iter(book.values()))['bytes']:,} bytes. One thread each; MB/s is original bytes (10^6) "
        f"per wall-clock second of the whole run, "
        + ("from one run. " if meta.get("runs") == "1" else f"the fastest of {meta.get('runs', '?')} runs. ") +
        f"From {source}: `{meta.get('command', 'scripts/bench.sh').strip()}` at commit "
        f"{meta.get('commit', '?')}, {meta.get('date', '?')}, {meta.get('cpu', '?')}."
        + (f" Not measured: {', '.join(tools[p]['name'] if p in tools else p for p in missing)}." if missing else ""),
        "",
        README_END,
    ]
    return "\n".join(lines)


def rewrite_readme(path, block):
    with open(path) as f:
        text = f.read()
    pattern = re.compile(re.escape(README_BEGIN.split(";")[0]) + r".*?" + re.escape(README_END), re.S)
    if not pattern.search(text):
        sys.exit(f"bench_report.py: no bench-table markers in {path}")
    with open(path, "w") as f:
        f.write(pattern.sub(lambda _: block, text, count=1))


# ------------------------------------------------------------------- main --

def main():
    ap = argparse.ArgumentParser(description="Report of scripts/bench.sh")
    ap.add_argument("results")
    ap.add_argument("markdown")
    ap.add_argument("--chart", metavar="DIR")
    ap.add_argument("--readme", metavar="README")
    ap.add_argument("--results-link", metavar="PATH")
    args = ap.parse_args()

    meta, tools, rows = read_results(args.results)
    files = per_file(rows)
    tool_ids = [t for t in tools if any(k[2] == t for k in files)]
    tools = OrderedDict((t, tools[t]) for t in tool_ids)
    ref_tool = next((t for t in tools if is_kestrel(t)), None)

    corpora = OrderedDict()
    for (corpus, name, tool), e in files.items():
        corpora.setdefault(corpus, OrderedDict()).setdefault(name, {})[tool] = e

    runs = meta.get("runs", "?")
    first = next(iter(corpora), None)
    headline = summary_line(first, corpus_summaries(corpora[first], tools), tools) if first else None
    out = ["# Benchmarks", ""]
    if headline:
        out += [headline, ""]
    out += [
        f"Made by `{meta.get('command', 'scripts/bench.sh').strip()}` on {meta.get('date', '?')}.",
        "",
        f"- machine: {meta.get('cpu', '?')}, {meta.get('cores', '?')} cores, {meta.get('memory', '?')}, "
        f"{meta.get('system', '?')}; load average (1, 5, 15 min) {meta.get('load', '?')}",
        f"- commit: {meta.get('commit', '?')} (what the kestrel programs were built from)",
        f"- runs: {runs} per file and program, interleaved (each run goes through every program "
        f"on a file before the next file, starting one program further on each run)",
        "",
        "Sizes are what each program writes for one file (its container included), summed over the "
        "corpus's files. Bits per byte = 8 × compressed bytes / original bytes. Speeds are original "
        "bytes (MB = 10^6 bytes) over wall-clock seconds of the whole process, start-up included: the "
        "fastest of the runs for each file, summed over the files. The × columns are speed ratios to "
        "the first kestrel program in the same run (above 1 = faster). Peak memory is GNU time's maximum "
        "resident set size, the largest over the files and runs. Every round trip is checked with `cmp`.",
        "",
    ]
    if meta.get("missing"):
        out += [f"Not installed, left out: {meta['missing']}.", ""]

    chart = []
    book1_done = False
    for corpus, by_file in corpora.items():
        summaries = corpus_summaries(by_file, tools)
        total = next(iter(summaries.values()))
        out += [
            f"## {corpus}",
            "",
            f"{total['files']} files, {total['bytes']:,} bytes.",
            "",
        ]
        out += table(summaries, tools, ref_tool)
        out.append("")
        out += kennedy_note(by_file, tools, summaries)
        chart.append((corpus, [(short_name(t, tools), bpb(s), mbps(s["bytes"], s["c_s"]),
                                mbps(s["bytes"], s["d_s"]), max(s["c_kib"], s["d_kib"]) / 1024)
                               for t, s in summaries.items()]))
        if "book1" in by_file and not book1_done:
            book1_done = True
            b = by_file["book1"]
            bsum = OrderedDict((t, summarise([b[t]])) for t in tools if t in b)
            out += [f"## book1 ({corpus})", "", f"{next(iter(bsum.values()))['bytes']:,} bytes.", ""]
            out += table(bsum, tools, ref_tool)
            out.append("")

    if args.chart:
        chart_files(chart, list(tools), args.chart)
        out += ["## Chart", "",
                "Each program once per corpus: bits per byte against compression speed, decompression "
                "speed and peak memory.", "",
                "![bits per byte against compression speed, decompression speed and peak memory](chart.png)",
                ""]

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
        "kestrel and kestrel-double are named as installed; they ran from copies of the release "
        "build's programs. 7-Zip is fed through a pipe (`cat IN | 7zz ... -si`): given a file name, or "
        "a file as standard input, it shrinks PPMd's memory to the file's size; through a pipe it cannot "
        "see the size and uses the 256 MB asked for. Multi-threaded programs are held to one thread "
        "(`-mmt=1`, `-t1`, `-T1`, `--single-thread`); kestrel is single-threaded.",
        "",
    ]

    with open(args.markdown, "w") as f:
        f.write("\n".join(out))
    if args.readme:
        rewrite_readme(args.readme, readme_block(meta, tools, corpora, args.results_link))


if __name__ == "__main__":
    main()
