#!/usr/bin/env bash
# The Windows installer under Wine, in the prefix of the wine fixture:
#  1. signing: a throwaway CA and code-signing certificate made here sign a
#     package; osslsigncode verifies it and the program and loader inside it
#     against that CA;
#  2. an older package (built from the same files) installs silently with no
#     WebView2 runtime registered: the notice with the download page is in
#     the log and the install completes;
#  3. the build's package upgrades it in place (one product left, the new
#     version), with a runtime registered for the user: no notice; going back
#     to the older package is refused;
#  4. files, Start-menu shortcut, toast identity and Add/Remove entry are
#     checked, and the installed program runs to its missing-runtime dialog;
#  5. uninstalling leaves nothing but the user's profile folder.
#   check_installer.sh <windows build folder>
set -euo pipefail
win=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
make_msi="$here/../../packaging/make_msi.sh"
export DISPLAY=$(cat "$win/wine-run/display")
# shellcheck source=dialog.sh
. "$here/dialog.sh"
conf="$win/packaging/msi.conf"
# The build's constants: product_name, manufacturer, version, identifier, upgrade_code...
# shellcheck disable=SC1090
. "$conf"
if [ ! -f "$win/src/quenlith.exe" ]; then
  echo "quenlith.exe not built: no installer to check"
  exit 0
fi
msi="$win/$product_name-$version-x64.msi"
[ -f "$msi" ] || { echo "FAIL: $msi not built" >&2; exit 1; }
work=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; exit 1; }

