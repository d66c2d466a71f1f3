#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build, the tests and the
# demo need; only what is missing is installed.
set -euo pipefail

packages=(
  cmake ninja-build clang clang-format libclang-rt-dev g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libsodium-dev libxxhash-dev libncurses-dev libhpdf-dev zlib1g-dev
  tmux poppler-utils fonts-dejavu-core
  postgresql libpq-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
