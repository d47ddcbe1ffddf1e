#!/usr/bin/env bash
# Installs every Debian package that the build, the programs and the tests need.
# Idempotent: packages already present are left alone. Pass --fuzz to add clang
# and its sanitizer runtime for the optional fuzz targets.
# Runs as root or as a user with sudo: every step that needs root goes through
# sudo with what it needs passed explicitly, since sudo resets the environment.
# It never starts, stops, enables, disables or reconfigures a system service: the
# tests start their own unbound and dnsdist on loopback ports of their own.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates ccache
  # the compiler, sanitizer runtime and linker of both test builds (scripts/build.sh)
  clang-14 libclang-rt-14-dev lld
  # libraries
  libasio-dev libssl-dev libnghttp2-dev libcurl4-openssl-dev nlohmann-json3-dev
  libicu-dev libsystemd-dev qt6-base-dev libglib2.0-dev libgl-dev libxkbcommon-dev
  libx11-dev libxcb1-dev libsecret-1-dev libtesseract-dev libleptonica-dev tesseract-ocr-eng
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev dbus locales openssl python3 python3-dnspython
  unbound knot-dnsutils bind9-dnsutils dnsperf dnsdist python3-h2 hyperfine
  gnome-keyring libsecret-tools xvfb xdotool x11-utils trayer wireguard-tools libxml2-utils shellcheck
  desktop-file-utils
  libqrencode-dev zbar-tools
  # review screenshots (the feedback receipt's camera)
  fonts-noto-color-emoji
  # Turkish letters (İ ı ş ğ) in offscreen renders and tab screenshots
  fonts-dejavu-core fonts-noto-mono
  # The other scripts of the 37 languages, each language's name in its own script:
  # DejaVu already draws Latin, Greek, Cyrillic, Arabic and Hebrew; these are the
  # smallest packages that add Devanagari, Thai and Chinese, Japanese and Korean.
  fonts-gargi fonts-tlwg-loma-otf fonts-wqy-microhei
  # the sign-in result pages rendered headless for their screenshots
  chromium
)
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
# Locales with a decimal comma, so tests can prove number text ignores the locale.
for loc in de_DE tr_TR; do
  if ! locale -a 2>/dev/null | grep -qix "${loc}.utf8"; then
    "${as_root[@]}" localedef -i "$loc" -f UTF-8 "${loc}.UTF-8" ||
      echo "setup: could not generate ${loc}.UTF-8; the decimal-comma locale tests will fail" >&2
  fi
done
