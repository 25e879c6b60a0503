#!/usr/bin/env bash
# Installs the Debian packages Velto needs that are missing. Usage: outils/dependances.sh [tests]
set -euo pipefail

paquets=(juce-modules-source cmake g++ make pkg-config fonts-dejavu-core)
if [[ "${1:-}" == tests ]]; then
    # Tests, benchmarks and the independent references the tests compare against.
    paquets+=(libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev libsamplerate0-dev)
    # Beside DejaVu, the URW base fonts, which many desktops have: among them a symbol family
    # without letters or digits (D050000L) that the editor's font fallback must pass over.
    paquets+=(fonts-urw-base35)
    # The fuzz targets (frames from a peer, saved states): clang with its libFuzzer and sanitizer
    # runtimes.
    paquets+=(clang libclang-rt-14-dev)
    # A virtual X display for the tests that open the editor in a real window, and its test
    # extension's client library, through which a test clicks as a user does.
    paquets+=(xvfb xauth libxtst6)
fi

manquants=()
for paquet in "${paquets[@]}"; do
    dpkg-query -W -f='${Status}' "$paquet" 2>/dev/null | grep -q 'install ok installed' || manquants+=("$paquet")
done
[[ ${#manquants[@]} -eq 0 ]] && exit 0

racine_requise=()
[[ $(id -u) -ne 0 ]] && racine_requise=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${racine_requise[@]}" apt-get update -q
"${racine_requise[@]}" apt-get install -y -q --no-install-recommends "${manquants[@]}"
