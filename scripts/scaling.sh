#!/usr/bin/env bash
# How kestrel's cost grows with the input: wall time and peak memory of both
# variants, encoding and decoding, on text inputs of growing size and on a
# run of one repeated byte, and where the model's node memory stops growing.
#
#   scripts/scaling.sh [options]
#
# Options:
#   --sizes "LIST"    text input sizes in MB (10^6 bytes), default "1 10 100"
#   --small-mem N     also run the text inputs with /mN, a node budget small
#                     enough to fill (default 16; 0 leaves it out)
#   --zeros "LIST"    sizes in MB of all-zero inputs (default "1"; "" leaves
#                     them out), each run at every order of --zero-orders
#   --zero-orders "LIST"  orders (/o) for the zero inputs, default "16 256 1024"
#                     (256 is the default order, 1024 the highest)
#   --out FILE        the report, its rows beside it as .tsv (default
#                     build/bench/scaling.md, outside the committed files)
#   --publish         regenerate the committed report,
#                     docs/benchmarks/scaling.md, and the figures that
#                     README.md and the manual pages quote from it; needs a
#                     tree without uncommitted changes
#   -h, --help        this text
#
# The programs are this tree's release build, brought up to date first
# (kestrel and kestrel-double, their installed names); the report names the
# commit they were built from. KESTREL_BIN_DIRS, as for scripts/bench.sh
# (label=dir pairs), measures other builds instead, as they are.
#
# The text inputs are the text files of ../shared/corpus/calgary and
# ../shared/corpus/canterbury concatenated, over and over, up to the size;
# they are made in a temporary folder and removed afterwards. One run of each
# case: at the current speed 100 MB takes several minutes each way.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; }

