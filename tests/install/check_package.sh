#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_package.sh SOURCE_DIR BUILD_DIR VERSION
# Builds the Debian package with its one command (cmake --workflow --preset
# deb), checks it with lintian, installs it with apt-get into a clean Debian 12
# root and starts it there as an ordinary user on a private Xvfb display: the
# start window comes up without an error report, "Uložit" writes that user's
# own SlideShow.cfg, no update descriptor is fetched, nothing is written under
# /usr, and "Pokračovat" has a sample slide decoded. Then unpacks the
# portable archive of BUILD_DIR into another clean root, installs the packages
# its README.txt lists and starts it there.
#
# The clean root is made once by mmdebstrap (variant apt, the machine's own
# apt sources) and kept as a tarball in BUILD_DIR/package-test for a day,
# together with the packages apt downloads, so that both roots and later runs
# share them. Needs root, mmdebstrap, lintian, xdotool and inotifywait;
# without them the test is skipped (exit 77).
set -euo pipefail
source_dir=$1 build=$2 version=$3
skip() { echo "SKIP: package test: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "needs root (to make and enter clean Debian roots)"
for tool in mmdebstrap lintian xdotool inotifywait unshare; do
    command -v "$tool" >/dev/null || skip "needs $tool (bash scripts/setup-debian.sh installs it)"
done
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb-session.sh"

# A failure shows what the display held.
fail() {
    echo "FAIL: $*" >&2
    [[ -z ${DISPLAY:-} ]] || xwininfo -root -tree 2>/dev/null | grep -E '^ +0x.*"' >&2 || true
    exit 1
}
step() { echo "== $* ($((SECONDS)) s)"; }
cache=$build/package-test
mkdir -p "$cache/archives"
viewer=1000

step "building the package"
(cd "$source_dir" && cmake --workflow --preset deb) >"$work/deb.log" 2>&1 || fail "cmake --workflow --preset deb: $(tail -50 "$work/deb.log")"
deb=$source_dir/build-deb/kalvora-slideshow_${version}_amd64.deb
[[ -f $deb ]] || fail "no $deb"

step "lintian"
lintian --fail-on error --display-info "$deb" | tee "$work/lintian.log" ||
    fail "lintian reports errors"

# The clean root, made at most a day ago.
base=$cache/bookworm-apt.tar
if [[ -z $(find "$base" -mmin -1440 2>/dev/null) ]]; then
    step "making a clean Debian 12 root"
    sources=()
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] && grep -qv '^\s*\(#\|$\)' "$file" && sources+=("$file")
    done
    mmdebstrap --quiet --variant=apt --format=tar --skip=cleanup/apt/lists bookworm "$base.new" "${sources[@]}" ||
        fail "mmdebstrap"
    mv "$base.new" "$base"
fi

# The roots are written and removed faster in memory, when there is room for
# both (about 1.5 GB).
roots=$work/roots
mkdir "$roots"
if (($(awk '/^MemAvailable:/ {print $2}' /proc/meminfo) > 6 * 1024 * 1024)); then
    mount -t tmpfs -o mode=755 roots "$roots"
    trap 'umount --lazy "$roots"; end_session' EXIT
fi

# A fresh root from the tarball, with an ordinary user "viewer".
new_root() {
    local root=$roots/$1
    mkdir "$root"
    tar -C "$root" -xf "$base"
    echo "viewer:x:$viewer:$viewer::/home/viewer:/bin/sh" >>"$root/etc/passwd"
    echo "viewer:x:$viewer:" >>"$root/etc/group"
    install -d -o $viewer -g $viewer "$root/home/viewer"
    echo "$root"
}

# Runs a command in a root, with /proc mounted for the command's time only.
in_root() {
    unshare --mount --propagation private -- bash -c '
        mount -t proc proc "$1/proc"
        exec chroot "$@"' in_root "$@"
}

# apt_install ROOT PACKAGE...: apt-get install in the root, with the packages
# downloaded before at hand.
apt_install() {
    local root=$1 log=$1.apt.log
    shift
    cp -l "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null ||
        cp "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
    in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        --no-install-recommends -o APT::Sandbox::User=root \
        -o Dpkg::Options::=--force-unsafe-io "$@" >"$log" 2>&1 ||
        fail "apt-get install $*: $(tail -30 "$log")"
    grep -E "^(Need to get|[0-9]+ upgraded)" "$log" || true
}

# Starts a program in the root as viewer on the display and waits for its
# start window. Leaves the program's pid in program and the window's id in
# start_window. The program logs each slide it decodes.
start_in_root() {
    local root=$1
    shift
    in_root "$root" env -i HOME=/home/viewer USER=viewer PATH=/usr/bin:/bin LANG=C.UTF-8 \
        DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="slideshow.pictures=true" \
        setpriv --reuid=$viewer --regid=$viewer --clear-groups "$@" >"$work/program.log" 2>&1 &
    program=$!
    pids+=("$program")
    for _ in $(seq 600); do
        start_window=$(xdotool search --onlyvisible --name '^Kalvora Slide Show$' 2>/dev/null | head -1) &&
            [[ -n $start_window ]] && { echo "start window is up: $*"; return 0; }
        kill -0 "$program" 2>/dev/null || fail "$* ended before its start window: $(cat "$work/program.log")"
        sleep 0.1
    done
    fail "no start window of $* within 60 s: $(cat "$work/program.log")"
}

