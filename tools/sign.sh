#!/usr/bin/env bash
# Signs Windows executables in place (Authenticode, SHA-256) with osslsigncode, so that Windows
# names their publisher instead of „Unbekannter Herausgeber“ and SmartScreen can know them.
#
#   tools/sign.sh FILE...
#
# KORVANI_SIGN_PFX names the PKCS#12 file with the code-signing certificate and its key,
# KORVANI_SIGN_PASSWORD is its password (empty when it has none). With KORVANI_SIGN_TIMESTAMP, a
# timestamp server's URL, each signature is timestamped, so that it stays valid after the
# certificate expires. The password never reaches a command line. Exits with 64 when no
# certificate is named, with osslsigncode's code when a signature fails; a file it could not sign
# stays as it was.
set -euo pipefail

if [ $# -eq 0 ] || [ -z "${KORVANI_SIGN_PFX:-}" ]; then
    echo "usage: KORVANI_SIGN_PFX=CERT.pfx [KORVANI_SIGN_PASSWORD=...] $0 FILE..." >&2
    exit 64
fi
timestamp=()
if [ -n "${KORVANI_SIGN_TIMESTAMP:-}" ]; then
    timestamp=(-ts "$KORVANI_SIGN_TIMESTAMP")
fi
for file in "$@"; do
    signed="$file.signing"
    rm -f "$signed"
    osslsigncode sign -pkcs12 "$KORVANI_SIGN_PFX" \
        -readpass <(printf '%s' "${KORVANI_SIGN_PASSWORD:-}") \
        -h sha256 -n Korvani "${timestamp[@]}" -in "$file" -out "$signed" >/dev/null
    mv -f "$signed" "$file"
done
