#!/usr/bin/env bash
# The scan benchmark: on a 2 GiB image of noise, music and erased space, runs
# each of these five times and prints medians and ratios:
#   cat image > /dev/null          the page-cache read rate, our floor
#   melodrift-cli scan image       (with --stats: time, read amplification)
#   melodrift-cli scan --plain-reads  each window read whole when loaded: the
#                                  reading before read-ahead and overlap reuse
#   photorec, MP3 and MP4 only     the general-purpose carver people use
# then the micro-benchmarks. Usage: bench/run.sh [SIZE_MIB]
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-2048}
command -v photorec >/dev/null || { apt-get install -y -qq testdisk >/dev/null 2>&1 || sudo apt-get install -y -qq testdisk >/dev/null; }
dpkg -s libbenchmark-dev >/dev/null 2>&1 || { apt-get install -y -qq libbenchmark-dev time >/dev/null 2>&1 || true; }
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELODRIFT_TESTS=OFF >/dev/null
cmake --build build-bench --target melodrift-cli melodrift_microbench >/dev/null
bash scripts/make-songs.sh build-bench/songs
image=build-bench/bench-$size.img
bash bench/make-bench-image.sh "$image" build-bench/songs "$size"
cat "$image" > /dev/null  # into the page cache

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1; }

declare -A time memory
run() {
  local name=$1; shift
  local times=() mems=()
  for i in 1 2 3 4 5; do
    read -r t m < <(seconds "$@")
    times+=("$t"); mems+=("$m")
  done
  time[$name]=$(printf '%s\n' "${times[@]}" | median)
  memory[$name]=$(printf '%s\n' "${mems[@]}" | median)
  printf '%-12s median %6.2f s   peak %7d KiB   (runs: %s)\n' "$name" "${time[$name]}" "${memory[$name]}" "${times[*]}"
}

echo "machine: $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB; image $size MiB"
run cat cat "$image"
run melodrift build-bench/melodrift-cli scan "$image"
run plain build-bench/melodrift-cli scan "$image" --plain-reads
out=$(mktemp -d)
full=$(realpath "$image")
run photorec bash -c "cd '$out' && rm -rf recup* && photorec /log /d '$out/recup' /cmd '$full' partition_none,fileopt,everything,disable,mp3,enable,mov,enable,search"
rm -rf "$out"
echo "read-ahead:  $(build-bench/melodrift-cli scan "$image" --stats 2>&1 >/dev/null | tail -1)"
echo "plain reads: $(build-bench/melodrift-cli scan "$image" --stats --plain-reads 2>&1 >/dev/null | tail -1)"
cmp <(build-bench/melodrift-cli scan "$image" --json) <(build-bench/melodrift-cli scan "$image" --json --plain-reads) &&
  echo "JSON of both: identical"
awk -v m="${time[melodrift]}" -v c="${time[cat]}" -v p="${time[photorec]}" \
  'BEGIN { printf "melodrift / cat = %.2f   melodrift / photorec = %.2f\n", m / c, m / p }'
MELODRIFT_SONGS=build-bench/songs build-bench/bench/melodrift_microbench
