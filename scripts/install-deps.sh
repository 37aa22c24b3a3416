#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only what is missing).
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev
  libsqlite3-dev nlohmann-json3-dev libsimdjson-dev libglm-dev libcli11-dev libcpp-httplib-dev libboost1.81-dev libssl-dev
  postgresql libpq-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libx11-dev fonts-dejavu-core
  clang libclang-rt-14-dev clang-tidy
)
# The browser build and its test: emscripten (with clang, binaryen, node and node-acorn
# for its optimiser) and Chromium, without their recommended extras.
lean_packages=(emscripten chromium)
missing=()
lean_missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
for p in "${lean_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || lean_missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ ${#lean_missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]} ${lean_missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
  fi
  if [ ${#lean_missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${lean_missing[@]}"
  fi
fi
