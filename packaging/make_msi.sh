#!/usr/bin/env bash
# Builds the Windows installer from the Windows build:
#   make_msi.sh <msi.conf> <output.msi> [version [build number]]
# msi.conf is written by packaging/windows_installer.cmake. A version and
# build number given here replace the build's (the installer check builds
# older, newer and rebuilt packages from the same files); the installer's
# version and the listed one follow from them by cmake/ProductVersion.cmake.
# Signing: when QUENLITH_SIGN_PKCS12 (the environment's, else the build's
# cache value) names a PKCS#12 file, the program, the loader, the custom
# action and the package are signed with osslsigncode, which reads the
# password from the file named by QUENLITH_SIGN_PASSWORD_FILE. With
# QUENLITH_SIGN_TIMESTAMP_URL (likewise) each signature gets an RFC 3161 time
# stamp from that service.
set -euo pipefail
# shellcheck disable=SC1090
. "$1"
out=$(realpath -m "$2")
if [ $# -ge 3 ]; then version=$3; build_number=${4:-0}; fi
read -r display_version msi_version < <("$cmake" -DVERSION="$version" -DBUILD_NUMBER="$build_number" \
  -P "$product_version_script") && [ -n "$msi_version" ] || { echo "make_msi.sh: no version for $version build $build_number" >&2; exit 1; }
pkcs12=${QUENLITH_SIGN_PKCS12:-$sign_pkcs12}
password_file=${QUENLITH_SIGN_PASSWORD_FILE:-$sign_password_file}
timestamp_url=${QUENLITH_SIGN_TIMESTAMP_URL:-$sign_timestamp_url}

if [ -n "$pkcs12" ]; then
  command -v osslsigncode >/dev/null || { echo "make_msi.sh: signing needs osslsigncode" >&2; exit 1; }
  [ -f "$pkcs12" ] || { echo "make_msi.sh: no PKCS#12 file at $pkcs12" >&2; exit 1; }
  [ -n "$password_file" ] && [ -f "$password_file" ] \
    || { echo "make_msi.sh: QUENLITH_SIGN_PASSWORD_FILE must name the PKCS#12 file's password file" >&2; exit 1; }
fi
sign() {
  [ -n "$pkcs12" ] || return 0
  osslsigncode sign -pkcs12 "$pkcs12" -readpass "$password_file" -h sha256 \
    -n "$product_name" ${timestamp_url:+-ts "$timestamp_url"} -in "$1" -out "$1.signed" >/dev/null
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
  -D "ProductName=$product_name" -D "Manufacturer=$manufacturer" \
  -D "Version=$msi_version" -D "DisplayVersion=$display_version" \
  -D "Identifier=$identifier" -D "UpgradeCode=$upgrade_code" \
  -D "ProgramComponentGuid=$program_component" -D "ListingComponentGuid=$listing_component" \
  -D "ExeName=$program_name" -D "IconName=$icon_name" \
  -D "NoticeDll=runtime_notice.dll" -D "RuntimeNotice=$runtime_notice" \
  -D "IconBackground=$icon_background" \
  "$wxs")
# Two tables wixl cannot write as they must be, imported into the package in
# the installer's own text form of a table: tab-separated column names,
# column types, the table's name and key columns, then the rows.
import_table() {
  local name=$1; shift
  printf '%s\r\n' "$@" >"$stage/$name.idt"
  (cd "$stage" && "$msibuild" package.msi -i "$name.idt")
}
# Upgrades: installed products of this upgrade code from 0.0.0 up to and
# including this version are removed first (versions minimum and maximum
# inclusive, 256 + 512, and their feature states carried over, 1); a newer one
# is only detected (2), which a launch condition refuses. wixl leaves the
# maximum exclusive, which would let another build of the same version stay
# installed beside this one.
tab=$'\t'
import_table Upgrade \
  "UpgradeCode${tab}VersionMin${tab}VersionMax${tab}Language${tab}Attributes${tab}Remove${tab}ActionProperty" \
  "s38${tab}S20${tab}S20${tab}S255${tab}i4${tab}S255${tab}s72" \
  "Upgrade${tab}UpgradeCode${tab}VersionMin${tab}VersionMax${tab}Language${tab}Attributes" \
  "{$upgrade_code}${tab}0.0.0${tab}$msi_version${tab}${tab}769${tab}${tab}QUENLITH_REPLACED" \
  "{$upgrade_code}${tab}$msi_version${tab}${tab}${tab}2${tab}${tab}QUENLITH_NEWER_INSTALLED"
# The Start-menu shortcut carries the toast identity as its
# System.AppUserModel.ID property, which Windows Installer 5 sets from this
# table when it creates the shortcut (wixl authors no shortcut properties).
import_table MsiShortcutProperty \
  "MsiShortcutProperty${tab}Shortcut_${tab}PropertyKey${tab}PropVariantValue" \
  "s72${tab}s72${tab}s0${tab}s0" \
  "MsiShortcutProperty${tab}MsiShortcutProperty" \
  "StartMenuShortcutIdentity${tab}StartMenuShortcut${tab}System.AppUserModel.ID${tab}$identifier"
sign "$stage/package.msi"
mv "$stage/package.msi" "$out"
echo "wrote $out ($display_version, installer version $msi_version${pkcs12:+, signed}${timestamp_url:+ and time-stamped})"
