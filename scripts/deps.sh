#!/usr/bin/env bash
# Installs the Debian 12 packages a purpose needs, only when some are missing.
#   scripts/deps.sh run    build and run the program
#   scripts/deps.sh test   also unit tests, end-to-end tests, benchmarks, fuzzing, Windows checks
set -euo pipefail
purpose=${1:-run}

build=(cmake ninja-build g++ pkg-config
       libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev libxml2-dev
       nlohmann-json3-dev libicu-dev libpcre2-dev libpng-dev zlib1g-dev libsqlite3-dev
       gstreamer1.0-plugins-good gstreamer1.0-libav
       python3 openssl iproute2 util-linux libglib2.0-bin)
test=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
      libsoup-3.0-dev xvfb openbox xdotool x11-utils x11-apps wmctrl dbus dbus-x11 curl
      python3-pytest python3-pytest-timeout python3-dbus python3-gi gir1.2-glib-2.0 procps
      xdg-utils desktop-file-utils appstream lintian
      g++-mingw-w64-x86-64-posix wine wine64 python3-pefile icoutils nodejs
      wixl msitools osslsigncode)

packages=("${build[@]}")
[ "$purpose" = test ] && packages+=("${test[@]}")
[ -f "$(dirname "$0")/deps-extra.txt" ] && [ "$purpose" = test ] && mapfile -t -O "${#packages[@]}" packages < <(grep -v '^#' "$(dirname "$0")/deps-extra.txt")

# The Windows cross-build compiles PCRE2 from Debian's source package, which
# needs a deb-src entry: the machine's own binary sources, as source sources.
if [ "$purpose" = test ] && ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  shopt -s nullglob
  stanzas=(/etc/apt/sources.list.d/*.sources)
  if [ ${#stanzas[@]} -gt 0 ]; then
    for f in "${stanzas[@]}"; do sed -E 's/^Types:.*/Types: deb-src/' "$f"; echo; done \
      | $sudo tee /etc/apt/sources.list.d/quenlith-deb-src.sources >/dev/null
  fi
  lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  grep -hE '^deb ' "${lists[@]}" 2>/dev/null | sed 's/^deb /deb-src /' \
    | $sudo tee /etc/apt/sources.list.d/quenlith-deb-src.list >/dev/null || true
  shopt -u nullglob
  $sudo apt-get update -q
fi

missing=()
for p in "${packages[@]}"; do
  [ -n "$p" ] || continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
