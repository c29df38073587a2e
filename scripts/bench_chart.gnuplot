# Chart for scripts/bench.sh: three panels, bits per byte against
# compression speed, decompression speed and peak memory, one point per
# program and corpus, the x axes logarithmic.
#   gnuplot -e "datafile='chart.dat'; rangefile='ranges.gp'; outfile='chart.png'" scripts/bench_chart.gnuplot
# bench_report.py writes both inputs. chart.dat holds a block per panel and
# corpus (two blank lines apart), each a quoted corpus name line, then lines
# of: "label" x bits-per-byte label-x label-y, and a leader line from the
# point to a label that had to move (x y dx dy, or NaN). ranges.gp sets the
# size, the margins, each panel's ranges and titles, and the corpus names;
# the labels were placed for exactly those.
load rangefile
set terminal pngcairo size width, height font "sans,10"
set output outfile
set multiplot
set logscale x
set grid xtics ytics mxtics
set ylabel "bits per byte"
set lmargin at screen lm
set rmargin at screen rm
set style line 1 lc rgb "#9400d3" pt 5 ps 1.4
set style line 2 lc rgb "#009e73" pt 7 ps 1.4
set style line 3 lc rgb "#e69f00" pt 9 ps 1.6
set style line 4 lc rgb "#0072b2" pt 11 ps 1.6
do for [p = 0:2] {
  set title value(sprintf("title%d", p))
  set xlabel value(sprintf("xlabel%d", p))
  set tmargin at screen value(sprintf("tm%d", p))
  set bmargin at screen value(sprintf("bm%d", p))
  set xrange [value(sprintf("xlo%d", p)):value(sprintf("xhi%d", p))]
  set yrange [value(sprintf("ylo%d", p)):value(sprintf("yhi%d", p))]
  if (p == 0) {
    set key at screen 0.5, screen key_y center top horizontal box opaque samplen 1 width 2
  } else {
    unset key
  }
  plot for [i = 0:corpora - 1] datafile index (p * corpora + i) using 2:3 with points ls (i % 4 + 1) \
         title (p == 0 ? word(corpus_names, i + 1) : ""), \
       for [i = 0:corpora - 1] datafile index (p * corpora + i) using 6:7:8:9 with vectors nohead \
         lc rgb "#808080" lw 0.8 notitle, \
       for [i = 0:corpora - 1] datafile index (p * corpora + i) using 4:5:1 with labels left \
         font "sans,8" tc ls (i % 4 + 1) notitle
}
unset multiplot
