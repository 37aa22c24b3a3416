#!/usr/bin/env bash
# Builds the game for the browser with Debian's emscripten into build/web/:
# index.html, callbreak.<hash>.js and callbreak.<hash>.wasm (optimised for size), the
# web app manifest, the icons (painted by the game's art code: a small host program,
# callbreak-web-icons, built in build/web-host) and the service worker (sw.js) that
# keeps this build's files for play without a network; each with a Brotli and a gzip
# copy beside it.
# Serve it with `callbreak-server --web build/web`, or open it from any static
# server (it then plays on its device balance).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CB_JOBS:-$(nproc)}
if ! command -v emcmake >/dev/null; then
  echo "web.sh: emscripten is missing; run scripts/install-deps.sh" >&2
  exit 1
fi
# emscripten's JS optimiser needs acorn: Debian's node-acorn (a dependency of its
# emscripten package) lives outside node's default search path.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# The toolchain writes its cache of system libraries and temporary files here, not in /usr.
export EM_CACHE="$PWD/build/web-cache"
if [ ! -d "$EM_CACHE/sysroot" ]; then
  mkdir -p "$EM_CACHE"
  cp -a /usr/share/emscripten/cache/. "$EM_CACHE/"
fi
emcmake cmake -S web -B build/web-obj -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/web-obj -j "$jobs"
# The icons: the same art code as the window's, with the shipped fonts.
cmake -S . -B build/web-host -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCB_BUILD_BENCH=OFF >/dev/null
cmake --build build/web-host -j "$jobs" --target callbreak-web-icons
out=build/web
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
hash() { sha256sum "$1" | cut -c1-12; }
wasm="callbreak.$(hash build/web-obj/callbreak.wasm).wasm"
script="callbreak.$(hash build/web-obj/callbreak.js).js"
cp build/web-obj/callbreak.wasm "$out.tmp/$wasm"
cp build/web-obj/callbreak.js "$out.tmp/$script"
sed -e "s/@WASM@/$wasm/" -e "s/@SCRIPT@/$script/" web/index.html > "$out.tmp/index.html"
cp web/manifest.webmanifest "$out.tmp/"
build/web-host/src/app/callbreak-web-icons "$out.tmp"
# The service worker lists every file of this build; its version changes with any of them.
files=$(cd "$out.tmp" && ls | sort)
version=$(cd "$out.tmp" && cat $files | sha256sum | cut -c1-12)
list=$(printf '"%s",' $files)
sed -e "s/@VERSION@/$version/" -e "s/@FILES@/[${list%,}]/" web/sw.js > "$out.tmp/sw.js"
# Precompressed copies for servers that send them to browsers accepting Brotli or
# gzip (node, which emscripten runs on, has Brotli built in).
for f in "$out.tmp"/*; do gzip -9 -n -k "$f"; done
node -e '
  const fs = require("fs"), zlib = require("zlib"), c = zlib.constants;
  for (const f of process.argv.slice(1).filter((f) => !f.endsWith(".gz"))) {
    const data = fs.readFileSync(f);
    fs.writeFileSync(f + ".br", zlib.brotliCompressSync(data, { params: {
      [c.BROTLI_PARAM_QUALITY]: c.BROTLI_MAX_QUALITY, [c.BROTLI_PARAM_LGWIN]: c.BROTLI_MAX_WINDOW_BITS,
      [c.BROTLI_PARAM_SIZE_HINT]: data.length } }));
  }' "$out.tmp"/*
rm -rf "$out"
mv "$out.tmp" "$out"
echo "web.sh: built $out ($(du -sh "$out" | cut -f1)): index.html $script $wasm"
