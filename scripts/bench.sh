#!/usr/bin/env bash
# Compression benchmark: the shipped kestrel programs against other
# compressors on whole corpora, every round trip checked with cmp.
#
#   scripts/bench.sh [FOLDER|FILE...] [options]
#
# Each FOLDER is one corpus (its regular files, not recursive); FILE arguments
# together form a corpus named "files". Default: ../shared/corpus/calgary and
# ../shared/corpus/canterbury, relative to the project root.
#
# The programs measured are the release build of this work tree, brought up
# to date first: kestrel and kestrel-double (the installed names of
# build/release/extended and build/release/double), and kes where it has been
# built. The results name the commit they were built from; with uncommitted
# changes in the tree the script warns and says so in the results, and
# --publish refuses to run.
#
# Options:
#   --runs N      timed runs per file and program, the fastest reported (default 3)
#   --quick       one run, kestrel against 7-Zip PPMd, xz and zstd only
#   --no-zpaq     leave out zpaq -m4 and -m5 (the slow ones)
#   --peers LIST  comma-separated peers to run, from:
#                 7z-ppmd,zpaq-m4,zpaq-m5,xz,bzip2,zstd,brotli,gzip
#   --out DIR     where results.md, results.tsv and chart.png go
#                 (default build/bench, outside the committed files)
#   --readme      also rewrite the results table in README.md from them
#   --publish     regenerate the committed results: --out docs/benchmarks and
#                 --readme, from a tree without uncommitted changes and not
#                 with --quick
#   --report-only rewrite results.md and chart.png (and with --readme the
#                 README's table) from the measurements kept in results.tsv,
#                 running nothing
#   -h, --help    this text
#
# Environment:
#   KESTREL_BIN_DIRS  space-separated label=dir pairs, each dir holding
#                     kestrel and kestrel_d, to measure other builds side by
#                     side instead (nothing is built then; each build's commit
#                     is its source tree's, read from its CMakeCache.txt);
#                     a label starting with "kes" is shown as it is, any other
#                     as "kestrel LABEL"
#   KES_BIN           the kes program (default build/release/kes or
#                     build/release/extended/kes, where one exists; "none"
#                     leaves it out)
#   KESTREL_OPTS      options passed to every kestrel run (default none)
#
# Installs nothing: it says which peers are missing and runs without them.
# Debian: apt-get install 7zip zpaq xz-utils bzip2 zstd brotli gzip gnuplot-nox time
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; }

runs=3
report_only=0
quick=0
no_zpaq=0
readme=0
publish=0
peer_list=""
out_dir="$root/build/bench"
inputs=()
while (($#)); do
  case "$1" in
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --runs=*) runs=${1#*=}; shift ;;
    --quick) quick=1; shift ;;
    --no-zpaq) no_zpaq=1; shift ;;
    --peers) peer_list=${2:?--peers needs a list}; shift 2 ;;
    --peers=*) peer_list=${1#*=}; shift ;;
    --out) out_dir=${2:?--out needs a folder}; shift 2 ;;
    --out=*) out_dir=${1#*=}; shift ;;
    --report-only) report_only=1; shift ;;
    --readme) readme=1; shift ;;
    --publish) publish=1; readme=1; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; inputs+=("$@"); break ;;
    -*) echo "bench.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
if ((publish)); then
  ((quick)) && { echo "bench.sh: --publish wants the full run; leave out --quick" >&2; exit 2; }
  out_dir="$root/docs/benchmarks"
fi
out_dir=$(realpath -m "$out_dir")
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "bench.sh: --runs wants a positive number" >&2; exit 2; }
((quick)) && runs=1
((${#inputs[@]})) || inputs=("$root/../shared/corpus/calgary" "$root/../shared/corpus/canterbury")

all_peers=(7z-ppmd zpaq-m4 zpaq-m5 xz bzip2 zstd brotli gzip)
if [[ -n "$peer_list" ]]; then
  IFS=, read -r -a peers <<<"$peer_list"
  for p in "${peers[@]}"; do
    [[ " ${all_peers[*]} " == *" $p "* ]] || { echo "bench.sh: unknown peer '$p'" >&2; exit 2; }
  done
elif ((quick)); then
  peers=(7z-ppmd xz zstd)
else
  peers=("${all_peers[@]}")
fi
if ((no_zpaq)); then
  kept=(); for p in "${peers[@]}"; do [[ $p == zpaq-* ]] || kept+=("$p"); done
  peers=("${kept[@]}")
fi

# ---------------------------------------------------------------- programs --

peer_command() { case "$1" in 7z-ppmd) echo 7zz ;; zpaq-*) echo zpaq ;; *) echo "$1" ;; esac; }
peer_package() {
  case "$1" in 7zz) echo 7zip ;; xz) echo xz-utils ;; gnuplot) echo gnuplot-nox ;; /usr/bin/time) echo time ;; *) echo "$1" ;; esac
}

