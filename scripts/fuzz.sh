#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang in their own folder and runs
# each for a bounded time. Not part of test.sh.
#   scripts/fuzz.sh [seconds per target, default 120] [build folder, default build-fuzz]
# Inputs that show a fault are written to <build folder>/findings/<target>/;
# the corpus grows in <build folder>/corpus/<target>/, seeded from fuzz/seeds/
# and, when present, the sample files (GELK_SAMPLES_DIR, default
# ../shared/samples beside the project).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}"
dir="${2:-$here/build-fuzz}"
samples="${GELK_SAMPLES_DIR:-$(cd "$here/.." && pwd)/shared/samples}"

# clang with libFuzzer: installed here when missing (the regular build needs none).
if ! command -v clang++ >/dev/null || ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' \
    | clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing clang"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends clang libclang-rt-dev 2>/dev/null \
    || $SUDO apt-get install -y -q --no-install-recommends clang
fi

cmake -S "$here/fuzz" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$dir" -j "${FUZZ_JOBS:-3}" --target palettefile_fuzz stlsurface_fuzz sessionfile_fuzz numberedset_fuzz

seed() { # target, then folders and files whose files seed its corpus
  local target="$1"; shift
  mkdir -p "$dir/corpus/$target"
  for source in "$@"; do
    [ -e "$source" ] || continue
    find "$source" -maxdepth 1 -type f -exec cp -n {} "$dir/corpus/$target/" \;
  done
}
seed palettefile "$here/fuzz/seeds/palette" "$samples/col"
seed stlsurface "$here/fuzz/seeds/stl" "$samples/stl"
seed sessionfile "$here/fuzz/seeds/session"
seed numberedset "$here/fuzz/seeds/numberedset"

status=0
for target in palettefile stlsurface sessionfile numberedset; do
  mkdir -p "$dir/findings/$target"
  echo "== $target: $seconds s"
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
      "$dir/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$dir/findings/$target/" "$dir/corpus/$target"; then
    echo "== $target found a fault: see $dir/findings/$target/"
    status=1
  fi
done
exit $status
