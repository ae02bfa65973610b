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
# Every preset runs, so that one failure does not hide the others; the
# script fails at the end if any did.
results=()
failed=0
run_preset() {
  local preset=$1
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null || return 1
  cmake --build --preset "$preset" || return 1
  if [[ $preset == default ]]; then
    # The package test packs this build; built here, its own step is quick.
    echo "== deb: configure and build"
    cmake --preset deb >/dev/null || return 1
    cmake --build --preset deb || return 1
  fi
  echo "== $preset: tests"
  ctest --preset "$preset"
}
for preset in "${presets[@]}"; do
  start=$SECONDS
  if run_preset "$preset"; then
    results+=("$preset: passed in $((SECONDS - start)) s")
  else
    results+=("$preset: FAILED after $((SECONDS - start)) s")
    failed=1
  fi
  echo "== ${results[-1]}"
done
echo "== summary"
printf '   %s\n' "${results[@]}"
exit "$failed"
