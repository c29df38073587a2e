#!/usr/bin/env python3
"""The figures of a scripts/scaling.sh run that the documents quote.

    scaling_limits.py summary ROWS.tsv
    scaling_limits.py docs ROWS.tsv README.md KESTREL.1 KESTREL_D.1 DATE COMMIT [--preliminary]

ROWS.tsv is the run's rows (scaling.sh keeps them beside its report): input,
build, options, bytes, compressed, encode s, encode KiB, decode s, decode KiB,
node memory, where it stopped growing, budget, ok. "summary" prints the lines
at the top of the report; "docs" rewrites the part between the limits
markers in the README and in the two manual pages. The figures are the first
build's: the smallest text input at the defaults, and the smallest run of
zeros at each order measured.
"""
import re
import sys


def read_rows(path):
    rows = []
    with open(path) as f:
        for line in f:
            c = line.rstrip("\n").split("\t")
            if len(c) >= 9:
                rows.append({"input": c[0], "build": c[1], "options": c[2], "bytes": int(c[3]),
                             "enc": float(c[5]), "dec": float(c[7])})
    return rows


def figures(rows):
    """(text row or None, [(order, zeros row)...]) of the first build."""
    if not rows:
        sys.exit("scaling_limits.py: no rows")
    build = rows[0]["build"]
    mine = [r for r in rows if r["build"] == build]
    texts = sorted((r for r in mine if r["input"].startswith("text") and r["options"] == "(defaults)"),
                   key=lambda r: r["bytes"])
    zeros = [r for r in mine if r["input"].startswith("zeros")]
    smallest = min((r["bytes"] for r in zeros), default=None)
    by_order = []
    for r in zeros:
        m = re.fullmatch(r"/[oO](\d+)", r["options"])
        if r["bytes"] == smallest and m:
            by_order.append((int(m.group(1)), r))
    by_order.sort(key=lambda p: p[0])
    return build, (texts[0] if texts else None), by_order


def mb(n):
    v = n / 1e6
    return f"{v:g} MB"


def secs(s):
    return f"{s:.1f}" if s >= 1 else f"{s:.2f}"


def order_name(o):
    return f"/o{o}" + (" (the default)" if o == 256 else " (the highest)" if o == 1024 else "")


def summary(rows):
    build, text, zeros = figures(rows)
    parts = []
    if text:
        parts.append(f"{mb(text['bytes'])} of text takes {secs(text['enc'])} s to compress and "
                     f"{secs(text['dec'])} s to restore at the defaults")
    if zeros:
        n = zeros[0][1]["bytes"]
        parts.append(f"{mb(n)} of zero bytes takes " +
                     ", ".join(f"{secs(r['enc'])} s at {order_name(o)}" for o, r in zeros) +
                     " to compress: in a run of one value every order up to the limit is mixed for each byte")
    if parts:
        print(f"**Limits a user should know** ({build}): " + "; ".join(parts) + ".")


def replace_between(path, begin, end, body):
    with open(path) as f:
        text = f.read()
    i, j = text.find(begin), text.find(end)
    if i < 0 or j < i:
        sys.exit(f"scaling_limits.py: no limits markers in {path}")
    i = text.index("\n", i) + 1
    with open(path, "w") as f:
        f.write(text[:i] + body + text[j:])


def docs(rows, readme, man_encoder, man_decoder, date, commit, preliminary):
    build, text, zeros = figures(rows)
    if not text or not zeros:
        sys.exit("scaling_limits.py: the documents need a text input and runs of zeros")
    n = zeros[0][1]["bytes"]
    lines = []
    if preliminary:
        lines += ["**Preliminary figures, to be refreshed** by `scripts/scaling.sh --publish`.", ""]
    lines += [
        f"| {mb(n)} of | options | compress s | restore s |",
        "|---|---|---:|---:|",
        f"| text | defaults | {secs(text['enc'])} | {secs(text['dec'])} |",
    ]
    lines += [f"| zero bytes | {order_name(o)} | {secs(r['enc'])} | {secs(r['dec'])} |" for o, r in zeros]
    where = ("from a run whose report is not committed" if preliminary
             else "the whole table is in `docs/benchmarks/scaling.md`")
    lines += ["", f"{build}, measured by `scripts/scaling.sh` at commit {commit} on {date}; {where}.", ""]
    replace_between(readme, "<!-- limits: begin", "<!-- limits: end", "\n".join(lines))

    def roff(side):
        key = "enc" if side == "compress" else "dec"
        variant = {"kestrel": "the extended variant", "kestrel-double": "the double variant"}.get(build, build)
        out = [f"Measured on {date} with {variant}: {mb(text['bytes'])} of text took {secs(text[key])} s",
               f"to {side} at the defaults, and {mb(n)} of zero bytes"]
        for k, (o, r) in enumerate(zeros):
            sep = "," if k < len(zeros) - 1 else "."
            conj = "and " if k == len(zeros) - 1 and k > 0 else ""
            if o == 256:
                out.append(f"{conj}{secs(r[key])} s at the default order{sep}")
            else:
                out += [f"{conj}{secs(r[key])} s at", f".BR /o{o} {sep}"]
        return "\n".join(out) + "\n"

    replace_between(man_encoder, '.\\" limits: begin', '.\\" limits: end', roff("compress"))
    replace_between(man_decoder, '.\\" limits: begin', '.\\" limits: end', roff("restore"))


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "summary":
        summary(read_rows(sys.argv[2]))
    elif len(sys.argv) >= 8 and sys.argv[1] == "docs":
        docs(read_rows(sys.argv[2]), *sys.argv[3:8], preliminary="--preliminary" in sys.argv[8:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
