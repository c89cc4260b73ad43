# Plots of the GPU frame benchmark. Called by run-all.sh as
#   gnuplot -e "datadir='DIR'; outdir='DIR'" bench/scripts/plot.gp
# from the data files that bench_gpu_frame writes with --summary_dir. With beforedir='DIR'
# (and optionally beforelabel='TEXT') the echo plot also shows an earlier build's results.
if (!exists("datadir")) datadir = "build/bench/results"
if (!exists("outdir")) outdir = "docs"
if (!exists("beforelabel")) beforelabel = "before"

set terminal pngcairo size 900,560 font "sans,11"
set grid
set key top left

# Time per frame against pixel count, 8 echoes, with a straight line fitted to each series.
set output outdir."/bench-pixels.png"
set title "Wisptrail frame cost against output size (llvmpipe, 8 echoes)"
set xlabel "output megapixels"
set ylabel "process CPU ms per frame (median)"
set xrange [0:*]
set yrange [0:*]
fc(x) = ac * x + bc
fp(x) = ap * x + bp
fk(x) = ak * x + bk
set fit quiet
set fit logfile "/dev/null"
fit fc(x) datadir."/gpu-pixels.dat" using 1:2 via ac, bc
fit fp(x) datadir."/gpu-pixels.dat" using 1:4 via ap, bp
fit fk(x) datadir."/gpu-pixels.dat" using 1:6 via ak, bk
plot datadir."/gpu-pixels.dat" using 1:4 with points pt 7 ps 1.4 lc rgb "#c0392b" title "capture + composite frame", \
     fp(x) with lines lc rgb "#c0392b" dt 2 notitle, \
     datadir."/gpu-pixels.dat" using 1:2 with points pt 5 ps 1.3 lc rgb "#2471a3" title "composite-only frame", \
     fc(x) with lines lc rgb "#2471a3" dt 2 notitle, \
     datadir."/gpu-pixels.dat" using 1:6 with points pt 9 ps 1.4 lc rgb "#27ae60" title "host copy (reference)", \
     fk(x) with lines lc rgb "#27ae60" dt 2 notitle

# Cost ratio against echo count at 1280x720.
set output outdir."/bench-echoes.png"
set title "Wisptrail frame cost against echo count (1280x720, ratio to the host copy)"
set xlabel "echoes"
set ylabel "effect CPU time / copy CPU time (median)"
set xrange [0.5:8.5]
set xtics 1
set yrange [0:*]
set key below
if (exists("beforedir")) {
    # A results directory of an earlier build, drawn dashed for comparison.
    plot datadir."/gpu-echoes.dat" using 1:5 with linespoints pt 7 ps 1.4 lc rgb "#c0392b" title "capture + composite frame", \
         datadir."/gpu-echoes.dat" using 1:3 with linespoints pt 5 ps 1.3 lc rgb "#2471a3" title "composite-only frame", \
         beforedir."/gpu-echoes.dat" using 1:5 with linespoints dt 2 pt 6 ps 1.2 lc rgb "#c0392b" title "capture + composite frame, ".beforelabel, \
         beforedir."/gpu-echoes.dat" using 1:3 with linespoints dt 2 pt 4 ps 1.1 lc rgb "#2471a3" title "composite-only frame, ".beforelabel
} else {
    plot datadir."/gpu-echoes.dat" using 1:5 with linespoints pt 7 ps 1.4 lc rgb "#c0392b" title "capture + composite frame", \
         datadir."/gpu-echoes.dat" using 1:3 with linespoints pt 5 ps 1.3 lc rgb "#2471a3" title "composite-only frame"
}
