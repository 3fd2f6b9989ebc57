#!/usr/bin/env bash
# Builds everything with Clang, AddressSanitizer and UndefinedBehaviorSanitizer in ./build-asan
# and runs every test there (installing what is missing first). A compiler warning fails the
# build; a sanitizer finding (a bad memory access, a leak, undefined behaviour) aborts the program
# that meets it, so its test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --sanitize
jobs="${ZRV_JOBS:-$(nproc)}"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-gline-tables-only -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DZRV_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# Reports name the functions and lines of the fault.
symbolizer=$(command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
ctest --test-dir build-asan --output-on-failure -j"$jobs"
