#!/usr/bin/env bash
# check-deb.sh CPACK BUILD-FOLDER WORK VERSION PATH=SOURCE...
# Builds the Debian package with CPack into WORK and fails unless it holds exactly the listed
# files under their paths, each a copy of SOURCE (compressed where it is written gzip:SOURCE; the
# program, SOURCE "program", executable and linked against Qt's Widgets through its declared
# dependencies), as version VERSION, with a changelog whose latest entry is that version.
# Exits 77 (skipped) only when dpkg's tools are not installed.
set -euo pipefail
cpack=$1 build=$2 work=$3 version=$4
shift 4

for tool in dpkg-deb dpkg-shlibdeps dpkg-parsechangelog; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (tools/install-deps.sh test installs dpkg-dev)"
        exit 77
    fi
done

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

rm -rf "$work"
mkdir -p "$work"
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack failed"
    exit 1
fi
mapfile -t debs < <(find "$work" -maxdepth 1 -name '*.deb')
if [ ${#debs[@]} -ne 1 ]; then
    fail "want one .deb in $work, found ${#debs[@]}"
    exit 1
fi
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = korvani ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', want $version"
depends=$(field Depends)
# The X11 platform plugin ships in libqt6gui6; qt6-qpa-plugins would only pull in other platforms.
[[ $depends == *libqt6gui6* ]] || fail "Depends lacks libqt6gui6 with the X11 platform plugin: $depends"
[[ $depends != *qt6-qpa-plugins* ]] || fail "Depends names qt6-qpa-plugins, which it does not need: $depends"
[[ $(field Recommends) == *qt6-translations-l10n* ]] ||
    fail "Recommends lacks the translations of Qt's dialogs: $(field Recommends)"

expected=$(for pair in "$@"; do echo "${pair%%=*}"; done | LC_ALL=C sort)
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
if [ "$expected" != "$actual" ]; then
    fail "packaged files differ from the expected layout (< expected, > packaged):"
    diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' || true
fi

tree=$work/tree
dpkg-deb -x "$deb" "$tree"
for pair in "$@"; do
    path=$tree/${pair%%=*} source=${pair#*=}
    [ -e "$path" ] || continue
    if [ "$source" = program ]; then
        [[ -f $path && -x $path ]] || fail "${pair%%=*} is not an executable file"
        # dpkg-shlibdeps turned the program's libraries into package dependencies.
        [[ $depends == *libqt6widgets6* ]] || fail "Depends lacks Qt's Widgets library: $depends"
    elif [[ $source == gzip:* ]]; then
        gzip -dc "$path" | cmp -s "${source#gzip:}" - ||
            fail "${pair%%=*} is not ${source#gzip:} compressed"
    else
        cmp -s "$source" "$path" || fail "${pair%%=*} is not a copy of $source"
    fi
done
changelog=$tree/usr/share/doc/korvani/changelog.gz
if [ -f "$changelog" ]; then
    gzip -dc "$changelog" >"$work/changelog"
    latest=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
    [ "$latest" = "$version" ] || fail "the changelog's latest entry is $latest, the package $version"
fi
exit $status
