# Time per problem against N from bench/octave_batch_bench.m's data file, one
# panel per size n (the file's blocks: n = 2, then n = 1).
#   gnuplot -e "data='build-bench/bench/batch_octave.dat'; out='bench/batch_octave.png'" bench/batch_octave.gp
if (!exists("data")) data = 'build-bench/bench/batch_octave.dat'
if (!exists("out")) out = 'bench/batch_octave.png'

set terminal pngcairo size 1200,520 font "sans,11"
set output out
set datafile missing NaN
set logscale xy
set format x "10^{%L}"
set format y "10^{%L}"
set xrange [0.5:2e6]
set yrange [*:3000]   # the top leaves room for the key
set xlabel "N, problems per call"
set ylabel "µs per problem"
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set key top right box opaque samplen 3
set style line 1 lc rgb "#1f77b4" lw 3.5 pt 7 ps 1.4
set style line 2 lc rgb "#2ca02c" lw 1.5 pt 4 ps 1.1
set style line 3 lc rgb "#d62728" lw 2 pt 9 ps 1.2
set style line 4 lc rgb "#7f7f7f" lw 2 pt 13 ps 1.2
set style line 13 lc rgb "#d62728" lw 2 dt 2
set style line 14 lc rgb "#7f7f7f" lw 2 dt 2

# The goal for one thread at N = 10^5.
set object 1 circle at 1e5,0.4 size screen 0.008 fc rgb "#1f77b4" fs transparent solid 0.25 border lc rgb "#1f77b4"
set label 1 "goal, threads 1" at 1e5,0.4 offset 0,-1.2 center tc rgb "#1f77b4" font "sans,9"

set multiplot layout 1,2 title "vorta from GNU Octave: time per problem (median of repeats; dashed: per-call time at N = 10^4, carried)"
do for [b = 0:1] {
  set title sprintf("n = %d", 2 - b)
  plot data index b using 1:2 with linespoints ls 1 title "vorta\\_batch, threads 1", \
       ''   index b using 1:3 with linespoints ls 2 title "vorta\\_batch, threads 0", \
       ''   index b using 1:4 with linespoints ls 3 title "loop of vorta calls", \
       ''   index b using 1:6 with lines ls 13 notitle, \
       ''   index b using 1:5 with linespoints ls 4 title "Octave's qp", \
       ''   index b using 1:7 with lines ls 14 notitle
}
unset multiplot
