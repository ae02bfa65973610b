#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program holds no codec: of the libraries its executable loads, none is
# a picture codec, while the decode helper beside it loads them all. Qt's GUI
# library brings libpng for its own reader, which reads only the program's
# logos, so that one is allowed where Qt brings it.
#   check_links.sh PROGRAM HELPER CODEC...
set -euo pipefail
program=$1 helper=$2
shift 2
loads() { ldd "$1" | awk '{print $1}'; }
failed=0
for codec in "$@"; do
    pattern="^lib${codec}\.so"
    if ! loads "$helper" | grep -q "$pattern"; then
        echo "the decode helper does not load lib$codec" >&2
        failed=1
    fi
    [[ $codec == png16 ]] && continue
    if loads "$program" | grep -q "$pattern"; then
        echo "the program loads lib$codec" >&2
        failed=1
    fi
done
if readelf -d "$program" | grep NEEDED | grep -q 'libpng'; then
    echo "the program links libpng itself" >&2
    failed=1
fi
exit $failed
