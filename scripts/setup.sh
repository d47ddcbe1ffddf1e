#!/usr/bin/env bash
# Installs every Debian package that the build, the programs and the tests need.
# Idempotent: packages already present are left alone. Pass --fuzz to add clang
# and its sanitizer runtime for the optional fuzz targets.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  # libraries
  libasio-dev libssl-dev libcurl4-openssl-dev libnghttp2-dev nlohmann-json3-dev
  libicu-dev libsystemd-dev libfmt-dev qt6-base-dev libgl-dev libxkbcommon-dev
  libx11-dev libxcb1-dev libsecret-1-dev libtesseract-dev libleptonica-dev tesseract-ocr-eng
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev dbus locales openssl python3 python3-dnspython
  unbound knot-dnsutils bind9-dnsutils dnsperf dnsdist python3-h2 hyperfine
  gnome-keyring libsecret-tools xvfb xdotool wireguard-tools libxml2-utils shellcheck
)
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
# unbound and dnsdist are test peers started on loopback by the tests, never system services.
if command -v systemctl >/dev/null 2>&1 && [[ -d /run/systemd/system ]]; then
  systemctl disable --now unbound dnsdist >/dev/null 2>&1 || true
fi
# Locales with a decimal comma, so tests can prove number text ignores the locale.
for loc in de_DE tr_TR; do
  if ! locale -a 2>/dev/null | grep -qix "${loc}.utf8"; then
    [[ $(id -u) -eq 0 ]] && localedef -i "$loc" -f UTF-8 "${loc}.UTF-8" || true
  fi
done
