#!/usr/bin/env bash
# Installs what is missing, builds the game and opens it. Extra arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release --target callbreak
exec build/release/src/app/callbreak "$@"
