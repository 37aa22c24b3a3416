#!/usr/bin/env bash
# Installs what is missing, builds callbreak-server and starts it (127.0.0.1:8080,
# SQLite store in the current folder). Extra arguments go to the server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/release" --target callbreak-server
exec "$root/build/release/src/callbreak-server" "$@"
