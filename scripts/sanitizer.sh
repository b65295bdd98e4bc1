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
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$ordner"
# Qt WebEngine (Chromium as Debian builds it) frees one of its own objects, when a page goes away, with a smaller
# size than it was allocated with (new-delete-type-mismatch, both sides inside libQt6WebEngineCore). ASan's
# suppression files do not reach this kind of report, so only the tests that start the web engine run with that
# one check off; all others run with every check.
motor='Engine|^Larkspan\.'
rc=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 1800 -E "$motor" "$@" || rc=$?
ASAN_OPTIONS=$ASAN_OPTIONS:new_delete_type_mismatch=0 \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 1800 -R "$motor" "$@" || rc=$?
exit "$rc"