missing_tools=()
for tool in /usr/bin/time cmp python3; do
  command -v "$tool" >/dev/null || missing_tools+=("$tool")
done
if ((${#missing_tools[@]})); then
  echo "bench.sh: needs ${missing_tools[*]} (Debian: apt-get install $(for t in "${missing_tools[@]}"; do peer_package "$t"; done | sort -u | tr '\n' ' '))" >&2
  exit 1
fi

missing_peers=()
present=()
for p in "${peers[@]}"; do
  if command -v "$(peer_command "$p")" >/dev/null; then present+=("$p"); else missing_peers+=("$p"); fi
done
peers=("${present[@]}")
if ((${#missing_peers[@]} && !report_only)); then
  pkgs=$(for p in "${missing_peers[@]}"; do peer_package "$(peer_command "$p")"; done | sort -u | tr '\n' ' ')
  echo "bench.sh: missing, left out: ${missing_peers[*]} (Debian: apt-get install ${pkgs% })" >&2
fi
have_gnuplot=1
command -v gnuplot >/dev/null || { have_gnuplot=0; echo "bench.sh: gnuplot missing, no chart (Debian: apt-get install gnuplot-nox)" >&2; }

# A path as the results show it: relative to the project root, or to the
# folder beside it, else only its last part; never a local absolute path.
display_path() {
  local r
  r=$(realpath -m "$1")
  if [[ $r == "$root" ]]; then echo .
  elif [[ $r == "$root"/* ]]; then echo "${r#"$root"/}"
  elif [[ $r == "$(dirname "$root")"/* ]]; then echo "../${r#"$(dirname "$root")"/}"
  else basename "$r"
  fi
}

# The commit a source tree is at, and whether it has changes beyond it (the
# results this script writes do not count).
tree_commit() { # DIR -> "abc1234" or "abc1234 with uncommitted changes" or "unknown"
  local c
  c=$(git -C "$1" rev-parse --short HEAD 2>/dev/null) || { echo unknown; return; }
  if [[ -n $(git -C "$1" status --porcelain -- . ':!docs/benchmarks' ':!README.md' 2>/dev/null) ]]; then
    c="$c with uncommitted changes"
  fi
  echo "$c"
}

# Writes results.md and chart.png from results.tsv in $out_dir, and with
# --readme the table in README.md.
report() {
  local chart args=()
  chart=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-chart.XXXXXX")
  ((have_gnuplot)) && args+=(--chart "$chart")
  ((readme)) && args+=(--readme "$root/README.md")
  # Only the committed results are linked from the README.
  [[ $out_dir == "$root/docs/benchmarks" ]] && args+=(--results-link docs/benchmarks/results.md)
  python3 "$root/scripts/bench_report.py" "$out_dir/results.tsv" "$out_dir/results.md" "${args[@]}"
  if ((have_gnuplot)); then
    gnuplot -e "datafile='$chart/chart.dat'; rangefile='$chart/ranges.gp'; outfile='$out_dir/chart.png'" \
      "$root/scripts/bench_chart.gnuplot"
  fi
  rm -rf "$chart"
  echo "Wrote $out_dir/results.md$( ((have_gnuplot)) && echo " and chart.png")$( ((readme)) && echo ", and the table in README.md")" >&2
}
if ((report_only)); then
  [[ -f "$out_dir/results.tsv" ]] || { echo "bench.sh: no $out_dir/results.tsv to report on" >&2; exit 1; }
  report
  exit 0
fi

# The programs: this tree's release build, or the builds named.
own_commit=$(tree_commit "$root")
if [[ -z ${KESTREL_BIN_DIRS:-} ]]; then
  if [[ $own_commit == *uncommitted* ]]; then
    if ((publish)); then
      echo "bench.sh: the work tree has uncommitted changes; --publish measures a commit: commit or stash them" >&2
      exit 1
    fi
    echo "bench.sh: warning: the work tree has uncommitted changes; the results say so" >&2
  fi
  echo "Building the release preset (build/release)..." >&2
  build_log=$(mktemp "${TMPDIR:-/tmp}/kestrel-build.XXXXXX")
  if ! { cmake --preset release && cmake --build --preset release; } >"$build_log" 2>&1; then
    tail -n 30 "$build_log" >&2
    echo "bench.sh: the release build failed" >&2
    exit 1
  fi
  rm -f "$build_log"
  bin_entries=("kestrel=$root/build/release/extended" "kestrel-double=$root/build/release/double")
else
  ((publish)) && { echo "bench.sh: --publish measures this tree's own build; unset KESTREL_BIN_DIRS" >&2; exit 2; }
  read -r -a bin_entries <<<"$KESTREL_BIN_DIRS"
fi
k_labels=(); k_dirs=(); k_commits=()
for entry in "${bin_entries[@]}"; do
  [[ "$entry" == *=* ]] || { echo "bench.sh: KESTREL_BIN_DIRS entry '$entry' is not label=dir" >&2; exit 2; }
  label=${entry%%=*}; dir=${entry#*=}
  [[ "$dir" == /* ]] || dir="$root/$dir"
  if [[ ! -x "$dir/kestrel" || ! -x "$dir/kestrel_d" ]]; then
    echo "bench.sh: no kestrel and kestrel_d in $dir (build: cmake --preset release && cmake --build --preset release)" >&2
    exit 1
  fi
  dir=$(cd "$dir" && pwd)
  if [[ -z ${KESTREL_BIN_DIRS:-} ]]; then
    origin=$own_commit
  else
    # The build folder's cache names its source tree.
    source_dir=$({ sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt" "$dir/../CMakeCache.txt" 2>/dev/null || true; } | head -n1)
    origin=$([[ -n $source_dir ]] && tree_commit "$source_dir" || echo unknown)
    echo "bench.sh: $label: taken as it is, its commit is its source tree's now ($origin)" >&2
  fi
  k_labels+=("$label"); k_dirs+=("$dir"); k_commits+=("$origin")
done
read -r -a kestrel_opts <<<"${KESTREL_OPTS:-}"

kes_bin=${KES_BIN:-}
kes_origin="not known (named by KES_BIN)"
if [[ -z $kes_bin && -z ${KESTREL_BIN_DIRS:-} ]]; then
  for candidate in "$root/build/release/kes" "$root/build/release/extended/kes"; do
    [[ -x $candidate ]] && { kes_bin=$candidate; kes_origin=$own_commit; break; }
  done
fi
[[ $kes_bin == none ]] && kes_bin=""
if [[ -n $kes_bin && ! -x $kes_bin ]]; then
  echo "bench.sh: KES_BIN: no program $kes_bin" >&2
  exit 1
fi

tools=()
for i in "${!k_labels[@]}"; do tools+=("kestrel:$i"); done
[[ -n $kes_bin ]] && tools+=(kes)
tools+=("${peers[@]}")

kestrel_label() { # index -> the name shown
  local label=${k_labels[$1]}
  [[ $label == kes* ]] && echo "$label" || echo "kestrel $label"
}
# The decoder's name beside the encoder's: kestrel-double -> kestrel_d-double.
decoder_label() {
  local label=${k_labels[$1]}
  [[ $label == kestrel* ]] && echo "kestrel_d${label#kestrel}" || echo kestrel_d
}

tool_name() {
  case "$1" in
    kestrel:*) local i=${1#kestrel:}; echo "$(kestrel_label "$i")${KESTREL_OPTS:+ $KESTREL_OPTS}" ;;
    kes) echo "kes" ;;
    7z-ppmd) echo "7-Zip PPMd o8 256 MB (stdin pipe)" ;;
    zpaq-m4) echo "zpaq -m4" ;;
    zpaq-m5) echo "zpaq -m5" ;;
    xz) echo "xz -9e" ;;
    bzip2) echo "bzip2 -9" ;;
    zstd) echo "zstd -19" ;;
    brotli) echo "brotli -q 11" ;;
    gzip) echo "gzip -9" ;;
  esac
}

tool_commands() {
  case "$1" in
    kestrel:*) local i=${1#kestrel:} encoder=kestrel
      [[ ${k_labels[$i]} == kestrel* ]] && encoder=${k_labels[$i]}
      echo "\`$encoder ${KESTREL_OPTS:+$KESTREL_OPTS }IN OUT\`; \`$(decoder_label "$i") OUT RESTORED\`" ;;
    kes) echo "\`kes -c IN > OUT\`; \`kes -d -c OUT > RESTORED\`" ;;
    7z-ppmd) echo "\`cat IN \\| 7zz a -t7z -m0=PPMd:o=8:mem=256m -mmt=1 -si OUT.7z\`; \`7zz e -so OUT.7z > RESTORED\`" ;;
    zpaq-m4) echo "\`zpaq a OUT.zpaq IN -m4 -t1\`; \`zpaq x OUT.zpaq -to DIR -t1\`" ;;
    zpaq-m5) echo "\`zpaq a OUT.zpaq IN -m5 -t1\`; \`zpaq x OUT.zpaq -to DIR -t1\`" ;;
    xz) echo "\`xz -9e -T1 -c IN > OUT\`; \`xz -d -T1 -c OUT > RESTORED\`" ;;
    bzip2) echo "\`bzip2 -9 -c IN > OUT\`; \`bzip2 -d -c OUT > RESTORED\`" ;;
    zstd) echo "\`zstd -19 --single-thread -q -c IN > OUT\`; \`zstd -d -q -c OUT > RESTORED\`" ;;
    brotli) echo "\`brotli -q 11 -c IN > OUT\`; \`brotli -d -c OUT > RESTORED\`" ;;
    gzip) echo "\`gzip -9 -n -c IN > OUT\`; \`gzip -d -c OUT > RESTORED\`" ;;
  esac
}

tool_version() {
  case "$1" in
    7z-ppmd) 7zz 2>&1 | grep -m1 -o '7-Zip[^:]*' | sed 's/ *$//' ;;
    zpaq-*) zpaq 2>&1 | head -n1 ;;
    xz) xz --version | head -n1 ;;
    bzip2) bzip2 --help 2>&1 | head -n1 ;;
    zstd) zstd --version | sed 's/^\** *//; s/ *\**$//' ;;
    brotli) brotli --version ;;
    gzip) gzip --version | head -n1 ;;
  esac
}

# --------------------------------------------------------------- the runs --

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
cd "$work"

# Run copies of the kestrel programs, so a rebuild during the run can't mix
# two builds into one set of figures.
k_bins=(); k_ids=()
for i in "${!k_dirs[@]}"; do
  mkdir -p "$work/bin$i"
  cp "${k_dirs[$i]}/kestrel" "${k_dirs[$i]}/kestrel_d" "$work/bin$i/"
  k_bins+=("$work/bin$i")
  k_ids+=("$(cat "$work/bin$i/kestrel" "$work/bin$i/kestrel_d" | sha256sum | cut -c1-12), built at commit ${k_commits[$i]}, $(date -u -r "${k_dirs[$i]}/kestrel" '+%Y-%m-%d %H:%M UTC')")
done
if [[ -n $kes_bin ]]; then
  cp "$kes_bin" "$work/kes"
  kes_id="$(sha256sum <"$work/kes" | cut -c1-12)"
fi

# Peak resident memory of one program (KiB) into $work/mem.
T() { /usr/bin/time -f %M -o "$work/mem" "$@"; }

# compress TOOL IN OUT / decompress TOOL IN OUT, in $work with relative names.
compress() {
  local tool=$1 in=$2 out=$3
  case "$tool" in
    kestrel:*) T "${k_bins[${tool#kestrel:}]}/kestrel" "${kestrel_opts[@]}" "$in" "$out" >"$work/log" &&
      grep -q "wasted" "$work/log" ;;
    kes) T "$work/kes" -c -- "$in" >"$out" 2>"$work/log" ;;
    7z-ppmd) cat -- "$in" | T 7zz a -t7z -m0=PPMd:o=8:mem=256m -mmt=1 -si -bd -bso0 -bsp0 "$out" ;;
    zpaq-m4) T zpaq a "$out" "$in" -m4 -t1 >"$work/log" 2>&1 ;;
    zpaq-m5) T zpaq a "$out" "$in" -m5 -t1 >"$work/log" 2>&1 ;;
    xz) T xz -9e -T1 -c -- "$in" >"$out" ;;
    bzip2) T bzip2 -9 -c -- "$in" >"$out" ;;
    zstd) T zstd -19 --single-thread -q -c -- "$in" >"$out" ;;
    brotli) T brotli -q 11 -c -- "$in" >"$out" ;;
    gzip) T gzip -9 -n -c -- "$in" >"$out" ;;
  esac
}
decompress() {
  local tool=$1 in=$2 out=$3
  case "$tool" in
    kestrel:*) T "${k_bins[${tool#kestrel:}]}/kestrel_d" "$in" "$out" >"$work/log" &&
      grep -q "wasted" "$work/log" ;;
    kes) T "$work/kes" -d -c -- "$in" >"$out" 2>"$work/log" ;;
    7z-ppmd) T 7zz e -so -bd "$in" >"$out" 2>"$work/log" ;;
    zpaq-*) T zpaq x "$in" -to xdir -t1 >"$work/log" 2>&1 && mv "xdir/$src_rel" "$out" ;;
    xz) T xz -d -T1 -c -- "$in" >"$out" ;;
    bzip2) T bzip2 -d -c -- "$in" >"$out" ;;
    zstd) T zstd -d -q -c -- "$in" >"$out" ;;
    brotli) T brotli -d -c -- "$in" >"$out" ;;
    gzip) T gzip -d -c -- "$in" >"$out" ;;
  esac
}
packed_name() {
  case "$1" in 7z-ppmd) echo packed.7z ;; zpaq-*) echo packed.zpaq ;; kestrel:* | kes) echo packed.ari ;; *) echo packed ;; esac
}

