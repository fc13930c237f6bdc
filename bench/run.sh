#!/usr/bin/env bash
# Builds build-bench/ (Release) and measures vorta:
#   1. time per solve from C (Google Benchmark, medians of repetitions), every
#      figure also as a ratio to the closed-form floor of the same run;
#   2. instructions per solve and per iteration (callgrind, exact), and the
#      instruction mix of one iteration;
#   3. the static footprint of the four records per size;
#   4. with --octave, the cost of a call from GNU Octave (bench/octave_bench.m)
#      and the time per problem of vorta_batch against N (bench/octave_batch_bench.m),
#      both run as CTest tests of label bench, and the plot bench/batch_octave.png.
# Machine noise is the caller's to keep low; the tables say how they were made.
#
#   bench/run.sh [--octave] [--repetitions N]
set -euo pipefail
cd "$(dirname "$0")/.."

octave=0
repetitions=5
while [ $# -gt 0 ]; do
  case "$1" in
    --octave) octave=1 ;;
    --repetitions) repetitions="$2"; shift ;;
    *) echo "usage: bench/run.sh [--octave] [--repetitions N]" >&2; exit 2 ;;
  esac
  shift
done

# callgrind, the report scripts, the peers of the same run and the plot.
scripts/deps.sh test valgrind python3 octave-optim r-cran-quadprog gnuplot-nox

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTA_BENCH_TESTS=ON >/dev/null
cmake --build "$build" --target vorta_bench vorta_count
if [ "$octave" = 1 ]; then
  cmake --build "$build" --target vorta_oct_n2 vorta_oct_n1 vorta_oct_batch
fi
out="$build/bench"

echo "## Machine"
echo
echo "$(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs; $(uname -sr); $(c++ --version | head -1)"
echo

echo "## Time per solve (vorta_bench, --benchmark_repetitions=$repetitions)"
echo
"$out/vorta_bench" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out/results.json" --benchmark_out_format=json >/dev/null
python3 bench/report.py "$out/results.json"

echo "## Instructions (callgrind, 10,000 problems of the well corpus)"
echo
count() {  # N EPS MAX_ITERS -> instructions of the solves alone, and iterations
  valgrind --tool=callgrind --collect-atstart=no --dump-instr=yes --compress-pos=no \
    --compress-strings=no --callgrind-out-file="$out/callgrind.$1.$2.$3" \
    "$out/vorta_count" "$1" well "$2" "$3" 10000 2>&1 |
    awk '/^solves/ {it = $4} /Collected/ {ir = $4} END {print ir, it}'
}
echo "| n | run | instructions per solve | iterations per solve | instructions per iteration |"
echo "|---|---|---|---|---|"
for n in 2 1; do
  read -r ir0 _ < <(count "$n" 0 0)
  read -r ir5 it5 < <(count "$n" 0 5)
  for eps in 1e-4 1e-8; do
    read -r ir it < <(count "$n" "$eps" -1)
    awk -v n="$n" -v e="$eps" -v ir="$ir" -v it="$it" \
      'BEGIN {printf "| %d | eps %s, default settings | %.0f | %.3f | |\n", n, e, ir / 1e4, it / 1e4}'
  done
  awk -v n="$n" -v ir0="$ir0" -v ir5="$ir5" -v it5="$it5" 'BEGIN {
    printf "| %d | max_iters 0 (setup and start) | %.0f | 0 | |\n", n, ir0 / 1e4
    printf "| %d | max_iters 5, eps 0 | %.0f | 5 | %.1f |\n", n, ir5 / 1e4, (ir5 - ir0) / it5 }'
done
echo
for n in 2 1; do
  echo "Mix of one iteration, n = $n (max_iters 5 less max_iters 0, per iteration):"
  echo '```'
  python3 bench/insn_mix.py "$out/vorta_count" 50000 "$out/callgrind.$n.0.5" "$out/callgrind.$n.0.0"
  echo '```'
done
echo

echo "## Static footprint of the records (bytes)"
echo
echo "| n | params | settings | vars | work | total |"
echo "|---|---|---|---|---|---|"
for n in 2 1; do
  row="| $n |"
  total=0
  for record in params settings vars work; do
    hex=$(nm -S -C --defined-only "$build/libvorta_records.a" 2>/dev/null |
          awk -v r="vorta::core::records::Records<$n>::$record" '$4 == r {print $2}')
    [ -n "$hex" ] || { echo "no Records<$n>::$record in $build/libvorta_records.a" >&2; exit 1; }
    row="$row $((16#$hex)) |"
    total=$((total + 16#$hex))
  done
  echo "$row $total |"
done
echo

if [ "$octave" = 1 ]; then
  echo "## From GNU Octave (ctest -L bench)"
  echo
  ctest --test-dir "$build" -L bench --output-on-failure -V | sed -n 's/^[0-9]*: //p'
  gnuplot -e "data='$out/batch_octave.dat'; out='bench/batch_octave.png'" bench/batch_octave.gp
  echo
  echo "Plot: bench/batch_octave.png (data: $out/batch_octave.dat)"
fi
