#!/usr/bin/env bash
# The AArch64 sysroot's cpuinfo, written under an affinity of one CPU (as in a container limited
# to some CPUs), still lists every present CPU, and an arm64 program that loads ONNX Runtime
# starts with it under qemu. Works on its own copy: an overlay of the sysroot whose proc/ is its
# own, so the shared sysroot is never touched.
#   aarch64_cpuinfo_test.sh SOURCE_DIR SYSROOT ARM64_PROGRAM
set -euo pipefail
src=$1 sysroot=$2 program=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
overlay=$tmp/sysroot
mkdir -p "$overlay"
for entry in "$sysroot"/*; do
  [ "$(basename "$entry")" = proc ] || ln -s "$entry" "$overlay/$(basename "$entry")"
done

taskset -c 0 "$src/scripts/aarch64-cpuinfo" "$overlay"

present=0
IFS=, read -ra parts </sys/devices/system/cpu/present
for part in "${parts[@]}"; do
  if [[ $part == *-* ]]; then present=$((present + ${part#*-} - ${part%-*} + 1)); else present=$((present + 1)); fi
done
entries=$(grep -c '^processor' "$overlay/proc/cpuinfo")
if [ "$entries" -ne "$present" ]; then
  echo "cpuinfo lists $entries processors, the machine has $present present" >&2
  exit 1
fi

# kavra_pack without arguments prints its usage and ends with 2; a CPU detection that overruns
# its buffer aborts it first.
status=0
taskset -c 0 qemu-aarch64 -L "$overlay" "$program" >/dev/null 2>"$tmp/err" || status=$?
if [ "$status" -ne 2 ]; then
  echo "the arm64 program ended with $status:" >&2
  cat "$tmp/err" >&2
  exit 1
fi
