#!/usr/bin/env bash
# fresh-debian.sh SOURCE-FOLDER CACHE-FOLDER WORK-FOLDER
# A newcomer's first command on a fresh minimal Debian 12: a copy of the source tree in a minbase
# chroot that has nothing installed by hand, where
#   1. a user without sudo runs ./run.sh: it must stop at once, non-zero, saying in at most two
#      lines which `su -c '…'` command installs what is missing;
#   2. root runs ./run.sh, as the README says: it must install those packages itself, build, and
#      show the window "Korvani" on an X server, with Qt's German texts loaded;
#   3. root makes the Debian package with tools/make-deb.sh and installs it with apt-get.
# The chroot comes from this machine's APT sources and settings (so from the mirror and through
# the proxy that apt here uses) and is made once into CACHE-FOLDER; each run sees it through an
# overlay in WORK-FOLDER, so it starts pristine. Downloaded packages are kept in CACHE-FOLDER too:
# they change how long a run takes, never what it installs.
# Exits 77 (skipped) only when a tool it needs is missing or it does not run as root (mounts).
set -euo pipefail
source_dir=$(realpath "$1") cache=$2 work=$3
# run.sh installs, builds and starts within this; more means it hangs.
readonly start_deadline=900

for tool in mmdebstrap Xvfb xdotool xprop unshare setpriv flock; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (tools/install-deps.sh test installs it)"
        exit 77
    fi
done
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the chroot and its overlay need root"
    exit 77
fi

# Every mount below lives in a mount namespace of this script's own, so none outlives it, even
# when it is killed.
if [ -z "${KORVANI_FRESH_DEBIAN_NAMESPACE:-}" ]; then
    KORVANI_FRESH_DEBIAN_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

fail() {
    echo "FAIL: $*"
    exit 1
}

# This machine's way to its mirror: its sources, and the settings that tell apt how to fetch
# (a proxy, a mirror whose Release files are older than their Valid-Until).
sources=()
[ -s /etc/apt/sources.list ] && grep -q '^[[:space:]]*deb' /etc/apt/sources.list &&
    sources+=(/etc/apt/sources.list)
