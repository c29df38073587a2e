# Chart for scripts/bench.sh: bits per byte against compression speed, one
# point per program and corpus, speed on a log axis.
#   gnuplot -e "datafile='chart.dat'; outfile='chart.png'" scripts/bench_chart.gnuplot
# chart.dat: blocks separated by two blank lines, each a quoted corpus name
# line, then lines of "program" speed(MB/s) bits-per-byte label-shift.
set terminal pngcairo size 1100,720 font "sans,10"
set output outfile
set title "Bits per byte against compression speed (lower right is better)"
set xlabel "compression speed, MB/s (log scale)"
set ylabel "bits per byte"
set logscale x
set grid xtics ytics mxtics
set key top left box opaque
set offsets graph 0.05, graph 0.25, graph 0.08, graph 0.08
stats datafile using 2 nooutput
blocks = STATS_blocks
plot for [i=0:blocks-1] datafile index i using 2:3 with points pointsize 1.6 pointtype (i % 6) * 2 + 5 title columnheader(1), \
     for [i=0:blocks-1] datafile index i using 2:($3+$4):1 with labels left offset 1,0 font "sans,8" notitle
