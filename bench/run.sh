#!/usr/bin/env bash
# The scan benchmark: on a 2 GiB image of noise, music and erased space, runs
# each of these five times and prints medians and ratios, first with the
# image's pages dropped from the page cache before each run (as a card is
# read: dd bs=4M, the scan, the scan with --plain-reads), then from the page
# cache:
#   cat image > /dev/null          the page-cache read rate, our floor
#   melodrift-cli scan image       (with --stats: time, read amplification)
#   melodrift-cli scan --plain-reads  each window read whole when loaded: the
#                                  reading before read-ahead and overlap reuse
#   photorec, MP3 and MP4 only     the general-purpose carver people use
#   melodrift-cli scan --thorough  the thorough search (with --stats: each
#                                  pass's bytes read)
# then the micro-benchmarks. Usage: bench/run.sh [SIZE_MIB]
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-2048}
command -v photorec >/dev/null || { apt-get install -y -qq testdisk >/dev/null 2>&1 || sudo apt-get install -y -qq testdisk >/dev/null; }
dpkg -s libbenchmark-dev >/dev/null 2>&1 || { apt-get install -y -qq libbenchmark-dev time >/dev/null 2>&1 || true; }
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELODRIFT_TESTS=OFF >/dev/null
cmake --build build-bench --target melodrift-cli melodrift_microbench melodrift_window_scan >/dev/null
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

echo "machine: $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB, load $(cut -d' ' -f1-3 /proc/loadavg); image $size MiB"
# Uncached: the image's own pages dropped before each run.
drop() { dd if="$image" iflag=nocache count=0 status=none; }
run_uncached() {
  local name=$1; shift
  local times=()
  for i in 1 2 3 4 5; do
    drop
    read -r t _ < <(seconds "$@")
    times+=("$t")
  done
  time[$name]=$(printf '%s\n' "${times[@]}" | median)
  printf '%-12s median %6.2f s   uncached   (runs: %s)\n' "$name" "${time[$name]}" "${times[*]}"
}
run_uncached dd-uncached dd if="$image" of=/dev/null bs=4M
run_uncached scan-uncached build-bench/melodrift-cli scan "$image"
run_uncached plain-uncached build-bench/melodrift-cli scan "$image" --plain-reads
awk -v m="${time[scan-uncached]}" -v d="${time[dd-uncached]}" -v p="${time[plain-uncached]}" \
  'BEGIN { printf "uncached: scan / dd bs=4M = %.2f   scan / --plain-reads = %.2f\n", m / d, m / p }'
cat "$image" > /dev/null  # back into the page cache
run cat cat "$image"
run melodrift build-bench/melodrift-cli scan "$image"
run plain build-bench/melodrift-cli scan "$image" --plain-reads
run thorough build-bench/melodrift-cli scan "$image" --thorough
out=$(mktemp -d)
full=$(realpath "$image")
run photorec bash -c "cd '$out' && rm -rf recup* && photorec /log /d '$out/recup' /cmd '$full' partition_none,fileopt,everything,disable,mp3,enable,mov,enable,search"
rm -rf "$out"
echo "read-ahead:  $(build-bench/melodrift-cli scan "$image" --stats 2>&1 >/dev/null | tail -1)"
echo "plain reads: $(build-bench/melodrift-cli scan "$image" --stats --plain-reads 2>&1 >/dev/null | tail -1)"
echo "thorough:    $(build-bench/melodrift-cli scan "$image" --stats --thorough 2>&1 >/dev/null | tr '\n' ' ')"
echo "files found: standard $(build-bench/melodrift-cli scan "$image" --json | grep -c '"number"'), thorough $(build-bench/melodrift-cli scan "$image" --json --thorough | grep -c '"number"')"
# The scan alone, as each program times it: the command line, and the window
# with its message pump (both without start-up).
cli_scan=() window_scan=()
for i in 1 2 3 4 5; do
  cli_scan+=("$(build-bench/melodrift-cli scan "$image" --stats 2>&1 >/dev/null | sed -n 's/.* in \([0-9.]*\) s .*/\1/p')")
  window_scan+=("$(build-bench/bench/melodrift_window_scan "$image" 2>&1 >/dev/null | sed -n 's/window scan: \([0-9.]*\) s/\1/p')")
done
c=$(printf '%s\n' "${cli_scan[@]}" | median); w=$(printf '%s\n' "${window_scan[@]}" | median)
awk -v c="$c" -v w="$w" -v cr="${cli_scan[*]}" -v wr="${window_scan[*]}" \
  'BEGIN { printf "scan alone: command line %.3f s, window %.3f s (window / command line = %.2f)\n  runs: %s | %s\n", c, w, w / c, cr, wr }'
cmp <(build-bench/melodrift-cli scan "$image" --json) <(build-bench/melodrift-cli scan "$image" --json --plain-reads) &&
  echo "JSON of both: identical"
awk -v m="${time[melodrift]}" -v c="${time[cat]}" -v p="${time[photorec]}" -v t="${time[thorough]}" \
  'BEGIN { printf "melodrift / cat = %.2f   melodrift / photorec = %.2f   thorough / melodrift = %.2f\n", m / c, m / p, t / m }'
# A card packed with songs back to back, each padded to a whole sector.
packed=build-bench/packed.img
rm -f "$packed"
for round in $(seq 1 30); do
  for song in build-bench/songs/*.mp3 build-bench/songs/*.m4a; do
    cat "$song" >> "$packed"
    truncate -s %512 "$packed"
  done
done
echo "packed card ($(($(stat -c %s "$packed") >> 20)) MiB): $(build-bench/melodrift-cli scan "$packed" --stats 2>&1 >/dev/null | tail -1)"
echo "  plainly:  $(build-bench/melodrift-cli scan "$packed" --stats --plain-reads 2>&1 >/dev/null | tail -1)"
rm -f "$packed"

# Recovering one file of 1 GiB (an M4A whose mdat box declares 0x3FFFFFFF
# bytes): memory stays that of the scan.
big=build-bench/one-gib-file.img
rm -f "$big" && truncate -s 1200M "$big"
printf '\x00\x00\x00\x18ftypM4A \x00\x00\x00\x00M4A isom\x3f\xff\xff\xffmdat' |
  dd of="$big" bs=512 seek=1 conv=notrunc status=none
out=$(mktemp -d)
/usr/bin/time -f "recover of a 1 GiB file: %e s, peak %M KiB" build-bench/melodrift-cli recover "$big" --output "$out" 2>&1 >/dev/null | tail -1
rm -rf "$out" "$big"
MELODRIFT_SONGS=build-bench/songs build-bench/bench/melodrift_microbench