for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && sources+=("$file")
done
aptopts=()
for file in /etc/apt/apt.conf /etc/apt/apt.conf.d/*; do
    [ -f "$file" ] && grep -q '^[[:space:]]*Acquire' "$file" && aptopts+=("--aptopt=$file")
done

mkdir -p "$cache"
key=$( {
    mmdebstrap --version
    cat "${sources[@]}" "${aptopts[@]#--aptopt=}" /dev/null
} | sha256sum | cut -c1-16)
base=$cache/bookworm-minbase-$key
(
    flock 9
    if [ ! -f "$base.done" ]; then
        rm -rf --one-file-system "$cache"/bookworm-minbase-*
        echo "Making the minimal Debian 12 in $base"
        mmdebstrap --quiet --variant=minbase "${aptopts[@]}" bookworm "$base" "${sources[@]}" ||
            fail "mmdebstrap failed"
        touch "$base.done"
    fi
) 9>"$cache/lock"

root=$work/root
display_pid='' chroot_pid=''
cleanup() {
    [ -n "$chroot_pid" ] && stop_chroot
    [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null && wait "$display_pid" 2>/dev/null
    if mountpoint -q "$root"; then
        umount -R "$root"
    fi
    # Only once nothing is mounted below it any more, so that the package cache is never removed.
    # The logs stay.
    mountpoint -q "$root" || rm -rf --one-file-system "$root" "$work/upper" "$work/overlay-work"
}
trap cleanup EXIT
rm -rf --one-file-system "$work"
mkdir -p "$work/upper" "$work/overlay-work" "$root"
mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/overlay-work" "$root"
mount -t tmpfs tmpfs "$root/dev/shm"
mkdir -p "$cache/archives/partial" "$root/tmp/.X11-unix"
chown --reference="$base/var/cache/apt/archives/partial" "$cache/archives/partial"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
cp -L /etc/resolv.conf /etc/hosts "$root/etc/"

display_file=$work/display
Xvfb -displayfd 9 -nolisten tcp -screen 0 1280x1024x24 9>"$display_file" 2>"$work/xvfb.log" &
display_pid=$!
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    kill -0 "$display_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
done
[ -s "$display_file" ] || fail "Xvfb named no display within 10 s"
DISPLAY=:$(cat "$display_file")
export DISPLAY
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"

# The tree as a clone has it: no build folders, no Git metadata.
chroot "$root" useradd --create-home newcomer
tree=/home/newcomer/korvani
mkdir "$root$tree"
tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude=./bench/data -cf - . |
    tar -C "$root$tree" -xf -
chroot "$root" chown -R newcomer:newcomer "$tree"

# start_in_chroot USER LOG COMMAND...: starts COMMAND in the tree as USER, with the environment
# of a fresh login on a German desktop and its output in LOG, in a PID namespace of its own.
start_in_chroot() {
    local user=$1 log=$2 home=/root
    shift 2
    local as=()
    if [ "$user" != root ]; then
        home=/home/$user
        as=(setpriv --reuid="$user" --regid="$user" --init-groups)
    fi
    # shellcheck disable=SC2016 # expanded by the shell in the chroot
    unshare --pid --fork --kill-child --mount-proc="$root/proc" \
        chroot "$root" "${as[@]}" env -i HOME="$home" USER="$user" LOGNAME="$user" \
        PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin SHELL=/bin/bash \
        LANG=de_DE.UTF-8 DISPLAY="$DISPLAY" bash -c 'cd "$0" && exec "$@"' "$tree" "$@" \
        </dev/null >"$log" 2>&1 &
    chroot_pid=$!
}

# The first process of the namespace, the child of unshare; ending it ends every other one.
namespace_init() {
    local pid=''
    read -r pid 2>/dev/null <"/proc/$chroot_pid/task/$chroot_pid/children" || true
    echo "$pid"
}

stop_chroot() {
    local init
    init=$(namespace_init) || true
    [ -n "$init" ] && kill -KILL "$init" 2>/dev/null
    kill -KILL "$chroot_pid" 2>/dev/null
    wait "$chroot_pid" 2>/dev/null || true
    chroot_pid=''
}

# finish_in_chroot SECONDS: waits at most SECONDS for the command to end and sets status to its
# exit code, or leaves it empty when it has not ended by then.
finish_in_chroot() {
    status=''
    for ((waited = 0; waited < $1 * 10; waited++)); do
        if ! kill -0 "$chroot_pid" 2>/dev/null; then
            wait "$chroot_pid" && status=0 || status=$?
            chroot_pid=''
            return
        fi
        sleep 0.1
    done
}

echo "== ./run.sh as a user without sudo"
start_in_chroot newcomer "$work/newcomer.log" ./run.sh
finish_in_chroot 60
cat "$work/newcomer.log"
[ -n "$status" ] || fail "run.sh without root or sudo did not end within 60 s"
[ "$status" -ne 0 ] || fail "run.sh without root or sudo exited 0"
[ "$(grep -c . "$work/newcomer.log")" -le 2 ] || fail "run.sh said more than two lines"
su_line=$(grep -E "^[[:space:]]*su -c 'apt-get update && apt-get install [a-z0-9.+ -]+'$" \
    "$work/newcomer.log") || fail "run.sh named no su -c '…apt-get install …' command"
wanted=$(sed -E "s/.*apt-get install ([^']*)'.*/\1/" <<<"$su_line" | tr ' ' '\n' | sort)

echo "== ./run.sh as root"
start_in_chroot root "$work/root.log" ./run.sh
window=''
for ((waited = 0; waited < start_deadline * 10; waited++)); do
    window=$(xdotool search --onlyvisible --name '^Korvani$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    if ! kill -0 "$chroot_pid" 2>/dev/null; then
        tail -n 60 "$work/root.log"
        fail "run.sh ended without showing the window"
    fi
    sleep 0.1
done
if [ -z "$window" ]; then
    tail -n 60 "$work/root.log"
    fail "no window \"Korvani\" within $start_deadline s"
fi
echo "window $window after $((waited / 10)) s"

installed=$(sed -n 's/^Installing: //p' "$work/root.log" | tr ' ' '\n' | sort | paste -sd ' ')
wanted=$(paste -sd ' ' <<<"$wanted")
[ "$installed" = "$wanted" ] ||
    fail "run.sh as root installed '$installed', the su line names '$wanted'"

# run.sh ends in exec, so the program is the namespace's first process.
program=$(namespace_init)
[ "$(readlink "/proc/$program/exe")" = "$root$tree/build/bin/korvani" ] ||
    fail "the window belongs to $(readlink "/proc/$program/exe"), not the program run.sh built"
grep -q '/qtbase_de\.qm$' "/proc/$program/maps" ||
    fail "the program has not loaded Qt's German texts (qtbase_de.qm)"
stop_chroot

echo "== the Debian package, built and installed as the README says"
start_in_chroot root "$work/package.log" bash -c \
    'tools/make-deb.sh && apt-get install -y ./build/korvani_*.deb'
finish_in_chroot 300
[ "$status" = 0 ] || { tail -n 40 "$work/package.log"; fail "building or installing the package failed"; }
for file in /usr/bin/korvani /usr/share/applications/org.korvani.Korvani.desktop; do
    [ -f "$root$file" ] || fail "the installed package has no $file"
done
echo "PASS: run.sh installed $installed, built the program and showed its window;" \
    "its package installs"
