#!/usr/bin/env bash
# Checks that the signing step of the workflow works, with a throwaway self-signed certificate in
# place of the real one: tools/sign.sh signs a built korvani.exe so that osslsigncode verifies it
# against that certificate, while the unsigned program and a signed one changed afterwards fail
# the check; the setup's plugin is signed the same way; a setup built with SIGN_SCRIPT, as the
# build does with KORVANI_SIGN, is signed, and installed under Wine it puts a signed korvani.exe
# and a signed uninstaller in place.
#
#   tests/installer/check-signing.sh SHIPPED WORK
#
# SHIPPED is the korvani.exe the setup ships (build/mingw/installer/korvani.exe), WORK an empty
# folder to work in. WINEPREFIX must name a fresh prefix and DISPLAY an X server:
# tools/cross-test.sh (stage signing) prepares both.
set -euo pipefail

if [ $# -ne 2 ] || [ -z "${WINEPREFIX:-}" ]; then
    echo "usage: WINEPREFIX=... $0 SHIPPED WORK" >&2
    exit 64
fi
shipped=$(realpath "$1")
work=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tools/wine-env.sh
source "$source_dir/tools/wine-env.sh"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Whether osslsigncode finds a valid signature by the throwaway certificate on $1.
verified() {
    osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.out" 2>&1
}

echo "== a throwaway code-signing certificate"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Korvani Test Signing" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
export KORVANI_SIGN_PASSWORD="wegwerf $$"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/test.pfx" \
    -passout env:KORVANI_SIGN_PASSWORD
export KORVANI_SIGN_PFX="$work/test.pfx"

echo "== korvani.exe signed by tools/sign.sh"
cp "$shipped" "$work/korvani.exe"
"$source_dir/tools/sign.sh" "$work/korvani.exe" || fail "tools/sign.sh failed"
verified "$work/korvani.exe" || fail "the signed korvani.exe does not verify: $(cat "$work/verify.out")"
verified "$shipped" && fail "the unsigned korvani.exe verifies"
# One byte of the code changed after signing breaks the signature.
cp "$work/korvani.exe" "$work/changed.exe"
printf '\xCC' | dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc status=none
verified "$work/changed.exe" && fail "a signed korvani.exe changed afterwards still verifies"
# Without a certificate nothing is signed, and the step says so.
cp "$shipped" "$work/unsigned.exe"
status=0
KORVANI_SIGN_PFX='' "$source_dir/tools/sign.sh" "$work/unsigned.exe" 2>/dev/null || status=$?
[ "$status" -ne 0 ] || fail "tools/sign.sh without a certificate ended with 0"
cmp -s "$shipped" "$work/unsigned.exe" || fail "tools/sign.sh without a certificate changed the file"

echo "== the setup's plugin signed by tools/sign.sh"
# As the build signs it with KORVANI_SIGN, before the setup packs it.
plugin=$work/plugins/amd64-unicode/KorvaniSetup.dll
mkdir -p "$(dirname "$plugin")"
cp "$(dirname "$shipped")/plugins/amd64-unicode/KorvaniSetup.dll" "$plugin"
"$source_dir/tools/sign.sh" "$plugin" || fail "tools/sign.sh failed on the plugin"
verified "$plugin" || fail "the signed plugin does not verify: $(cat "$work/verify.out")"

echo "== a setup built with SIGN_SCRIPT"
setup="$work/korvani-setup.exe"
makensis -V2 -WX -INPUTCHARSET UTF8 "-DKORVANI_EXE=$work/korvani.exe" \
    "-DKORVANI_ICON=$source_dir/resources/korvani.ico" -DKORVANI_VERSION=1.0.0.2 \
    -DKORVANI_NAME=Korvani "-DKORVANI_AUTHORS=The Korvani authors" "-DOUTFILE=$setup" \
    "-DKORVANI_PLUGINS=$work/plugins" \
    "-DSIGN_SCRIPT=$source_dir/tools/sign.sh" "$source_dir/installer/korvani.nsi" >/dev/null ||
    fail "makensis with SIGN_SCRIPT failed"
verified "$setup" || fail "the setup does not verify: $(cat "$work/verify.out")"

echo "== what the signed setup installs"
status=0
timeout 60 "$KORVANI_WINE" "$setup" /S /CURRENTUSER || status=$?
[ "$status" -eq 0 ] || fail "the signed setup ended with $status"
folder=$(timeout 60 "$KORVANI_WINE" cmd /c echo '%LOCALAPPDATA%\Programs\Korvani' | tr -d '\r')
folder=$(timeout 60 "$KORVANI_WINE" winepath -u "$folder" | tr -d '\r')
for file in korvani.exe uninstall.exe; do
    if [ -f "$folder/$file" ]; then
        verified "$folder/$file" || fail "the installed $file does not verify: $(cat "$work/verify.out")"
    else
        fail "the signed setup installed no $file"
    fi
done

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) of the signing failed"
    exit 1
fi
echo "Signing works: korvani.exe, the setup and the uninstaller verify, unsigned and changed files do not"
