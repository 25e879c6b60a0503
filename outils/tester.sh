#!/usr/bin/env bash
# Builds and runs every test: a Release build (tests, then each benchmark once, briefly), then a
# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, then a ThreadSanitizer build of
# the test executables that run threads. Any sanitizer report fails the run.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
"$racine/outils/dependances.sh" tests

taches=$(nproc)
debut=$SECONDS
etape() { echo "== $1 ($(( SECONDS - debut )) s since the start)"; }

# The editor's tests open real windows: every test run gets a virtual X display of its own (-a
# takes a free display number, so runs side by side on one machine do not meet).
affichage=(xvfb-run -a -s "-screen 0 1280x1024x24")

etape "Release: build"
release="$racine/build/release"
# The fuzz targets are part of the run: without clang and its libFuzzer, the configuration fails.
cmake -S "$racine" -B "$release" -DCMAKE_BUILD_TYPE=Release -DVELTO_FUZZ_REQUIS=ON
cmake --build "$release" -j "$taches"
etape "Release: tests and benchmarks"
# Every stage selects its tests by label or name: --no-tests=error fails a stage that selects
# none, so that a renamed test cannot quietly drop out of it.
"${affichage[@]}" ctest --test-dir "$release" --output-on-failure --no-tests=error -j "$taches" -LE bench
ctest --test-dir "$release" --output-on-failure --no-tests=error -L bench

etape "AddressSanitizer and UndefinedBehaviorSanitizer: build"
sanitiseurs="$racine/build/sanitiseurs"
cmake -S "$racine" -B "$sanitiseurs" -DCMAKE_BUILD_TYPE=Debug -DVELTO_SANITISEURS=ON
cmake --build "$sanitiseurs" -j "$taches"
etape "AddressSanitizer and UndefinedBehaviorSanitizer: tests"
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_init_order=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "${affichage[@]}" ctest --test-dir "$sanitiseurs" --output-on-failure --no-tests=error -j "$taches" -LE bench

# ThreadSanitizer: the processor, network, network-fault, auto-adjust and editor tests, which
# run the plug-in's threads (measurements, network member, auto-adjust worker) against the audio
# and message threads. The first race report stops the executable with a failing exit code.
etape "ThreadSanitizer: build"
tsan="$racine/build/tsan"
threades='velto_tests_processeur velto_tests_reseau velto_tests_reseau_rupture velto_tests_autoreglage velto_tests_editeur'
cmake -S "$racine" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_TSAN=ON
# shellcheck disable=SC2086
cmake --build "$tsan" -j "$taches" --target $threades
etape "ThreadSanitizer: tests"
# Some kernels randomise the address space more widely than this ThreadSanitizer's memory layout
# allows ("unexpected memory mapping"); the tests then run without that randomisation.
sans_aleas=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    sans_aleas=(setarch "$(uname -m)" -R)
fi
TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1" \
    "${sans_aleas[@]}" "${affichage[@]}" ctest --test-dir "$tsan" --output-on-failure --no-tests=error -j "$taches" \
        -R "^(${threades// /|})\$"
etape "done"
