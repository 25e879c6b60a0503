#!/usr/bin/env bash
# Builds and runs every test: a Release build (tests, then each benchmark once, briefly), then a
# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
"$racine/outils/dependances.sh" tests

taches=$(nproc)

release="$racine/build/release"
cmake -S "$racine" -B "$release" -DCMAKE_BUILD_TYPE=Release
cmake --build "$release" -j "$taches"
ctest --test-dir "$release" --output-on-failure -j "$taches" -LE bench
ctest --test-dir "$release" --output-on-failure -L bench

sanitiseurs="$racine/build/sanitiseurs"
cmake -S "$racine" -B "$sanitiseurs" -DCMAKE_BUILD_TYPE=Debug -DVELTO_SANITISEURS=ON
cmake --build "$sanitiseurs" -j "$taches"
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_init_order=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$sanitiseurs" --output-on-failure -j "$taches" -LE bench
