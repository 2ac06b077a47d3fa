#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks the desktop integration;
# then builds the Debian package and checks its contents and dependencies.
#   check_install.sh <build folder> <identifier> <product name>
set -euo pipefail
build=$1 id=$2 name=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
root="$work/root/usr"

[ -x "$root/bin/quenlith" ] || fail "bin/quenlith missing or not executable"
# The web process module sits where the program looks: ../lib/quenlith/web-process.
guard="$root/lib/quenlith/web-process/quenlith-web-process.so"
[ -f "$guard" ] || fail "web process module $guard missing"
nm -D --defined-only "$guard" | grep -q ' webkit_web_extension_initialize_with_user_data$' \
  || fail "$guard does not export its entry point"

desktop="$root/share/applications/$id.desktop"
[ -f "$desktop" ] || fail "desktop entry $desktop missing"
for line in "Name=$name" "Exec=quenlith" "Icon=$id" "StartupWMClass=$id" "Type=Application"; do
  grep -qxF "$line" "$desktop" || fail "desktop entry lacks '$line'"
done
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
fi

metainfo="$root/share/metainfo/$id.metainfo.xml"
[ -f "$metainfo" ] || fail "metainfo $metainfo missing"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo launchable"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >"$work/as.log" 2>&1 || { cat "$work/as.log" >&2; fail "appstreamcli validate"; }
fi

# PNG header: width and height (big-endian), bit depth 8, colour type 6, no interlace.
png_header() { od -An -tu1 -j16 -N13 "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
for n in 16 24 32 48 64 128 256; do
  png="$root/share/icons/hicolor/${n}x${n}/apps/$id.png"
  [ -f "$png" ] || fail "theme icon $png missing"
  want="0 0 $((n >> 8)) $((n & 255)) 0 0 $((n >> 8)) $((n & 255)) 8 6 0 0 0"
  [ "$(png_header "$png")" = "$want" ] || fail "$png header $(png_header "$png") != $want"
done

unexpected=$(cd "$work/root" && find . -type f | sort | grep -v -e '^./usr/bin/quenlith$' \
  -e '^./usr/lib/quenlith/web-process/quenlith-web-process.so$' \
  -e "^./usr/share/applications/$id.desktop$" -e "^./usr/share/metainfo/$id.metainfo.xml$" \
  -e "^./usr/share/icons/hicolor/[0-9]*x[0-9]*/apps/$id.png$" \
  -e '^./usr/share/doc/quenlith-desktop/copyright$' -e '^./usr/share/doc/quenlith-desktop/changelog.gz$' \
  -e '^./usr/share/man/man1/quenlith.1.gz$' || true)
[ -z "$unexpected" ] || fail "unexpected installed files: $unexpected"

# The Debian package.
(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/pkg/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libgtk-3-0 'libwebkit2gtk-4.1-0' libc6 libstdc++6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/quenlith ./usr/lib/quenlith/web-process/quenlith-web-process.so \
         ./usr/share/doc/quenlith-desktop/copyright ./usr/share/man/man1/quenlith.1.gz \
         "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml" \
         "./usr/share/icons/hicolor/256x256/apps/$id.png"; do
  grep -q " $f\$" <<<"$listing" || fail "package lacks $f"
done
# Debian's own checks: no errors, no warnings.
if command -v lintian >/dev/null; then
  findings=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -E '^[EW]: ' || true)
  [ -z "$findings" ] || fail "lintian: $findings"
fi
echo "installed tree and $(basename "$deb") are complete; Depends: $depends"