# Corpora: name, then its files.
corpus_names=(); corpus_files=()
loose_files=()
for arg in "${inputs[@]}"; do
  if [[ -d "$arg" ]]; then
    dir=$(cd "$arg" && pwd)
    list=$(find "$dir" -maxdepth 1 -type f | sort | tr '\n' '\t')
    [[ -n "$list" ]] || { echo "bench.sh: no files in $arg" >&2; exit 1; }
    corpus_names+=("$(basename "$dir")"); corpus_files+=("$list")
  elif [[ -f "$arg" ]]; then
    loose_files+=("$(realpath "$arg")")
  else
    echo "bench.sh: no such folder or file: $arg" >&2; exit 1
  fi
done
if ((${#loose_files[@]})); then
  corpus_names+=(files); corpus_files+=("$(printf '%s\t' "${loose_files[@]}")")
fi

raw="$work/raw.tsv"
printf 'corpus\tfile\tbytes\ttool\trun\tcompressed\tc_seconds\td_seconds\tc_kib\td_kib\tok\tnode_bytes\n' >"$raw"
failures=0
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

usecs() { local t=${1/./}; echo "$((10#$t))"; }

echo "Programs: $(for t in "${tools[@]}"; do printf '[%s] ' "$(tool_name "$t")"; done)" >&2
echo "Runs: $runs, work folder $work" >&2
n_tools=${#tools[@]}
for ((run = 1; run <= runs; run++)); do
  for ci in "${!corpus_names[@]}"; do
    IFS=$'\t' read -r -a files <<<"${corpus_files[$ci]}"
    for f in "${files[@]}"; do
      name=$(basename "$f")
      src_rel="src/$name"
      rm -f src/*; cp -- "$f" "$src_rel"
      bytes=$(stat -c %s "$src_rel")
      line="[run $run/$runs] ${corpus_names[$ci]}/$name:"
      # Interleaved: every program once per file per run, starting one
      # program further on each run so no program always goes first.
      for ((k = 0; k < n_tools; k++)); do
        tool=${tools[$(((k + run - 1) % n_tools))]}
        packed=$(packed_name "$tool")
        rm -rf packed packed.* restored xdir
        ok=1
        t0=$EPOCHREALTIME
        compress "$tool" "$src_rel" "$packed" </dev/null || ok=0
        t1=$EPOCHREALTIME
        c_kib=$(tail -n1 mem 2>/dev/null || echo 0)
        size=$(stat -c %s "$packed" 2>/dev/null || echo 0)
        # kestrel's node memory: the M figure of its last progress line.
        node_bytes=-
        if [[ $tool == kestrel:* ]]; then
          node_bytes=$(grep -o 'M[0-9]*' "$work/log" 2>/dev/null | tail -n1 | cut -c2-)
          node_bytes=${node_bytes:--}
        fi
        t2=$EPOCHREALTIME
        ((ok)) && { decompress "$tool" "$packed" restored </dev/null || ok=0; }
        t3=$EPOCHREALTIME
        d_kib=$(tail -n1 mem 2>/dev/null || echo 0)
        ((ok)) && { cmp -s "$src_rel" restored || ok=0; }
        if ((!ok)); then
          failures=$((failures + 1))
          echo "ROUND TRIP FAILED: $(tool_name "$tool") on $f" >&2
        fi
        rm -f mem
        cs=$(awk -v a="$(usecs "$t0")" -v b="$(usecs "$t1")" 'BEGIN { printf "%.6f", (b - a) / 1e6 }')
        ds=$(awk -v a="$(usecs "$t2")" -v b="$(usecs "$t3")" 'BEGIN { printf "%.6f", (b - a) / 1e6 }')
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "${corpus_names[$ci]}" "$name" "$bytes" \
          "$tool" "$run" "$size" "$cs" "$ds" "$c_kib" "$d_kib" "$ok" "$node_bytes" >>"$raw"
        line+=" $(tool_name "$tool" | cut -d' ' -f1-2 | tr ' ' _)=${cs%????}/${ds%????}s"
      done
      echo "$line" >&2
    done
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# ------------------------------------------------------------ the report --

meta="$work/meta.tsv"
# One commit when every build came from the same one.
commit=$(printf '%s\n' "${k_commits[@]}" | sort -u)
[[ $commit == *$'\n'* ]] && commit="one per build, under Programs"
{
  printf 'date\t%s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')"
  printf 'cpu\t%s\n' "$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
  printf 'cores\t%s\n' "$(nproc)"
  printf 'memory\t%s\n' "$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
  printf 'system\t%s\n' "$(uname -sr)"
  printf 'load\t%s before, %s after\n' "$load_before" "$load_after"
  printf 'commit\t%s\n' "$commit"
  printf 'runs\t%s\n' "$runs"
  printf 'command\t%s\n' "scripts/bench.sh $( ((quick)) && printf -- '--quick ')$( ((no_zpaq)) && printf -- '--no-zpaq ')$( [[ -n $peer_list ]] && printf -- '--peers %s ' "$peer_list")$( ((quick)) || printf -- '--runs %s ' "$runs")$(for a in "${inputs[@]}"; do
      printf '%s ' "$(display_path "$a")"; done)"
  ((quick)) && printf 'quick\t1\n'
  printf 'published\t%s\n' "$publish"
  ((${#missing_peers[@]})) && printf 'missing\t%s\n' "${missing_peers[*]}"
  for t in "${tools[@]}"; do
    case "$t" in
      kestrel:*) i=${t#kestrel:}; v="sha256 ${k_ids[$i]}" ;;
      kes) v="sha256 $kes_id, built at commit $kes_origin" ;;
      *) v=$(tool_version "$t" 2>/dev/null || true) ;;
    esac
    printf 'tool\t%s\t%s\t%s\t%s\n' "$t" "$(tool_name "$t")" "$(tool_commands "$t")" "$v"
  done
} >"$meta"

mkdir -p "$out_dir"
{ sed 's/^/#\t/' "$meta"; cat "$raw"; } >"$out_dir/results.tsv"
report
if ((failures)); then
  echo "bench.sh: $failures round trip(s) FAILED" >&2
  exit 1
fi
