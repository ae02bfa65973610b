#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_install.sh install|archive BUILD_DIR APP_ID VERSION
#   install: cmake --install into a temporary prefix; checks the program folder,
#            the launcher, the menu entry, the metainfo and every icon, then
#            starts the installed launcher, which keeps its files in the
#            user's folder under $XDG_CONFIG_HOME.
#   archive: cpack -G TGZ; unpacks the archive somewhere else and starts the
#            program from the unpacked folder, which keeps its files there.
# Either way the program runs on a private Xvfb display until its start window
# is up and the start sequence's update check has written UpDate.dat.
set -euo pipefail
mode=$1 build=$2 id=$3 version=$4
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb-session.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }
need_file() { [[ -f $1 ]] || fail "missing $1"; }

# Width and height of a PNG, read from its IHDR chunk.
png_size() {
    local w h
    w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print ($1*16777216)+($2*65536)+($3*256)+$4}')
    h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print ($1*16777216)+($2*65536)+($3*256)+$4}')
    echo "${w}x${h}"
}

# check_program_folder DIR installed|portable
check_program_folder() {
    local dir=$1
    [[ -x $dir/SlideShow ]] || fail "no program in $dir"
    [[ -x $dir/DecodeHelper ]] || fail "no decode helper in $dir"
    if [[ $2 == installed ]]; then
        need_file "$dir/SlideShow.installed"
    else
        [[ ! -e $dir/SlideShow.installed ]] || fail "$dir is marked as installed"
    fi
    need_file "$dir/LogoPRG.png"
    need_file "$dir/Logo.png"
    [[ -n $(ls -A "$dir/Slides") ]] || fail "no sample slides in $dir/Slides"
    [[ ! -e $dir/SlideShow.cfg && ! -e $dir/UpDate.dat ]] ||
        fail "$dir carries files of a program run"
}

# Starts a program on a fresh Xvfb display, with a home and a config folder
# of its own, and waits until its start window is viewable there.
start_until_window() {
    start_xvfb || fail "no X display"
    mkdir -p "$work/home"
    HOME=$work/home XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb "$@" >"$work/program.log" 2>&1 &
    local program=$!
    pids+=("$program")
    for _ in $(seq 300); do
        if xwininfo -name "Kalvora Slide Show" 2>/dev/null |
            grep -q "Map State: IsViewable"; then
            echo "start window is up: $*"
            return 0
        fi
        kill -0 "$program" 2>/dev/null ||
            fail "$* ended before its start window appeared: $(cat "$work/program.log")"
        sleep 0.1
    done
    fail "no start window of $* within 30 s: $(cat "$work/program.log")"
}

# Waits for the update descriptor the start sequence fetches (or creates
# before its fetch fails) in the folder given, and checks that the other
# folder got none.
descriptor_lands_in() {
    for _ in $(seq 300); do
        [[ -e $1/UpDate.dat ]] && break
        sleep 0.1
    done
    [[ -e $1/UpDate.dat ]] || fail "no UpDate.dat in $1: $(cat "$work/program.log")"
    [[ ! -e $2/UpDate.dat ]] || fail "UpDate.dat in $2 too"
}

case $mode in
install)
    prefix=$work/prefix\ with\ space
    cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
        fail "cmake --install: $(cat "$work/install.log")"
    check_program_folder "$prefix/lib/kalvora-slideshow" installed
    launcher=$prefix/bin/kalvora-slideshow
    [[ -x $launcher ]] || fail "no launcher $launcher"

    entry=$prefix/share/applications/$id.desktop
    need_file "$entry"
    desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
    grep -qxF "Exec=\"$launcher\"" "$entry" || fail "Exec of $entry is not the launcher"
    grep -qxF "Icon=$id" "$entry" || fail "Icon of $entry is not $id"

    metainfo=$prefix/share/metainfo/$id.metainfo.xml
    need_file "$metainfo"
    appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate $metainfo"

    icons=$prefix/share/icons/hicolor
    need_file "$icons/scalable/apps/$id.svg"
    for size in 16 32 48 64 128 256; do
        icon=$icons/${size}x${size}/apps/$id.png
        need_file "$icon"
        [[ $(png_size "$icon") == "${size}x${size}" ]] ||
            fail "$icon is $(png_size "$icon"), not ${size}x${size}"
    done

    start_until_window "$launcher"
    descriptor_lands_in "$work/config/kalvora-slideshow" "$prefix/lib/kalvora-slideshow"
    ;;
archive)
    cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.log" ||
        fail "cpack: $(cat "$work/cpack.log")"
    name=kalvora-slideshow-$version-Linux-$(uname -m)
    archive=$work/pack/$name.tar.gz
    [[ $(ls "$work/pack"/*.tar.gz) == "$archive" ]] ||
        fail "cpack made $(ls "$work/pack"/*.tar.gz), not $archive"
    mkdir "$work/unpacked"
    tar -xzf "$archive" -C "$work/unpacked"
    folder=$work/unpacked/$name
    check_program_folder "$folder" portable
    need_file "$folder/README.txt"
    grep -q "apt-get install" "$folder/README.txt" || fail "README.txt lists no packages"
    [[ $(ls -A "$work/unpacked/$name" | sort | tr '\n' ' ') == "DecodeHelper Logo.png LogoPRG.png README.txt SlideShow Slides " ]] ||
        fail "archive holds more than the program folder: $(ls -A "$folder")"

    # Moved elsewhere after unpacking, it still runs from its own folder.
    mv "$folder" "$work/moved"
    start_until_window "$work/moved/SlideShow"
    descriptor_lands_in "$work/moved" "$work/config/kalvora-slideshow"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
