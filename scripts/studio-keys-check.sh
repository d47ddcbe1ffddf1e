#!/usr/bin/env bash
# The studio window of the real program under Xvfb with a tray host (trayer), driven
# with xdotool as a user would: a click on the header's brand opens the
# application menu (saved as a picture, English and Turkish); Ctrl+Alt+K flushes once,
# Ctrl+Alt+D pauses the shield and a second press turns it on again; Ctrl+H hides the
# studio but not the tray icon, and a second launch shows it again; Ctrl+W hides the
# studio while the shield keeps answering dig; Ctrl+Q quits with the clean shutdown
# line. First, the window's identity as task bars read it with xprop: the title once,
# an icon (_NET_WM_ICON) and a WM_CLASS whose class is the desktop entry's StartupWMClass.
# Fails naming the step that did not happen.
# Usage: scripts/studio-keys-check.sh [output folder for the menu pictures]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${ZEMB_BIN:-build/release/bin}
out=${1:-$(mktemp -d)}
mkdir -p "$out"
work=$(mktemp -d)
# Every helper ends with this script, however it ends (SIGKILL at a time-out too): the
# kernel kills it when its parent goes. dbus-run-session's bus daemon likewise.
ends_with_us=(setpriv --pdeathsig KILL)
printf '#!/bin/sh\nexec setpriv --pdeathsig KILL dbus-daemon "$@"\n' >"$work/dbus-daemon"
chmod +x "$work/dbus-daemon"
pids=()
cleanup() {
  # The program first, and its session's end awaited: dbus-run-session, ended itself,
  # leaves its bus daemon running for good (and its program, still writing its last
  # lines). The session ends, taking its bus with it, once its program has.
  if [ -n "${app:-}" ]; then kill -TERM "$app" 2>/dev/null || true; fi
  if [ -n "${session_pid:-}" ]; then wait "$session_pid" 2>/dev/null || true; fi
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

fail() {
  echo "$1" >&2
  [ -f "$work/app.log" ] && cat "$work/app.log" >&2
  exit 1
}

# Waits up to 30 s for a command to succeed.
wait_for() {
  for _ in $(seq 1 300); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Prints "id x y width height" of the first visible window of the program whose size
# satisfies the awk condition in $1 (on w and h).
find_window() {
  local condition=$1 id
  for id in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if awk -v w="$WIDTH" -v h="$HEIGHT" "BEGIN { exit !($condition) }"; then
      echo "$id $X $Y $WIDTH $HEIGHT"
      return 0
    fi
  done
  return 1
}

log_count() {
  cat "$XDG_DATA_HOME"/Zembrakor/ZembDNS/logs/*.log 2>/dev/null | grep -c -- "$1" || true
}

shield_is() {
  python3 -c 'import json, sys; sys.exit(0 if json.load(open(sys.argv[1]))["shieldEnabled"] == (sys.argv[2] == "on") else 1)' \
    "$XDG_DATA_HOME/Zembrakor/ZembDNS/config.json" "$1"
}

studio_key() {
  xdotool windowfocus --sync "$studio" 2>/dev/null || true
  xdotool key --clearmodifiers "$1"
}

home=$work/home
mkdir -p "$home/run" && chmod 700 "$home/run"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/run
export LANG=C.UTF-8 LC_ALL=C.UTF-8
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$bin/zembdns-cli" shield on >/dev/null
"$bin/zembdns-cli" rewrite add printer.lan 10.0.0.9 >/dev/null
python3 - "$XDG_DATA_HOME/Zembrakor/ZembDNS/config.json" "$port" <<'PY'
import json, sys
path, port = sys.argv[1], int(sys.argv[2])
config = json.load(open(path))
config.update(proxyPort=port, startInMenuBarOnly=False, autoSwitchWiFiProfiles=False)
json.dump(config, open(path, "w"))
PY

# -noreset: the server would start over each time its last client leaves, and the
# xdotool probes that wait for the first window come and go; one arriving meanwhile
# would be refused.
exec 3<> <(:)
"${ends_with_us[@]}" Xvfb -displayfd 3 -noreset -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 30 display <&3
exec 3<&-
export DISPLAY=:$display
# The programs draw on this display even when the caller runs everything offscreen.
unset QT_QPA_PLATFORM
"${ends_with_us[@]}" trayer --edge top --align right --widthtype request --height 28 --tint 0x1c2a33 --transparent true \
       --alpha 0 --SetDockType true >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for xdotool search --class trayer >/dev/null || fail "trayer did not start"

session_pid=""
start_program() {
  "${ends_with_us[@]}" dbus-run-session --dbus-daemon="$work/dbus-daemon" -- "${ends_with_us[@]}" \
    bash -c "echo \$DBUS_SESSION_BUS_ADDRESS > '$work/bus'; exec '$bin/zembdns-app'" >>"$work/app.log" 2>&1 &
  session_pid=$!
  pids+=($session_pid)
  wait_for pgrep -P "$session_pid" -x zembdns-app >/dev/null || fail "zembdns-app did not start"
  app=$(pgrep -P "$session_pid" -x zembdns-app)
  pids+=($app)
}
start_program
wait_for find_window "w >= 1100 && h >= 680" >/dev/null || fail "the studio window did not open"
read -r studio sx sy sw _ < <(find_window "w >= 1100 && h >= 680")

# What a task bar reads to show and group the window with its launcher.
entry=ZembDNS/App/resources/ruv.idazezodu.zembdns.desktop
wm_class=$(xprop -id "$studio" WM_CLASS)
startup_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[[ -n $startup_class ]] || fail "the desktop entry names no StartupWMClass"
[[ $wm_class == *", \"$startup_class\"" ]] ||
  fail "WM_CLASS ($wm_class) does not have the desktop entry's class $startup_class"
title=$(xprop -id "$studio" -notype _NET_WM_NAME)
[[ $title == '_NET_WM_NAME = "ZembDNS — by Zembrakor"' ]] || fail "the window title reads: $title"
# Read whole: a pipe into head would end xprop by SIGPIPE, which pipefail counts as a failure.
icon=$(xprop -id "$studio" -notype _NET_WM_ICON)
icon=${icon:0:300}
[[ $icon == *"Icon ("* ]] || fail "the window has no _NET_WM_ICON: $icon"
echo "identity: $wm_class; $title; $(grep -o 'Icon ([0-9]* x [0-9]*)' <<<"$icon" | head -1)"

# The application menu under the header's brand (mark and name, right of the window buttons).
menu_language() {
  local language=$1
  xdotool mousemove $((sx + 150)) $((sy + 26)) click 1
  wait_for find_window "w < 600 && h > 150 && h < 700" >/dev/null || fail "a click on the brand opened no menu"
  read -r _ mx my mw mh < <(find_window "w < 600 && h > 150 && h < 700")
  sleep 0.3  # the menu's first paint; the picture is for people, not the test
  local left=$((mx - 100 < 0 ? 0 : mx - 100)) top=$((my - 60 < 0 ? 0 : my - 60))
  "$bin/ZembDNSScreenGrab" "$out/studio-application-menu-$language.png" "$left" "$top" $((mw + 200)) $((mh + 80))
  xdotool key Escape
  wait_for bash -c "! xdotool search --onlyvisible --pid $app 2>/dev/null | while read -r id; do xdotool getwindowgeometry --shell \$id; done | grep -q 'WIDTH=$mw\$'" ||
    fail "Escape did not close the menu"
}
menu_language en

before=$(log_count "Flushed ZembDNS TTL cache")
studio_key ctrl+alt+k
wait_for bash -c "[ \$(cat '$XDG_DATA_HOME'/Zembrakor/ZembDNS/logs/*.log | grep -c 'Flushed ZembDNS TTL cache') -gt $before ]" ||
  fail "Ctrl+Alt+K did not flush"
sleep 0.5
[ "$(log_count "Flushed ZembDNS TTL cache")" -eq $((before + 1)) ] || fail "Ctrl+Alt+K flushed more than once"

studio_key ctrl+alt+d
wait_for shield_is off || fail "Ctrl+Alt+D did not pause the shield"
studio_key ctrl+alt+d
wait_for shield_is on || fail "a second Ctrl+Alt+D did not turn the shield on"

# Ctrl+H hides the studio and leaves the tray icon mapped at its size; a second launch
# shows the studio again.
wait_for find_window "w <= 200 && h <= 64" >/dev/null || fail "the tray icon did not appear"
read -r _ _ _ iw ih < <(find_window "w <= 200 && h <= 64")
studio_key ctrl+h
wait_for bash -c "! xdotool search --onlyvisible --pid $app 2>/dev/null | while read -r id; do xdotool getwindowgeometry --shell \$id; done | grep -q 'WIDTH=$sw\$'" ||
  fail "Ctrl+H did not hide the studio"
find_window "w == $iw && h == $ih" >/dev/null || fail "Ctrl+H took the tray icon away (${iw}x${ih} before)"
DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus") "$bin/zembdns-app" >>"$work/app.log" 2>&1 || fail "the launch after Ctrl+H failed"
wait_for find_window "w >= 1100 && h >= 680" >/dev/null || fail "a second launch after Ctrl+H did not show the studio"
read -r studio _ < <(find_window "w >= 1100 && h >= 680")
find_window "w == $iw && h == $ih" >/dev/null || fail "the tray icon went with the second launch"

studio_key ctrl+w
wait_for bash -c "! xdotool search --onlyvisible --pid $app 2>/dev/null | while read -r id; do xdotool getwindowgeometry --shell \$id; done | grep -q 'WIDTH=$sw\$'" ||
  fail "Ctrl+W did not close the studio"
answer=$(dig @127.0.0.1 -p "$port" printer.lan +short +time=5 +tries=2)
[ "$answer" = "10.0.0.9" ] || fail "with the studio closed the shield did not answer (got '$answer')"

# A second launch hands a reopen to the running program; then Ctrl+Q quits it.
DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus") "$bin/zembdns-app" >>"$work/app.log" 2>&1 || fail "the second launch failed"
wait_for find_window "w >= 1100 && h >= 680" >/dev/null || fail "the reopen did not show the studio"
read -r studio _ < <(find_window "w >= 1100 && h >= 680")
studio_key ctrl+q
wait_for bash -c "! kill -0 $app 2>/dev/null" || fail "Ctrl+Q did not quit"
[ "$(log_count "ZembDNS terminated cleanly")" -eq 1 ] || fail "the program did not log its clean shutdown"
# The menu in a Turkish session.
LANG=tr_TR.UTF-8 LC_ALL=tr_TR.UTF-8 start_program
wait_for find_window "w >= 1100 && h >= 680" >/dev/null || fail "the Turkish studio window did not open"
read -r studio sx sy sw _ < <(find_window "w >= 1100 && h >= 680")
menu_language tr
echo "menu opened by a click; Ctrl+Alt+K flushed once; Ctrl+Alt+D paused and resumed; Ctrl+H kept the tray icon; Ctrl+W hid the studio while dig got $answer; Ctrl+Q quit cleanly"