w() { bash "$here/wine.sh" "$win" run "$@"; }
winvar() { w cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
winpath() { w winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unixpath() { realpath -m "$(w winepath -u "$1" 2>/dev/null | tr -d '\r')"; }
# reg_value <key> <name>: the value's data, or nothing when it is missing.
reg_value() { w reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 \{2,\}REG_[A-Z_]* \{2,\}//p"; }
reg_has_key() { w reg query "$1" >/dev/null 2>&1; }
product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
# msiexec_qn <log> <args...>: a silent run with a verbose log; prints the exit code.
# The package is given by its Unix path.
msiexec_qn() {
  local log=$1 action=$2 package=$3 code=0
  w msiexec "$action" "$(winpath "$package")" /qn /l*v "$(winpath "$log")" >/dev/null 2>&1 || code=$?
  echo "$code"
}
# The log's text, whether the installer wrote it in UTF-16 or in one byte a character.
log_text() { tr -d '\000\r' <"$1"; }

runtime_client='Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
user_runtime="HKCU\\Software\\$runtime_client"
machine_runtime="HKLM\\SOFTWARE\\WOW6432Node\\$runtime_client"
# register_runtime <key> <version or "none">
register_runtime() {
  w reg delete "$1" /f >/dev/null 2>&1 || true
  [ "$2" = none ] || w reg add "$1" /v pv /t REG_SZ /d "$2" /f >/dev/null
}
aumid_key="HKCU\\Software\\Classes\\AppUserModelId\\$identifier"
arp_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$identifier"
# The installer's own registration of a product (hidden from Add/Remove Programs).
msi_entry() { echo "$1\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$2"; }
local_appdata=$(unixpath "$(winvar LOCALAPPDATA)")
start_menu=$(unixpath "$(winvar APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")
install_dir="$local_appdata/Programs/$product_name"
profile="$local_appdata/$identifier"
[ -d "$local_appdata" ] && [ -d "$start_menu" ] || fail "no LocalAppData or Start menu folder in the prefix"
old_msi="$work/old.msi"
new_code=$(product_code "$msi")

finished=""
cleanup() {
  # Leaves the prefix as the other checks expect it: no product, no runtime registration.
  if [ -z "$finished" ]; then
    w msiexec /x "$new_code" /qn >/dev/null 2>&1 || true
    [ -z "${old_code:-}" ] || w msiexec /x "$old_code" /qn >/dev/null 2>&1 || true
  fi
  w reg delete "$user_runtime" /f >/dev/null 2>&1 || true
  w reg delete "$machine_runtime" /f >/dev/null 2>&1 || true
  rm -rf "$profile" "$work"
}
trap cleanup EXIT

# 1. Signing with a throwaway certificate.
(
  cd "$work"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Throwaway test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Throwaway code signer" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
  openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile signer.ext \
    -out signer.pem 2>/dev/null
  openssl rand -hex 16 >password
  openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout file:password -out signer.p12
) || fail "the throwaway certificate could not be made"
QUENLITH_SIGN_PKCS12="$work/signer.p12" QUENLITH_SIGN_PASSWORD_FILE="$work/password" \
  bash "$make_msi" "$conf" "$work/signed.msi" >/dev/null || fail "the signed package was not built"
mkdir "$work/signed"
(cd "$work/signed" && msiextract ../signed.msi >/dev/null)
program_name=$(basename "$program")
for f in "$work/signed.msi" "$(find "$work/signed" -name "$program_name")" "$(find "$work/signed" -name WebView2Loader.dll)"; do
  [ -f "$f" ] || fail "missing in the signed package: $f"
  osslsigncode verify -CAfile "$work/ca.pem" -in "$f" >"$work/verify.out" 2>&1 \
    || fail "signature of $(basename "$f") not verified: $(cat "$work/verify.out")"
  grep -q "Signature verification: ok" "$work/verify.out" || fail "no good signature on $(basename "$f")"
done
echo "signing: package, $program_name and WebView2Loader.dll verified against the throwaway CA"

# 2. An older version, installed silently with no runtime registered.
[ "$(printf '%s\n' 0.0.1 "$version" | sort -V | head -1)" = 0.0.1 ] && [ "$version" != 0.0.1 ] \
  || fail "version $version is not above 0.0.1, the older package's"
bash "$make_msi" "$conf" "$old_msi" 0.0.1 >/dev/null
old_code=$(product_code "$old_msi")
[ "$old_code" != "$new_code" ] || fail "both packages have the product code $new_code"
before_users=$(cd "$win/wineprefix/drive_c/users" && find . | sort)
register_runtime "$user_runtime" none
register_runtime "$machine_runtime" none
code=$(msiexec_qn "$work/old.log" /i "$old_msi")
[ "$code" = 0 ] || fail "the older package did not install silently (exit code $code): $(log_text "$work/old.log" | tail -20)"
log_text "$work/old.log" | grep -qxF "$runtime_notice" || fail "no runtime notice in the log of an install without a runtime"
grep -qF "https://" <<<"$runtime_notice" || fail "the notice has no download address: $runtime_notice"
echo "older package 0.0.1: installed silently without a runtime; the log says: $runtime_notice"

# 3. The build's package over it, with a runtime registered for the user.
register_runtime "$user_runtime" 130.0.2849.80
code=$(msiexec_qn "$work/new.log" /i "$msi")
[ "$code" = 0 ] || fail "the upgrade failed (exit code $code)"
log_text "$work/new.log" | grep -qxF "$runtime_notice" && fail "runtime notice although a runtime is registered for the user"
code=$(msiexec_qn "$work/downgrade.log" /i "$old_msi")
[ "$code" != 0 ] || fail "the older package installed over the newer one"
echo "upgrade: $version replaced 0.0.1 silently, no notice with a runtime registered; the downgrade was refused ($code)"

# The runtime check against more registrations, in maintenance runs of the
# installed package: per machine | per user | notice expected.
# (The cases come on descriptor 3: Wine would read standard input.)
while read -r machine user expected <&3; do
  register_runtime "$machine_runtime" "$machine"
  register_runtime "$user_runtime" "$user"
  # Wine under load once let a maintenance run's log miss the notice (seen in
  # CI beside the end-to-end suite, never on a quiet machine): a second run
  # decides, and the first one's miss is said.
  for attempt in 1 2; do
    code=$(msiexec_qn "$work/check.log" /i "$msi")
    [ "$code" = 0 ] || fail "maintenance run failed (exit code $code)"
    notice=no
    log_text "$work/check.log" | grep -qxF "$runtime_notice" && notice=yes
    [ "$notice" = "$expected" ] && break
    echo "runtime per machine $machine, per user $user: notice $notice in run $attempt, expected $expected;" \
      "registrations: machine '$(reg_value "$machine_runtime" pv)', user '$(reg_value "$user_runtime" pv)'"
    [ "$attempt" = 1 ] || fail "runtime per machine $machine, per user $user: notice $notice, expected $expected"
  done
done 3<<'CASES'
0.0.0.0        none     yes
120.0.2210.91  0.0.0.0  no
CASES
echo "runtime check: a version per machine or per user counts, none or 0.0.0.0 does not"
register_runtime "$machine_runtime" none

# 4. What the install left.
for f in "$program_name" WebView2Loader.dll "${program_name%.exe}.png"; do
  [ -f "$install_dir/$f" ] || fail "$install_dir/$f not installed"
done
cmp -s "$install_dir/$program_name" "$program" || fail "the installed program is not the build's"
cmp -s "$install_dir/WebView2Loader.dll" "$loader" || fail "the installed loader is not the build's"
lnk="$start_menu/$product_name.lnk"
[ -f "$lnk" ] || fail "no Start-menu shortcut $lnk"
# The shortcut's target, as its link information holds it.
target=$(python3 "$here/lnk_target.py" "$lnk") || fail "unreadable shortcut $lnk"
[ "$(unixpath "$target")" = "$install_dir/$program_name" ] || fail "the shortcut points to $target"
[ "$(reg_value "$aumid_key" DisplayName)" = "$product_name" ] || fail "toast identity: DisplayName is '$(reg_value "$aumid_key" DisplayName)'"
icon_uri=$(reg_value "$aumid_key" IconUri)
[ "$(unixpath "$icon_uri")" = "$install_dir/${program_name%.exe}.png" ] || fail "toast identity: IconUri is '$icon_uri'"
for root in HKCU HKLM; do
  reg_has_key "$(msi_entry $root "$old_code")" && fail "the older version is still registered under $root"
  if reg_has_key "$(msi_entry $root "$new_code")"; then
    [ "$(reg_value "$(msi_entry $root "$new_code")" SystemComponent)" = 0x1 ] \
      || fail "the installer's own entry under $root is not hidden"
  fi
done
[ "$(reg_value "$arp_key" DisplayName)" = "$product_name" ] || fail "Add/Remove: DisplayName '$(reg_value "$arp_key" DisplayName)'"
[ "$(reg_value "$arp_key" DisplayVersion)" = "$version" ] || fail "Add/Remove: DisplayVersion '$(reg_value "$arp_key" DisplayVersion)'"
[ "$(reg_value "$arp_key" Publisher)" = "$manufacturer" ] || fail "Add/Remove: Publisher '$(reg_value "$arp_key" Publisher)'"
display_icon=$(reg_value "$arp_key" DisplayIcon)
[ "$(unixpath "${display_icon%,0}")" = "$install_dir/$program_name" ] || fail "Add/Remove: DisplayIcon '$display_icon'"
uninstall=$(reg_value "$arp_key" UninstallString)
[ "$uninstall" = "MsiExec.exe /X$new_code" ] || fail "Add/Remove: UninstallString '$uninstall'"
echo "installed: files, shortcut to $target, toast identity ($icon_uri), Add/Remove entry ($version, $manufacturer, $display_icon, $uninstall)"

w reg delete "$user_runtime" /f >/dev/null
out=$(expect_missing_runtime_exit "$win" "$install_dir/$program_name" "$work") || fail "installed program: $out"
echo "installed program: $out"

# 5. Uninstall, with something in the user's profile folder.
mkdir -p "$profile"
echo kept >"$profile/keep.txt"
code=$(msiexec_qn "$work/remove.log" /x "$msi")
[ "$code" = 0 ] || fail "uninstall failed (exit code $code)"
[ "$(cat "$profile/keep.txt" 2>/dev/null)" = kept ] || fail "the profile folder was touched"
after_users=$(cd "$win/wineprefix/drive_c/users" && find . | sort)
left=$(comm -13 <(echo "$before_users") <(echo "$after_users") | grep -vxF -e "./${profile#"$win/wineprefix/drive_c/users/"}" \
       -e "./${profile#"$win/wineprefix/drive_c/users/"}/keep.txt" || true)
[ -z "$left" ] || fail "left after uninstall: $left"
for key in "$aumid_key" "$arp_key" "$(msi_entry HKCU "$new_code")" "$(msi_entry HKLM "$new_code")"; do
  reg_has_key "$key" && fail "registry key left after uninstall: $key"
done
echo "uninstalled: no file, shortcut or key left; the profile folder and its file stay"
finished=1
