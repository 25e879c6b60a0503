#!/usr/bin/env bash
# Builds Velto.vst3 in Release and installs it in ~/.vst3, where Linux VST3 hosts look.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
"$racine/outils/dependances.sh"

construction="$racine/build/installation"
cmake -S "$racine" -B "$construction" -DCMAKE_BUILD_TYPE=Release -DVELTO_TESTS=OFF -DVELTO_COPIER_VST3=ON
cmake --build "$construction" --target Velto_VST3 -j "$(nproc)"
echo "Velto.vst3 installé dans $HOME/.vst3"
