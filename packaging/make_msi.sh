#!/usr/bin/env bash
# Builds the Windows installer from the Windows build:
#   make_msi.sh <msi.conf> <output.msi> [version]
# msi.conf is written by packaging/windows_installer.cmake. A version given
# here replaces the project's (the installer check builds an older package to
# upgrade from).
# Signing: when QUENLITH_SIGN_PKCS12 (the environment's, else the build's
# cache value) names a PKCS#12 file, the program, the loader, the custom
# action and the package are signed with osslsigncode, which reads the
# password from the file named by QUENLITH_SIGN_PASSWORD_FILE.
set -euo pipefail
# shellcheck disable=SC1090
. "$1"
out=$(realpath -m "$2")
version=${3:-$version}
pkcs12=${QUENLITH_SIGN_PKCS12:-$sign_pkcs12}
password_file=${QUENLITH_SIGN_PASSWORD_FILE:-$sign_password_file}

if [ -n "$pkcs12" ]; then
  command -v osslsigncode >/dev/null || { echo "make_msi.sh: signing needs osslsigncode" >&2; exit 1; }
  [ -f "$pkcs12" ] || { echo "make_msi.sh: no PKCS#12 file at $pkcs12" >&2; exit 1; }
  [ -n "$password_file" ] && [ -f "$password_file" ] \
    || { echo "make_msi.sh: QUENLITH_SIGN_PASSWORD_FILE must name the PKCS#12 file's password file" >&2; exit 1; }
fi
sign() {
  [ -n "$pkcs12" ] || return 0
  osslsigncode sign -pkcs12 "$pkcs12" -readpass "$password_file" -h sha256 \
    -n "$product_name" -in "$1" -out "$1.signed" >/dev/null
  mv "$1.signed" "$1"
}

mkdir -p "$(dirname "$out")"
stage=$(mktemp -d "$(dirname "$out")/.msi-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
program_name=$(basename "$program")
icon_name=${program_name%.exe}.png
cp "$program" "$stage/$program_name"
cp "$loader" "$stage/WebView2Loader.dll"
cp "$notice_dll" "$stage/runtime_notice.dll"
cp "$toast_icon" "$stage/$icon_name"
for f in "$program_name" WebView2Loader.dll runtime_notice.dll; do sign "$stage/$f"; done

# wixl finds the sources relative to its working folder.
(cd "$stage" && "$wixl" -a x64 -o package.msi \
  -D "ProductName=$product_name" -D "Manufacturer=$manufacturer" -D "Version=$version" \
  -D "Identifier=$identifier" -D "UpgradeCode=$upgrade_code" \
  -D "ProgramComponentGuid=$program_component" -D "ListingComponentGuid=$listing_component" \
  -D "ExeName=$program_name" -D "IconName=$icon_name" \
  -D "NoticeDll=runtime_notice.dll" -D "RuntimeNotice=$runtime_notice" \
  "$wxs")
sign "$stage/package.msi"
mv "$stage/package.msi" "$out"
echo "wrote $out${pkcs12:+ (signed)}"
