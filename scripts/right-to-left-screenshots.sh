#!/usr/bin/env bash
# Retakes, in Arabic, Hebrew and Persian, the views whose texts are put together in code or
# whose buttons are drawn after a switch of the running studio's language, with zembdns-snap
# (a private session bus per run): the Shield tab (filled, and at the smallest window with
# every verdict and a long toast), the Settings tab at the smallest window, the Version &
# Logs sheet at its smallest size, the standing notice of a held configuration beside the
# custom DoH field's refusal at the smallest window, and a link's question asked after a
# switch in the header's language menu. The question is drawn on a private Xvfb, where buttons carry the icon
# theme's icons as on a desktop; the rest offscreen. The tray's tooltip in these languages
# comes from scripts/tray-screenshots.sh.
# Usage: scripts/right-to-left-screenshots.sh [output folder, default docs/screenshots]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${ZEMB_BIN:-build/release/bin}
out=$(realpath -m "${1:-docs/screenshots}")
mkdir -p "$out"
work=$(mktemp -d)
xvfb=""
cleanup() {
  if [[ -n $xvfb ]]; then
    kill -TERM "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

snap() { dbus-run-session -- "$bin/zembdns-snap" "$@" 2>"$work/snap.log" || { cat "$work/snap.log" >&2; exit 1; }; }

# A default config.json from zembdns-cli in a home of its own.
home=$work/home
mkdir -p "$home" "$work/plain"
HOME=$home XDG_DATA_HOME=$home/share XDG_CONFIG_HOME=$home/config "$bin/zembdns-cli" shield on >/dev/null
cp "$home/share/Zembrakor/ZembDNS/config.json" "$work/plain/config.json"

export QT_QPA_PLATFORM=offscreen
for code in ar he fa; do
  # The Shield tab's views of this language; of them the filled tab and the smallest window.
  mkdir -p "$work/shield-$code"
  snap language "$code" "$work/shield-$code"
  cp "$work/shield-$code/studio-shield-$code.png" "$work/shield-$code/studio-shield-verdicts-$code-1100.png" "$out/"
  snap tab settingsLogs "$code" "$work/plain" "$out/tab-settings-$code-1100.png" --minimum
  snap sheet "$code" "$out"
  snap notices "$code" "$out/studio-lock-notice-doh-refusal-$code-1100.png"
done

exec 3<> <(:)
Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 30 display <&3 || { echo "Xvfb gave no display" >&2; exit 1; }
exec 3<&-
export DISPLAY=:$display QT_QPA_PLATFORM=xcb
for code in ar he fa; do
  snap link "$code" "$out"
done
echo "screenshots in $out"
