#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds everything and runs the whole test suite:
# plainly, again built with AddressSanitizer and UndefinedBehaviorSanitizer,
# and the picture loader's concurrency tests under ThreadSanitizer.
#   bash scripts/test.sh [PRESET...]   (default: default asan tsan)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup-debian.sh
# Started through sudo, the build still belongs to the user who called sudo.
if [[ $(id -u) -eq 0 && -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
  exec sudo -u "$SUDO_USER" -H bash "$root/scripts/test.sh" "$@"
fi

presets=("$@")
((${#presets[@]})) || presets=(default asan tsan)
for preset in "${presets[@]}"; do
  start=$SECONDS
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  if [[ $preset == default ]]; then
    # The package test packs this build; built here, its own step is quick.
    echo "== deb: configure and build"
    cmake --preset deb >/dev/null
    cmake --build --preset deb
  fi
  echo "== $preset: tests"
  ctest --preset "$preset"
  echo "== $preset: done in $((SECONDS - start)) s"
done
