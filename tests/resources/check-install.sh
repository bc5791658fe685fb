#!/usr/bin/env bash
# check-install.sh CMAKE BUILD-FOLDER STAGE VERSION PATH=SOURCE...
# Runs `cmake --install` with prefix /usr into STAGE (as DESTDIR) and fails unless exactly the
# listed files land there: each PATH a copy of SOURCE, SOURCE compressed where it is written
# gzip:SOURCE, or an executable where SOURCE is "program". The installed desktop entry, metainfo and icons must also agree on one id, and the
# metainfo must carry VERSION.
set -euo pipefail
cmake=$1 build=$2 stage=$3 version=$4
shift 4

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

rm -rf "$stage"
mkdir -p "$stage"
if ! DESTDIR=$stage "$cmake" --install "$build" --prefix /usr >"$stage.log" 2>&1; then
    cat "$stage.log"
    echo "FAIL: cmake --install failed"
    exit 1
fi

expected=$(for pair in "$@"; do echo "${pair%%=*}"; done | LC_ALL=C sort)
actual=$(cd "$stage" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
if [ "$expected" != "$actual" ]; then
    fail "installed files differ from the expected layout (< expected, > installed):"
    diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' || true
fi

for pair in "$@"; do
    path=$stage/${pair%%=*} source=${pair#*=}
    [ -e "$path" ] || continue
    if [ "$source" = program ]; then
        [[ -f $path && -x $path ]] || fail "${pair%%=*} is not an executable file"
    elif [[ $source == gzip:* ]]; then
        gzip -dc "$path" | cmp -s "${source#gzip:}" - ||
            fail "${pair%%=*} is not ${source#gzip:} compressed"
    else
        cmp -s "$source" "$path" || fail "${pair%%=*} is not a copy of $source"
    fi
done

share=$stage/usr/share
mapfile -t entries < <(find "$share/applications" -name '*.desktop' 2>/dev/null)
if [ ${#entries[@]} -ne 1 ]; then
    fail "want one desktop entry, found ${#entries[@]}"
    exit 1
fi
entry=${entries[0]}
id=$(basename "$entry" .desktop)
value() { sed -n "s/^$1=//p" "$entry"; }

[ "$(value Name)" = Korvani ] || fail "desktop entry: Name is '$(value Name)'"
[ "$(value Icon)" = "$id" ] || fail "desktop entry: Icon is '$(value Icon)', want '$id'"
program=$(value Exec)
program=${program%% *}
[ "$program" = korvani ] || fail "desktop entry: Exec runs '$program', want korvani"
if [ -e "$stage/usr/bin/korvani" ] && [ ! -x "$stage/usr/bin/$program" ]; then
    fail "desktop entry: Exec names '$program', which is not installed in /usr/bin"
fi

for icon in "$share"/icons/hicolor/*/apps/*; do
    [ "$(basename "$icon")" = "$id.png" ] || fail "icon ${icon#"$stage"/} is not named $id.png"
done

metainfo=$share/metainfo/$id.metainfo.xml
if [ ! -f "$metainfo" ]; then
    fail "no metainfo named after the desktop entry: ${metainfo#"$stage"/}"
else
    grep -q "<id>$id</id>" "$metainfo" || fail "metainfo: id is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "metainfo: does not launch $id.desktop"
    grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo: no release $version"
    # Software centres show the summary where menus show the Comment: one German sentence for both.
    summary=$(sed -n 's|^ *<summary xml:lang="de">\(.*\)</summary>$|\1|p' "$metainfo")
    if [ -z "$summary" ] || [ "$(value Comment)" != "$summary" ]; then
        fail "desktop entry: Comment '$(value Comment)' is not the metainfo's German summary '$summary'"
    fi
fi
exit $status
