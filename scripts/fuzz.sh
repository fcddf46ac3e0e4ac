#!/usr/bin/env bash
# Builds the libFuzzer programs (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a while on a scratch copy of its kept corpus. Fails on any
# finding; the input that caused it is left in build-fuzz/findings/.
#   scripts/fuzz.sh [SECONDS]     default 60 per target
#   scripts/fuzz.sh --merge [SECONDS]
#                                 also folds new coverage into tests/fuzz/corpus
set -euo pipefail
cd "$(dirname "$0")/.."
merge=no
if [ "${1:-}" = "--merge" ]; then merge=yes; shift; fi
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELODRIFT_FUZZ=ON \
  -DMELODRIFT_TESTS=OFF -DMELODRIFT_WINDOW=OFF -DMELODRIFT_BENCH=OFF >/dev/null
targets=(checkmp3 checkmp4 disk_buffer thorough pictures)
cmake --build build-fuzz --target "${targets[@]/#/fuzz_}"
mkdir -p build-fuzz/findings
for t in "${targets[@]}"; do
  scratch=build-fuzz/corpus/$t
  mkdir -p "$scratch"
  echo "fuzzing $t for $seconds s"
  if ! build-fuzz/tests/fuzz/fuzz_$t -max_total_time="$seconds" -max_len=20000 -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix=build-fuzz/findings/$t- "$scratch" tests/fuzz/corpus/$t \
      > build-fuzz/$t.log 2>&1; then
    tail -40 build-fuzz/$t.log
    echo "fuzz_$t found a fault; the input is in build-fuzz/findings/" >&2
    exit 1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb|^Done" build-fuzz/$t.log | tr '\n' ' '; echo
  if [ $merge = yes ]; then
    build-fuzz/tests/fuzz/fuzz_$t -merge=1 -max_len=20000 tests/fuzz/corpus/$t "$scratch" >/dev/null 2>&1
  fi
done
