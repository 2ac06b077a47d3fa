#!/usr/bin/env bash
# The Windows installer under Wine, in the prefix of the wine fixture:
#  1. versions: the rule from project version and build number to the
#     listed and the installer's version, with its refusals;
#  2. signing: a throwaway CA and code-signing certificate made here sign a
#     package; osslsigncode verifies it and every binary inside it against
#     that CA;
#  3. an older package (built from the same files) installs silently with no
#     WebView2 runtime registered: the notice with the download page is in
#     the log and the install completes;
#  4. the build's package upgrades it in place, with a runtime registered for
#     the user: no notice; maintenance runs of it check the runtime rule;
#  5. a higher build number of the same version upgrades it; a rebuild of
#     that build (another product code, the same version) replaces it; older
#     packages and machine-wide requests are refused with their messages;
#     after every step exactly one product of the upgrade code is registered;
#     an install by a service account (device-context deployment) is refused
#     by the package's launch conditions, run by Windows Installer's own
#     action with the installing account's properties;
#  6. files, Start-menu shortcut, toast identity and Add/Remove entry are
#     checked, and the installed program runs to its missing-runtime dialog;
#  7. uninstalling leaves nothing but the user's profile folder.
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
# product_version <version> <build number>: "<listed version> <installer version>".
product_version() { "$cmake" -DVERSION="$1" -DBUILD_NUMBER="$2" -P "$product_version_script" 2>/dev/null; }
read -r display_version msi_version < <(product_version "$version" "$build_number")
msi="$win/$product_name-$display_version-x64.msi"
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
property() { msiinfo export "$1" Property | tr -d '\r' | sed -n "s/^$2\t//p"; }
product_code() { property "$1" ProductCode; }
# msiexec_qn <log> <args...>: a silent run with a verbose log; prints the exit code.
# The package is given by its Unix path.
msiexec_qn() {
  local log=$1 action=$2 package=$3 code=0
  w msiexec "$action" "$(winpath "$package")" /qn /l*v "$(winpath "$log")" >/dev/null 2>&1 || code=$?
  echo "$code"
}
# The log's text, whether the installer wrote it in UTF-16 or in one byte a character.
log_text() { tr -d '\000\r' <"$1"; }
# log_has <log> <grep arguments...>: whether the log holds such a line. Not
# grep -q: it stops reading at the first match, tr dies of SIGPIPE, and with
# pipefail a match in a long log would read as none.
log_has() { log_text "$1" | grep "${@:2}" >/dev/null; }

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
# installer_entry <product code>: the installer's entry of the product, under
# HKCU or HKLM (Wine writes a per-user product's there), or nothing.
installer_entry() {
  local root
  for root in HKCU HKLM; do reg_has_key "$(msi_entry $root "$1")" && { msi_entry $root "$1"; return; }; done
  return 0
}
# A GUID in the installer's packed registry form: each group's hex digits
# reversed, the last two groups byte by byte.
packed() {
  local g=${1//[\{\}-]/} out="" i
  out=$(rev <<<"${g:0:8}")$(rev <<<"${g:8:4}")$(rev <<<"${g:12:4}")
  for i in 16 18 20 22 24 26 28 30; do out+=${g:i+1:1}${g:i:1}; done
  echo "${out^^}"
}
# Per user; per machine; and the list Wine keeps for both.
upgrade_codes_keys=("HKCU\\Software\\Microsoft\\Installer\\UpgradeCodes\\$(packed "$upgrade_code")"
                    "HKLM\\Software\\Classes\\Installer\\UpgradeCodes\\$(packed "$upgrade_code")"
                    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes\\$(packed "$upgrade_code")")
# The products registered for the upgrade code, per user and per machine, as
# the installer lists them (packed product codes), one a line.
registered_products() {
  local key
  for key in "${upgrade_codes_keys[@]}"; do
    { w reg query "$key" 2>/dev/null || true; } | tr -d '\r' | sed -n 's/^ *\([0-9A-F]\{32\}\) .*/\1/p'
  done | sort -u
}
# expect_one_product <product code> <step>: that product and no other is
# registered, in the upgrade code's list and as the installer's own entry.
expect_one_product() {
  local products root code
  products=$(registered_products)
  [ "$products" = "$(packed "$1")" ] \
    || fail "$2: registered products of the upgrade code: '${products//$'\n'/ }', expected $(packed "$1") ($1) alone"
  [ -n "$(installer_entry "$1")" ] || fail "$2: no installer entry for $1"
  local others=""
  for root in HKCU HKLM; do
    for code in $(w reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" 2>/dev/null \
                  | tr -d '\r' | grep -o '{[0-9A-F-]\{36\}}$' || true); do
      if [ "$code" != "$1" ] && [ "$(reg_value "$(msi_entry "$root" "$code")" DisplayName)" = "$product_name" ]; then
        others+=" $root:$code"
      fi
    done
  done
  [ -z "$others" ] || fail "$2: more than one product registered: another $product_name entry at$others"
}
local_appdata=$(unixpath "$(winvar LOCALAPPDATA)")
start_menu=$(unixpath "$(winvar APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")
install_dir="$local_appdata/Programs/$product_name"
profile="$local_appdata/$identifier"
[ -d "$local_appdata" ] && [ -d "$start_menu" ] || fail "no LocalAppData or Start menu folder in the prefix"
new_code=$(product_code "$msi")
# Every package this check installs, by product code, for the clean-up.
codes=("$new_code")

finished=""
tsa_pid=""
cleanup() {
  [ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null || true
  # Leaves the prefix as the other checks expect it: no product, no runtime registration.
  if [ -z "$finished" ]; then
    for code in "${codes[@]}"; do w msiexec /x "$code" /qn >/dev/null 2>&1 || true; done
  fi
  w reg delete "$user_runtime" /f >/dev/null 2>&1 || true
  w reg delete "$machine_runtime" /f >/dev/null 2>&1 || true
  rm -rf "$profile" "$work"
}
trap cleanup EXIT

# 1. The version rule: project version and build number | listed version and
# installer version, or "refused". The installer compares three fields, so
# the build number goes into the third, below the patch level.
while read -r v b expected <&3; do
  got=$(product_version "$v" "$b" || true)
  [ "${got:-refused}" = "$expected" ] || fail "version $v build $b: '${got:-refused}', expected '$expected'"
done 3<<'CASES'
1.0.0   0     1.0.0 1.0.0
1.0.0   7     1.0.0.7 1.0.7
1.0.0   999   1.0.0.999 1.0.999
1.0.0   010   1.0.0.10 1.0.10
1.0.1   0     1.0.1 1.0.1000
1.2.64  15    1.2.64.15 1.2.64015
1.0.0   1000  refused
1.0.0   -1    refused
1.0.65  0     refused
256.0.0 0     refused
1.0     0     refused
CASES
[ "$(property "$msi" ProductVersion)" = "$msi_version" ] || fail "the build's package has version $(property "$msi" ProductVersion), not $msi_version"
echo "versions: $version build $build_number is $display_version, installer version $msi_version; the rule's cases hold"

# 2. Signing with a throwaway CA, a code-signing certificate and a
# time-stamping service of its own.
(
  cd "$work"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Throwaway test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  # issue <name> <subject> <extended key usage>
  issue() {
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' "$3" >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile "$1.ext" \
      -out "$1.pem" 2>/dev/null
  }
  issue signer "Throwaway code signer" codeSigning
  issue tsa "Throwaway time stamps" critical,timeStamping
  openssl rand -hex 16 >password
  openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout file:password -out signer.p12
  printf '%s\n' "[tsa]" "default_tsa = throwaway" "[throwaway]" "serial = ./tsa.serial" "signer_cert = ./tsa.pem" \
    "signer_key = ./tsa.key" "certs = ./ca.pem" "signer_digest = sha256" "default_policy = 1.2.3.4.1" \
    "digests = sha256, sha384, sha512" "ess_cert_id_alg = sha256" >tsa.cnf
  echo 01 >tsa.serial
) || fail "the throwaway certificates could not be made"
/usr/bin/python3 "$here/timestamp_service.py" "$work" >"$work/tsa.port" 2>"$work/tsa.log" &
tsa_pid=$!
for _ in $(seq 1 100); do [ -s "$work/tsa.port" ] && break; sleep 0.1; done
[ -s "$work/tsa.port" ] || fail "the time-stamping service did not start: $(cat "$work/tsa.log")"
QUENLITH_SIGN_PKCS12="$work/signer.p12" QUENLITH_SIGN_PASSWORD_FILE="$work/password" \
  QUENLITH_SIGN_TIMESTAMP_URL="http://127.0.0.1:$(cat "$work/tsa.port")" \
  bash "$make_msi" "$conf" "$work/signed.msi" >/dev/null || fail "the signed package was not built"
kill "$tsa_pid"; wait "$tsa_pid" 2>/dev/null || true; tsa_pid=""
mkdir "$work/signed"
(cd "$work/signed" && msiextract ../signed.msi >/dev/null)
msiinfo extract "$work/signed.msi" Binary.RuntimeNoticeDll >"$work/signed/runtime_notice.dll"
program_name=$(basename "$program")
for f in "$work/signed.msi" "$(find "$work/signed" -name "$program_name")" "$(find "$work/signed" -name WebView2Loader.dll)" \
         "$work/signed/runtime_notice.dll"; do
  [ -s "$f" ] || fail "missing in the signed package: $f"
  osslsigncode verify -CAfile "$work/ca.pem" -TSA-CAfile "$work/ca.pem" -in "$f" >"$work/verify.out" 2>&1 \
    || fail "signature of $(basename "$f") not verified: $(cat "$work/verify.out")"
  grep -q "^Signature verification: ok" "$work/verify.out" || fail "no good signature on $(basename "$f")"
  grep -q "^Timestamp Server Signature verification: ok" "$work/verify.out" || fail "no good time stamp on $(basename "$f")"
done
echo "signing: package, $program_name, WebView2Loader.dll and the custom action signed and time-stamped," \
  "verified against the throwaway CA"

# 3. An older version, installed silently with no runtime registered.
old_msi="$work/old.msi"
bash "$make_msi" "$conf" "$old_msi" 0.0.1 >/dev/null
old_code=$(product_code "$old_msi")
codes+=("$old_code")
[ "$old_code" != "$new_code" ] || fail "both packages have the product code $new_code"
before_users=$(cd "$win/wineprefix/drive_c/users" && find . | sort)
register_runtime "$user_runtime" none
register_runtime "$machine_runtime" none
code=$(msiexec_qn "$work/old.log" /i "$old_msi")
[ "$code" = 0 ] || fail "the older package did not install silently (exit code $code): $(log_text "$work/old.log" | tail -20)"
log_has "$work/old.log" -xF "$runtime_notice" || fail "no runtime notice in the log of an install without a runtime"
grep -qF "https://" <<<"$runtime_notice" || fail "the notice has no download address: $runtime_notice"
expect_one_product "$old_code" "older package"
echo "older package 0.0.1: installed silently without a runtime; the log says: $runtime_notice"

# 4. The build's package over it, with a runtime registered for the user.
register_runtime "$user_runtime" 130.0.2849.80
code=$(msiexec_qn "$work/new.log" /i "$msi")
[ "$code" = 0 ] || fail "the upgrade failed (exit code $code)"
log_has "$work/new.log" -xF "$runtime_notice" && fail "runtime notice although a runtime is registered for the user"
expect_one_product "$new_code" "upgrade to $display_version"
echo "upgrade: $display_version replaced 0.0.1 silently, no notice with a runtime registered"

# The runtime check against more registrations, in maintenance runs of the
# installed package: per machine | per user | notice expected.
# (The cases come on descriptor 3: Wine would read standard input.)
while read -r machine user expected <&3; do
  register_runtime "$machine_runtime" "$machine"
  register_runtime "$user_runtime" "$user"
  code=$(msiexec_qn "$work/check.log" /i "$msi")
  [ "$code" = 0 ] || fail "maintenance run failed (exit code $code)"
  notice=no
  log_has "$work/check.log" -xF "$runtime_notice" && notice=yes
  [ "$notice" = "$expected" ] || fail "runtime per machine $machine, per user $user: notice $notice, expected $expected"
done 3<<'CASES'
0.0.0.0        none     yes
120.0.2210.91  0.0.0.0  no
CASES
expect_one_product "$new_code" "maintenance runs of the same package"
echo "runtime check: a version per machine or per user counts, none or 0.0.0.0 does not"
register_runtime "$machine_runtime" none

# 5. Later builds of the same version, then what is refused. Packages made
# here from the same files: the next build number, and a rebuild of it (a
# new product code, the same version).
next_build=$((build_number + 1))
read -r next_display next_msi_version < <(product_version "$version" "$next_build")
bash "$make_msi" "$conf" "$work/next.msi" "$version" "$next_build" >/dev/null
bash "$make_msi" "$conf" "$work/rebuild.msi" "$version" "$next_build" >/dev/null
next_code=$(product_code "$work/next.msi")
rebuild_code=$(product_code "$work/rebuild.msi")
codes+=("$next_code" "$rebuild_code")
[ "$(property "$work/rebuild.msi" ProductVersion)" = "$next_msi_version" ] && [ "$rebuild_code" != "$next_code" ] \
  || fail "the rebuild is not another product of version $next_msi_version"
# A refusal is a launch condition: Windows shows its message (and logs it);
# Wine's silent log has only the failed action, and the property the
# condition reads. The messages are the package's.
launch_conditions=$(msiinfo export "$msi" LaunchCondition | tr -d '\r' | sed -n '4,$p')
grep -qxF "NOT QUENLITH_NEWER_INSTALLED	A newer version of $product_name is already installed." <<<"$launch_conditions" \
  || fail "no refusal of a newer installed version in the package: $launch_conditions"
grep -qF "	$product_name is installed for one user at a time and cannot be installed for all users (ALLUSERS=[ALLUSERS])." \
  <<<"$launch_conditions" || fail "no refusal of a machine-wide request in the package: $launch_conditions"
# package | extra property | result | product registered afterwards | line the log must hold
while read -r package extra expected after evidence <&3; do
  [ "$extra" = - ] && extra=""
  step="$(basename "$package")${extra:+ $extra}"
  w msiexec /i "$(winpath "$package")" ${extra:+"$extra"} /qn /l*v "$(winpath "$work/step.log")" >/dev/null 2>&1 \
    && code=0 || code=$?
  if [ "$expected" = refused ]; then
    [ "$code" != 0 ] || fail "$step: installed, expected a refusal"
    line=${evidence//@/ }
    line=${line/CODE/${!after}}
    log_has "$work/step.log" "LaunchConditions\. Return value [^1]" && log_has "$work/step.log" -F "$line" \
      || fail "$step: refused ($code), but the log shows no failed launch condition with '$line'"
  else
    [ "$code" = 0 ] || fail "$step: exit code $code: $(log_text "$work/step.log" | grep -i -m3 'error\|fail' || true)"
  fi
  expect_one_product "${!after}" "$step"
  echo "$step: ${expected/#0/installed}; $(reg_value "$arp_key" DisplayVersion) is the one product registered"
done 3<<CASES
$work/next.msi     -           0        next_code     -
$work/rebuild.msi  -           0        rebuild_code  -
$msi               -           refused  rebuild_code  QUENLITH_NEWER_INSTALLED@=@CODE
$old_msi           -           refused  rebuild_code  QUENLITH_NEWER_INSTALLED@=@CODE
$work/rebuild.msi  ALLUSERS=1  refused  rebuild_code  ALLUSERS@=@1
$work/rebuild.msi  ALLUSERS=2  refused  rebuild_code  ALLUSERS@=@
CASES
reg_has_key "HKLM\\Software\\Classes\\Installer\\Products\\$(packed "$rebuild_code")" \
  && fail "the machine-wide request registered the product for the machine"
[ -d "$win/wineprefix/drive_c/Program Files/$product_name" ] && fail "the machine-wide request left files in Program Files"
echo "builds: $next_display upgraded, its rebuild replaced it; older packages and machine-wide requests refused"

# An install in the system context (Intune, Configuration Manager) without
# ALLUSERS: Windows Installer sets UserSID from the installing account, which
# no command line sets (Windows keeps the private property; Wine's msiexec
# takes a UserSID= argument as another property, USERSID, and sets UserSID to
# its one user's SID, as the installs above logged). So the package's
# LaunchConditions action runs on the package with each account's values:
# settings | allowed, or refused with the service-account message.
log_has "$work/new.log" -E "^Property\(S\): UserSID = S-1-5-21-" || fail "the installs do not log the user's SID as UserSID"
service_refusal="refused: $product_name is installed for one user at a time and cannot be installed for a service account"
while IFS='|' read -r settings expected <&3; do
  # shellcheck disable=SC2086
  got=$(w "$win/tests/windows/launch_conditions.exe" "$(winpath "$msi")" $settings 2>/dev/null | tr -d '\r')
  if [ "$expected" = allowed ]; then
    [ "$got" = allowed ] || fail "launch conditions with '$settings': $got"
  else
    [[ "$got" == "$service_refusal"* ]] || fail "launch conditions with '$settings': '$got', expected the service-account refusal"
  fi
done 3<<'CASES'
|allowed
UserSID=S-1-5-21-1004336348-1177238915-682003330-1001|allowed
UserSID=S-1-5-18|refused
UserSID=S-1-5-19|refused
UserSID=S-1-5-20|refused
UserSID= LocalAppDataFolder=C:\Windows\system32\config\systemprofile\AppData\Local\|refused
UserSID= LocalAppDataFolder=C:\Windows\ServiceProfiles\NetworkService\AppData\Local\|refused
UserSID=S-1-5-18 Installed=00:00:00|allowed
CASES
echo "service accounts: LocalSystem, LocalService and NetworkService installs refused (by UserSID, or by their profile" \
  "folder); a user's allowed; a product already there can still be removed"

# 6. What the install left.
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
# The shortcut's identity is set by Windows Installer 5 from this table
# (Wine's installer does not read it).
shortcut_identity=$(msiinfo export "$msi" MsiShortcutProperty | tr -d '\r' | sed -n '4,$p')
[ "$shortcut_identity" = "StartMenuShortcutIdentity	StartMenuShortcut	System.AppUserModel.ID	$identifier" ] \
  || fail "the shortcut's identity in the package: '$shortcut_identity'"
[ "$(reg_value "$aumid_key" DisplayName)" = "$product_name" ] || fail "toast identity: DisplayName is '$(reg_value "$aumid_key" DisplayName)'"
icon_uri=$(reg_value "$aumid_key" IconUri)
[ "$(unixpath "$icon_uri")" = "$install_dir/${program_name%.exe}.png" ] || fail "toast identity: IconUri is '$icon_uri'"
[ "$(reg_value "$aumid_key" IconBackgroundColor)" = "$icon_background" ] \
  || fail "toast identity: IconBackgroundColor is '$(reg_value "$aumid_key" IconBackgroundColor)'"
[ "$(reg_value "$aumid_key" CustomActivator)" = "" ] || fail "toast identity: a CustomActivator is registered"
[ "$(reg_value "$(installer_entry "$rebuild_code")" SystemComponent)" = 0x1 ] || fail "the installer's own entry is not hidden"
[ "$(reg_value "$arp_key" DisplayName)" = "$product_name" ] || fail "Add/Remove: DisplayName '$(reg_value "$arp_key" DisplayName)'"
[ "$(reg_value "$arp_key" DisplayVersion)" = "$next_display" ] || fail "Add/Remove: DisplayVersion '$(reg_value "$arp_key" DisplayVersion)'"
[ "$(reg_value "$arp_key" Publisher)" = "$manufacturer" ] || fail "Add/Remove: Publisher '$(reg_value "$arp_key" Publisher)'"
display_icon=$(reg_value "$arp_key" DisplayIcon)
[ "$(unixpath "${display_icon%,0}")" = "$install_dir/$program_name" ] || fail "Add/Remove: DisplayIcon '$display_icon'"
uninstall=$(reg_value "$arp_key" UninstallString)
[ "$uninstall" = "MsiExec.exe /X$rebuild_code" ] || fail "Add/Remove: UninstallString '$uninstall'"
echo "installed: files, shortcut to $target (identity $identifier in the package), toast identity ($icon_uri," \
  "background $icon_background), Add/Remove entry ($next_display, $manufacturer, $display_icon, $uninstall)"

w reg delete "$user_runtime" /f >/dev/null
out=$(expect_missing_runtime_exit "$win" "$install_dir/$program_name" "$work") || fail "installed program: $out"
echo "installed program: $out"

# 7. Uninstall, with something in the user's profile folder.
mkdir -p "$profile"
echo kept >"$profile/keep.txt"
code=$(msiexec_qn "$work/remove.log" /x "$work/rebuild.msi")
[ "$code" = 0 ] || fail "uninstall failed (exit code $code)"
[ "$(cat "$profile/keep.txt" 2>/dev/null)" = kept ] || fail "the profile folder was touched"
after_users=$(cd "$win/wineprefix/drive_c/users" && find . | sort)
left=$(comm -13 <(echo "$before_users") <(echo "$after_users") | grep -vxF -e "./${profile#"$win/wineprefix/drive_c/users/"}" \
       -e "./${profile#"$win/wineprefix/drive_c/users/"}/keep.txt" || true)
[ -z "$left" ] || fail "left after uninstall: $left"
[ -z "$(registered_products)" ] || fail "products still registered after uninstall: $(registered_products)"
for key in "$aumid_key" "$arp_key" "$(msi_entry HKCU "$rebuild_code")" "$(msi_entry HKLM "$rebuild_code")"; do
  reg_has_key "$key" && fail "registry key left after uninstall: $key"
done
echo "uninstalled: no product, file, shortcut or key left; the profile folder and its file stay"
finished=1
