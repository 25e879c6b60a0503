#!/usr/bin/env bash
# Builds and runs every test: a Release build (tests, then each benchmark once, briefly), then a
# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
"$racine/outils/dependances.sh" tests

taches=$(nproc)

# The editor's tests open real windows: every test run gets a virtual X display of its own (-a
# takes a free display number, so runs side by side on one machine do not meet).
affichage=(xvfb-run -a -s "-screen 0 1280x1024x24")

release="$racine/build/release"
cmake -S "$racine" -B "$release" -DCMAKE_BUILD_TYPE=Release
cmake --build "$release" -j "$taches"
"${affichage[@]}" ctest --test-dir "$release" --output-on-failure -j "$taches" -LE bench
ctest --test-dir "$release" --output-on-failure -L bench

sanitiseurs="$racine/build/sanitiseurs"
cmake -S "$racine" -B "$sanitiseurs" -DCMAKE_BUILD_TYPE=Debug -DVELTO_SANITISEURS=ON
cmake --build "$sanitiseurs" -j "$taches"
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_init_order=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "${affichage[@]}" ctest --test-dir "$sanitiseurs" --output-on-failure -j "$taches" -LE bench