sizes="1 10 100"
small_mem=16
zeros="1"
zero_orders="16 256 1024"
publish=0
out="$root/build/bench/scaling.md"
while (($#)); do
  case "$1" in
    --sizes) sizes=${2?--sizes needs a list}; shift 2 ;;
    --sizes=*) sizes=${1#*=}; shift ;;
    --small-mem) small_mem=${2:?--small-mem needs a number}; shift 2 ;;
    --small-mem=*) small_mem=${1#*=}; shift ;;
    --zeros) zeros=${2?--zeros needs a list}; shift 2 ;;
    --zeros=*) zeros=${1#*=}; shift ;;
    --zero-orders) zero_orders=${2?--zero-orders needs a list}; shift 2 ;;
    --zero-orders=*) zero_orders=${1#*=}; shift ;;
    --publish) publish=1; shift ;;
    --out) out=${2:?--out needs a file}; shift 2 ;;
    --out=*) out=${1#*=}; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "scaling.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
for n in $sizes $zeros; do
  [[ "$n" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "scaling.sh: size '$n' is not a number of MB" >&2; exit 2; }
done
for o in $zero_orders; do
  [[ "$o" =~ ^[0-9]+$ ]] && ((o <= 1024)) || { echo "scaling.sh: order '$o' is not 0 to 1024" >&2; exit 2; }
done
[[ "$small_mem" =~ ^[0-9]+$ ]] || { echo "scaling.sh: --small-mem wants a number" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "scaling.sh: needs GNU time (Debian: apt-get install time)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "scaling.sh: needs python3" >&2; exit 1; }
((publish)) && out="$root/docs/benchmarks/scaling.md"
out=$(realpath -m "$out")

# The commit of this tree, and whether it has changes beyond it (the files
# --publish writes do not count).
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [[ $commit != unknown && -n $(git -C "$root" status --porcelain -- . ':!docs/benchmarks' ':!README.md' ':!docs/man' 2>/dev/null) ]]; then
  ((publish)) && { echo "scaling.sh: the work tree has uncommitted changes; --publish measures a commit: commit or stash them" >&2; exit 1; }
  echo "scaling.sh: warning: the work tree has uncommitted changes; the report says so" >&2
  commit="$commit with uncommitted changes"
fi
if [[ -z ${KESTREL_BIN_DIRS:-} ]]; then
  echo "Building the release preset (build/release)..." >&2
  build_log=$(mktemp "${TMPDIR:-/tmp}/kestrel-build.XXXXXX")
  if ! { cmake --preset release && cmake --build --preset release; } >"$build_log" 2>&1; then
    tail -n 30 "$build_log" >&2
    echo "scaling.sh: the release build failed" >&2
    exit 1
  fi
  rm -f "$build_log"
  bin_entries=("kestrel=$root/build/release/extended" "kestrel-double=$root/build/release/double")
else
  ((publish)) && { echo "scaling.sh: --publish measures this tree's own build; unset KESTREL_BIN_DIRS" >&2; exit 2; }
  read -r -a bin_entries <<<"$KESTREL_BIN_DIRS"
  commit="not known: builds named by KESTREL_BIN_DIRS, taken as they are (this tree: $commit)"
fi
labels=(); dirs=()
for entry in "${bin_entries[@]}"; do
  [[ "$entry" == *=* ]] || { echo "scaling.sh: KESTREL_BIN_DIRS entry '$entry' is not label=dir" >&2; exit 2; }
  label=${entry%%=*}; dir=${entry#*=}
  [[ "$dir" == /* ]] || dir="$root/$dir"
  [[ -x "$dir/kestrel" && -x "$dir/kestrel_d" ]] ||
    { echo "scaling.sh: no kestrel and kestrel_d in $dir (build: cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
  labels+=("$label"); dirs+=("$(cd "$dir" && pwd)")
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-scaling.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Copies of the programs, so a rebuild meanwhile can't mix two builds.
bins=(); ids=()
for i in "${!dirs[@]}"; do
  mkdir -p "bin$i"; cp "${dirs[$i]}/kestrel" "${dirs[$i]}/kestrel_d" "bin$i/"
  bins+=("$work/bin$i")
  ids+=("$(cat "bin$i/kestrel" "bin$i/kestrel_d" | sha256sum | cut -c1-12)")
done

corpus="$root/../shared/corpus"
text_files=()
for f in calgary/{bib,book1,book2,news,paper1,paper2,paper3,paper4,paper5,paper6,progc,progl,progp,trans} \
  canterbury/{alice29.txt,asyoulik.txt,cp.html,fields.c,grammar.lsp,lcet10.txt,plrabn12.txt,xargs.1}; do
  [[ -f "$corpus/$f" ]] && text_files+=("$corpus/$f")
done
[[ -n "$sizes" && ${#text_files[@]} -eq 0 ]] && { echo "scaling.sh: no corpus text files under $corpus" >&2; exit 1; }
cat "${text_files[@]}" >text.once 2>/dev/null || : >text.once
text_once=$(stat -c %s text.once)

commas() { awk -v n="$1" 'BEGIN { s = sprintf("%d", n); while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s); print s }'; }
mb_bytes() { awk -v m="$1" 'BEGIN { printf "%d", m * 1000000 }'; }

make_text() { # BYTES FILE
  : >"$2"
  while (($(stat -c %s "$2") < $1)); do cat text.once >>"$2"; done
  truncate -s "$1" "$2"
}

usecs() { local t=${1/./}; echo "$((10#$t))"; }
seconds_between() { awk -v a="$(usecs "$1")" -v b="$(usecs "$2")" 'BEGIN { printf "%.3f", (b - a) / 1e6 }'; }

# Node memory from the encoder's progress lines ("Inp=N Out=N MN ON"): the
# last M, the last input position shown with a smaller M and the first one
# shown with the last M: the tree stopped growing between those two.
node_memory() { # LOG -> "finalM lastInpBelow firstInpAtFinal"
  tr '\r' '\n' <"$1" | sed -n 's/^Inp=\([0-9]*\) Out=[0-9]* M\([0-9-]*\) O.*/\1 \2/p' |
    awk '{ inp[NR] = $1; m[NR] = $2 } END {
      if (!NR) { print "? ? ?"; exit }
      last = m[NR]; first = inp[NR]
      for (i = NR; i >= 1 && m[i] == last; i--) first = inp[i]
      print last, (i >= 1 ? inp[i] : 0), first }'
}

rows="$work/rows"
: >"$rows"
failures=0

# One case: every build encodes, then every build decodes (interleaved).
run_case() { # NAME FILE OPTIONS...
  local name=$1 file=$2; shift 2
  local opts=("$@") bytes i
  bytes=$(stat -c %s "$file")
  local enc_s=() enc_k=() packed=() mfinal=() mbelow=() mfirst=() dec_s=() dec_k=() ok=()
  for i in "${!bins[@]}"; do
    rm -f "p$i.ari"
    local t0=$EPOCHREALTIME
    if /usr/bin/time -f %M -o mem "${bins[$i]}/kestrel" "${opts[@]}" "$file" "p$i.ari" >"enc$i.log" </dev/null; then ok[i]=1; else ok[i]=0; fi
    local t1=$EPOCHREALTIME
    enc_s[i]=$(seconds_between "$t0" "$t1"); enc_k[i]=$(tail -n1 mem)
    packed[i]=$(stat -c %s "p$i.ari" 2>/dev/null || echo 0)
    read -r "mfinal[i]" "mbelow[i]" "mfirst[i]" < <(node_memory "enc$i.log")
    echo "  ${labels[$i]} encode ${enc_s[i]} s" >&2
  done
  for i in "${!bins[@]}"; do
    rm -f "r$i"
    local t0=$EPOCHREALTIME
    if ((ok[i])) && /usr/bin/time -f %M -o mem "${bins[$i]}/kestrel_d" "p$i.ari" "r$i" >"dec$i.log" </dev/null; then :; else ok[i]=0; fi
    local t1=$EPOCHREALTIME
    dec_s[i]=$(seconds_between "$t0" "$t1"); dec_k[i]=$(tail -n1 mem 2>/dev/null || echo 0)
    ((ok[i])) && { cmp -s "$file" "r$i" || ok[i]=0; }
    ((ok[i])) || { failures=$((failures + 1)); echo "ROUND TRIP FAILED: ${labels[$i]} on $name ${opts[*]}" >&2; }
    echo "  ${labels[$i]} decode ${dec_s[i]} s" >&2
    rm -f "r$i" "p$i.ari"
  done
  # Budget in bytes: /m# megabytes (MiB), default 512.
  local mb=512 o
  for o in "${opts[@]}"; do [[ "$o" == /[mM]* ]] && mb=${o:2}; done
  for i in "${!bins[@]}"; do
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "${labels[$i]}" "${opts[*]:-(defaults)}" \
      "$bytes" "${packed[i]}" "${enc_s[i]}" "${enc_k[i]}" "${dec_s[i]}" "${dec_k[i]}" \
      "${mfinal[i]}" "${mbelow[i]}-${mfirst[i]}" "$((mb * 1048576))" "${ok[i]}" >>"$rows"
  done
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for n in $sizes; do
  bytes=$(mb_bytes "$n")
  make_text "$bytes" "text$n"
  echo "text, $n MB" >&2
  run_case "text $n MB" "text$n"
  if ((small_mem)); then
    echo "text, $n MB, /m$small_mem" >&2
    run_case "text $n MB" "text$n" "/m$small_mem"
  fi
  rm -f "text$n"
done
for n in $zeros; do
  head -c "$(mb_bytes "$n")" /dev/zero >"zeros$n"
  for o in $zero_orders; do
    echo "zeros, $n MB, /o$o" >&2
    run_case "zeros $n MB" "zeros$n" "/o$o"
  done
  rm -f "zeros$n"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

cmdline="scripts/scaling.sh --sizes \"$sizes\" --small-mem $small_mem --zeros \"$zeros\" --zero-orders \"$zero_orders\""

mkdir -p "$(dirname "$out")"
{
  echo "# Scaling"
  echo
  python3 "$root/scripts/scaling_limits.py" summary "$rows"
  echo
  echo "Made by \`$cmdline\` on $(date -u '+%Y-%m-%d %H:%M UTC')."
  echo
  echo "- machine: $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores," \
    "$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr);" \
    "load average (1, 5, 15 min) $load_before before, $load_after after"
  echo "- commit: $commit"
  for i in "${!labels[@]}"; do
    echo "- ${labels[$i]}: kestrel and kestrel_d sha256 ${ids[$i]}"
  done
  echo
  echo "Text inputs: the corpus text files (${#text_files[@]} files, $(commas "$text_once") bytes together)" \
    "concatenated over and over and cut to the size, so an input larger than that repeats itself." \
    "Zero inputs: that many zero bytes, coded at each order shown (/o256 is the default, /o1024 the highest)."
  echo "One run per case; each build encodes, then each decodes. Times are wall-clock seconds of the whole" \
    "process; MB/s is input bytes (MB = 10^6 bytes) per second; peak memory is GNU time's maximum resident set size."
  echo "Node memory is the M figure of the encoder's last progress line: bytes of tree nodes." \
    "The budget is the /m setting (MiB, default 512). The encoder shows a progress line every 0.5 s;" \
    "the last two columns give the input position of the last line that showed a smaller M and of the" \
    "first that showed the final one: the tree stopped growing between the two (when the second is the" \
    "input size, it grew in the last half second and may not have stopped at all)."
  echo "The rest is the larger peak of the two programs less the input, the output and the node memory;" \
    "it may be at most 16 MiB."
  echo
  echo "| input | build | options | compressed bytes | bits/byte | encode s | encode MB/s | encode peak MiB | decode s | decode MB/s | decode peak MiB | node memory M, bytes | % of budget | last position with a smaller M | first position with the final M | rest above input, output and nodes, MiB | within 16 MiB | round trip |"
  echo "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---|"
  awk -F'\t' '
  function commas(n,   s) { s = sprintf("%d", n); while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s); return s }
  {
    bpb = $4 ? 8 * $5 / $4 : 0
    es = $6 > 0 ? sprintf("%.3f", $4 / 1e6 / $6) : "-"
    ds = $8 > 0 ? sprintf("%.3f", $4 / 1e6 / $8) : "-"
    mm = ($10 == "?") ? "?" : commas($10)
    split($11, g, "-")
    grew = ($10 == "?") ? "? | ?" : commas(g[1]) " | " commas(g[2])
    pct = ($10 == "?") ? "?" : sprintf("%.1f", 100 * $10 / $12)
    # Peak memory may be input + output + node memory in use + 16 MiB.
    peak = ($7 > $9 ? $7 : $9) * 1024
    rest = ($10 == "?") ? "?" : sprintf("%.1f", (peak - $4 - $5 - $10) / 1048576)
    within = ($10 == "?") ? "?" : ((peak - $4 - $5 - $10) <= 16 * 1048576 ? "yes" : "NO")
    printf "| %s (%s bytes) | %s | %s | %s | %.3f | %.2f | %s | %.1f | %.2f | %s | %.1f | %s | %s | %s | %s | %s | %s |\n",
      $1, commas($4), $2, $3, commas($5), bpb, $6, es, $7 / 1024, $8, ds, $9 / 1024, mm, pct, grew, rest, within, ($13 == 1 ? "identical" : "FAILED")
  }' "$rows"
} >"$out"
cp "$rows" "${out%.md}.tsv"
echo "Wrote $out and its rows, ${out%.md}.tsv" >&2
if ((publish)); then
  python3 "$root/scripts/scaling_limits.py" docs "$rows" "$root/README.md" "$root/docs/man/kestrel.1" \
    "$root/docs/man/kestrel_d.1" "$(date -u '+%Y-%m-%d')" "$commit"
  echo "Rewrote the quoted figures in README.md, docs/man/kestrel.1 and docs/man/kestrel_d.1" >&2
fi
((failures == 0)) || { echo "scaling.sh: $failures round trip(s) FAILED" >&2; exit 1; }
