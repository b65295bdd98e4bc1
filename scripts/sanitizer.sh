#!/usr/bin/env bash
# Builds Larkspan and its tests with AddressSanitizer and UndefinedBehaviorSanitizer (GCC) into build-asan/ and
# runs every test there; any report stops the process that made it, so its test fails. Arguments go to ctest.
#
# Memory leaks are not checked: the libraries' own allocations that live as long as the process (Qt, fontconfig,
# the web engine) would bury every other report, and the program ends with _exit on purpose, without freeing.
# Everything runs slower under the sanitizers (the web engine most): the waits of the tests that drive the real
# program on a display are stretched (LK_ZEITFAKTOR) and so is every test's limit.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/abhaengigkeiten.sh
ordner=build-asan
cmake -S . -B "$ordner" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++-12 \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DLK_BENCH=OFF -DLK_ZEITFAKTOR=4
cmake --build "$ordner" --parallel "$(nproc)"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$ordner"
ctest --output-on-failure --parallel "$(nproc)" --timeout 1800 "$@"
