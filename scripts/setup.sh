#!/usr/bin/env bash
# Installs what the build, the tests and the tools need on Debian 12. Idempotent: quiet
# and quick when everything is present.
set -euo pipefail

# clang, lld and llvm: the thread-safety lane of the build and the MSVC-ABI host of the
# tests (clang's cl driver, lld-link, llvm-dlltool); doxygen: the API reference.
packages=(cmake make g++-mingw-w64-x86-64 wine64 googletest python3 xvfb xauth clang lld llvm doxygen)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