# Waits until a window lies in the middle of the screen, where the program
# moves its windows once they are shown: a click before that can miss.
wait_centred() {
    local screen width height x y
    screen=$(xdotool getdisplaygeometry)
    for _ in $(seq 300); do
        eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
        ((X == (${screen% *} - WIDTH) / 2 && Y == (${screen#* } - HEIGHT) / 2)) && return 0
        sleep 0.1
    done
    fail "window $1 is not centred within 30 s: $(xdotool getwindowgeometry "$1")"
}

# Clicks a point of a window's client area.
click() {
    local window=$1 x=$2 y=$3
    xdotool mousemove --window "$window" "$x" "$y" click 1
}

# Waits until a window whose whole title matches the pattern is mapped;
# prints its id.
wait_window() {
    local id
    for _ in $(seq 300); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [[ -n $id ]] &&
            { echo "$id"; return 0; }
        sleep 0.1
    done
    fail "no window \"$1\" within 30 s: $(cat "$work/program.log")"
}

# wait_for_file FILE WHAT [PATTERN]: waits until FILE is not empty (or holds
# a line matching PATTERN).
wait_for_file() {
    for _ in $(seq 300); do
        if [[ -s $1 ]] && { [[ -z ${3:-} ]] || grep -q "$3" "$1"; }; then
            return 0
        fi
        sleep 0.1
    done
    fail "no $2 within 30 s: $(cat "$work/program.log" 2>/dev/null)"
}

no_error_report() {
    ! xdotool search --onlyvisible --name '^Kalvora Lide Show$' >/dev/null 2>&1 ||
        fail "an error report is shown: $(cat "$work/program.log")"
}

start_xvfb || fail "no X display"

cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.log" ||
    fail "cpack: $(cat "$work/cpack.log")"
name=kalvora-slideshow-$version-Linux-$(uname -m)
portable=/home/viewer/$name

step "installing the package and the archive's packages into two clean roots"
root=$(new_root deb)
cp "$deb" "$root/tmp/"
apt_install "$root" "/tmp/$(basename "$deb")" &
installs=($!)
archive_root=$(new_root portable)
tar -C "$archive_root/home/viewer" -xzf "$work/pack/$name.tar.gz"
chown -R $viewer:$viewer "$archive_root$portable"
# The packages of README.txt: the lines after "apt-get install", joined.
mapfile -t packages < <(sed -n '/apt-get install/,/^$/p' "$archive_root$portable/README.txt" |
    tr -d '\\' | tr ' ' '\n' | grep -v '^\(apt-get\|install\|--.*\|\)$')
((${#packages[@]})) || fail "README.txt lists no packages"
apt_install "$archive_root" "${packages[@]}" &
installs+=($!)
for install in "${installs[@]}"; do wait "$install" || exit 1; done
cp -n "$root"/var/cache/apt/archives/*.deb "$archive_root"/var/cache/apt/archives/*.deb \
    "$cache/archives/" 2>/dev/null || true

step "starting the package's program"
touch "$work/installed"
inotifywait -e open "$root/usr/lib/kalvora-slideshow/Logo.png" >"$work/logo-opened" 2>"$work/inotify.log" &
pids+=($!)
wait_for_file "$work/inotify.log" "inotifywait watching" "Watches established"
start_in_root "$root" /usr/bin/kalvora-slideshow
# The start sequence's settings load opens Logo.png and goes on to its end
# before the program handles the clicks below, so "Uložit" saves the settings
# it loaded.
wait_for_file "$work/logo-opened" "Logo.png opened by the settings load"
no_error_report
# "Nastavit", then "Uložit" in the settings window.
wait_centred "$start_window"
click "$start_window" 348 243
settings=$(wait_window "Nastaven.* Slide Show")
wait_centred "$settings"
click "$settings" 380 243
cfg=$root/home/viewer/.config/kalvora-slideshow/SlideShow.cfg
wait_for_file "$cfg" "SlideShow.cfg after Uložit" RotateInterval
grep -q "^SlideDirectory=/usr/lib/kalvora-slideshow/Slides" "$cfg" ||
    fail "the start sequence's settings were not saved: $(cat "$cfg")"
[[ $(stat -c %u "$cfg") == "$viewer" ]] || fail "$cfg does not belong to the user"
no_error_report
[[ ! -e $root/home/viewer/.config/kalvora-slideshow/UpDate.dat ]] ||
    fail "the packaged program fetched an update descriptor"
written=$(find "$root/usr" -newer "$work/installed")
[[ -z $written ]] || fail "written under /usr: $written"
# "Pokračovat": the presentation decodes the sample slides with the libraries
# the package pulled in.
click "$start_window" 464 243
wait_for_file "$work/program.log" "a sample slide decoded" ": decoded at "
no_error_report
kill "$program"
wait "$program" 2>/dev/null || true

step "starting the portable program"
start_in_root "$archive_root" "$portable/SlideShow"
# The portable program keeps its files in its own folder: its start
# sequence's update check creates UpDate.dat there.
for _ in $(seq 300); do [[ -e $archive_root$portable/UpDate.dat ]] && break; sleep 0.1; done
[[ -e $archive_root$portable/UpDate.dat ]] || fail "no UpDate.dat in the portable folder"
[[ ! -e $archive_root/home/viewer/.config/kalvora-slideshow ]] ||
    fail "the portable program wrote to ~/.config"
step "done"
