#!/usr/bin/env bash
# Installs the Debian packages needed to build and run the programs; with --tests also
# what the tests and benchmarks need, and the locales they use.
#   scripts/setup.sh [--tests] [--fuzz] [--list]
# --fuzz adds clang and its sanitizer runtime for the optional fuzz targets. --list prints
# the packages the call would see to, one a line, and installs nothing.
# Idempotent: packages already present are left alone.
# Runs as root or as a user with sudo: every step that needs root goes through
# sudo with what it needs passed explicitly, since sudo resets the environment.
# It never starts, stops, enables, disables or reconfigures a system service: the
# tests start their own unbound and dnsdist on loopback ports of their own.
set -euo pipefail

# Building and running zembdns-app, zembdns-cli and the kit's review programs.
run_packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates ccache
  # the compiler, sanitizer runtime and linker (scripts/build.sh)
  clang-14 libclang-rt-14-dev lld
  # libraries
  libasio-dev libssl-dev libnghttp2-dev libcurl4-openssl-dev nlohmann-json3-dev
  libicu-dev libsystemd-dev qt6-base-dev libglib2.0-dev libgl-dev libxkbcommon-dev
  libx11-dev libxcb1-dev libsecret-1-dev libtesseract-dev libleptonica-dev libqrencode-dev
  # scripts/run.sh reads the port with python3 and suggests dig to try the shield
  python3 bind9-dnsutils
  # Turkish letters (İ ı ş ğ) in the windows' text and its monospaced figures
  fonts-dejavu-core fonts-noto-mono
  # The other scripts of the 37 languages, each language's name in its own script:
  # DejaVu already draws Latin, Greek, Cyrillic, Arabic and Hebrew; these are the
  # smallest packages that add Devanagari, Thai and Chinese, Japanese and Korean.
  fonts-gargi fonts-tlwg-loma-otf fonts-wqy-microhei
)

# --tests: test frameworks, the peers the tests start or drive, and benchmark tools.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine
  # a private session bus for the suite; locales with a decimal comma
  dbus locales
  # DNS peers and clients
  unbound dnsdist dnsperf knot-dnsutils python3-dnspython python3-h2
  # certificates for the loopback TLS peers
  openssl
  # a display, a tray host and input for the window tests
  xvfb xdotool x11-utils trayer
  # the keyring behind the secret store
  gnome-keyring libsecret-tools
  # checks of generated files and scripts: WireGuard tools, XML, desktop entries, shell
  wireguard-tools libxml2-utils desktop-file-utils shellcheck
  # the QR code read back; text recognition's English data
  zbar-tools tesseract-ocr-eng
  # review screenshots (the feedback receipt's camera)
  fonts-noto-color-emoji
  # the sign-in result pages rendered headless for their screenshots
  chromium
)

tests=0
list=0
packages=("${run_packages[@]}")
for argument in "$@"; do
  case "$argument" in
    --tests) tests=1; packages+=("${test_packages[@]}") ;;
    --fuzz) packages+=(clang) ;;
    --list) list=1 ;;
    *) echo "usage: scripts/setup.sh [--tests] [--fuzz] [--list]" >&2; exit 2 ;;
  esac
done
if ((list)); then
  printf '%s\n' "${packages[@]}"
  exit 0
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
if ((tests)); then
  for loc in de_DE tr_TR; do
    if ! locale -a 2>/dev/null | grep -qix "${loc}.utf8"; then
      "${as_root[@]}" localedef -i "$loc" -f UTF-8 "${loc}.UTF-8" ||
        echo "setup: could not generate ${loc}.UTF-8; the decimal-comma locale tests will fail" >&2
    fi
  done
fi
