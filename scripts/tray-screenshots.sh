#!/usr/bin/env bash
# The tray item on a real tray host: under Xvfb with trayer (an XEmbed tray, 22 px
# icons), starts zembdns-app in English and in Turkish, finds its icon, clicks it with
# xdotool (the popover opens), clicks again (it closes) and saves the tray and the open
# popover as PNG; a right click pauses the shield. The icon is saved in its three states
# (active, paused, and with the listener's port taken by another program), the popover
# also with the port taken; with the port taken, `zembdns-cli status` must say nothing
# answers there, and once the other program lets it go the application must take it by
# itself. Fails when the icon never appears, a click does not do what it should, or the
# held port is not reported and retaken.
# In Arabic, Hebrew and Persian it saves the tooltip the tray shows under the pointer, and
# fails when none appears.
# Usage: scripts/tray-screenshots.sh [output folder, default docs/screenshots] [languages]
# The languages (en tr listener-off ar he fa, all by default) each run on a desktop of their
# own, so that ctest can give each a run of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${ZEMB_BIN:-build/release/bin}
out=${1:-docs/screenshots}
languages=${2:-en tr listener-off ar he fa}
for language in $languages; do
  case $language in
    en | tr | listener-off | ar | he | fa) ;;
    *) echo "no such run: $language" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
work=$(mktemp -d)
# Every helper ends with this script, however it ends (SIGKILL at a time-out too): the
# kernel kills it when its parent goes. dbus-run-session's bus daemon likewise.
ends_with_us=(setpriv --pdeathsig KILL)
printf '#!/bin/sh\nexec setpriv --pdeathsig KILL dbus-daemon "$@"\n' >"$work/dbus-daemon"
chmod +x "$work/dbus-daemon"
pids=()
cleanup() {
  local status=$?
  if ((status != 0)); then
    # What the programs said, so that a failure names its cause.
    for log in "$work"/*.log; do
      [[ -s "$log" ]] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; } >&2
    done
  fi
  stop_programs
  rm -rf "$work"
}
trap cleanup EXIT

# The program first, and its end awaited: dbus-run-session, ended itself, leaves its child
# running, and a program still writing its log would outlive the folder's removal. The
# session ends once its program has.
app=""
session=""
stop_programs() {
  if [[ -n $app ]]; then
    kill -TERM "$app" 2>/dev/null || true
    wait "$session" 2>/dev/null || true
    app=""
  fi
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}

# Waits for a command to succeed, up to 2 minutes: a bound for a program that never gets
# there, ample for a sanitizer build on a loaded machine. Says which one did not.
wait_for() {
  local deadline=$((SECONDS + 120))
  while ((SECONDS < deadline)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for: $*" >&2
  return 1
}

# Prints "id x y width height" of the first visible window of the program whose size
# satisfies the test in $1 (an awk condition on w and h).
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

# A window of the program that satisfies $1 (see find_window), saved as $3 with the tray
# above it and $4 pixels around it, once it has drawn; fails saying $2 when none comes. Its
# place is left in win_x, win_y, win_w and win_h.
grab_window() {
  wait_for find_window "$1" >/dev/null || { echo "$2" >&2; exit 1; }
  read -r _ win_x win_y win_w win_h < <(find_window "$1")
  sleep 0.3  # the window's first paint; the grab is for people, not a test
  local left=$((win_x - $4 < 0 ? 0 : win_x - $4))
  "$bin/ZembDNSScreenGrab" "$3" "$left" 0 $((screen_width - left)) $((win_y + win_h + $4))
}

free_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

shield_is() {
  python3 -c 'import json, sys; sys.exit(0 if json.load(open(sys.argv[1]))["shieldEnabled"] == (sys.argv[2] == "on") else 1)' \
    "$XDG_DATA_HOME/Zembrakor/ZembDNS/config.json" "$1"
}

# The icon as the tray shows it, at the tray's own size.
grab_icon() {
  sleep 0.3  # the icon's repaint; the grab is for people, not a test
  "$bin/ZembDNSScreenGrab" "$out/zembdns-tray-icon-$1.png" "$ix" "$iy" "$iw" "$ih"
}

# The third run: another program holds the port on both transports.
hold_port() {
  "${ends_with_us[@]}" python3 - "$free_port" <<'PY' &
import socket, sys, time
port = int(sys.argv[1])
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); udp.bind(("127.0.0.1", port))
tcp = socket.socket(); tcp.bind(("127.0.0.1", port)); tcp.listen(1)
time.sleep(600)
PY
  holder=$!
  pids+=("$holder")
  wait_for bash -c "ss -ulnH 'sport = :$free_port' | grep -q 127.0.0.1" || { echo "could not hold the port" >&2; exit 1; }
}

# Both a UDP and a TCP socket listen on the port.
listening_on_port() {
  ss -ulnH "sport = :$free_port" | grep -q 127.0.0.1 && ss -tlnH "sport = :$free_port" | grep -q 127.0.0.1
}

for language in $languages; do
  home=$work/$language
  mkdir -p "$home/run" && chmod 700 "$home/run"
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/run
  case $language in
    tr) export LANG=tr_TR.UTF-8 LC_ALL=tr_TR.UTF-8 ;;
    *) export LANG=C.UTF-8 LC_ALL=C.UTF-8 ;;
  esac
  # The right-to-left languages, for the tooltip as the tray host draws it: a screen wide
  # enough for its one line.
  tooltip_only=false
  screen_width=900
  unset LANGUAGE
  case $language in
    ar | he | fa) export LANGUAGE=$language; tooltip_only=true; screen_width=1600 ;;
  esac
  # A configuration on a free port that starts in the tray only.
  "$bin/zembdns-cli" shield on >/dev/null
  python3 - "$XDG_DATA_HOME/Zembrakor/ZembDNS/config.json" "$free_port" <<'PY'
import json, sys
path, port = sys.argv[1], int(sys.argv[2])
config = json.load(open(path))
config.update(proxyPort=port, startInMenuBarOnly=True, autoSwitchWiFiProfiles=False)
json.dump(config, open(path, "w"))
PY

  # -noreset: the server would start over each time its last client leaves, and the
  # xdotool probes that wait for the first window come and go; one arriving meanwhile
  # would be refused.
  exec 3<> <(:)
  "${ends_with_us[@]}" Xvfb -displayfd 3 -noreset -screen 0 ${screen_width}x560x24 -nolisten tcp >"$work/xvfb-$language.log" 2>&1 &
  pids+=($!)
  read -r -t 120 display <&3 || { echo "Xvfb gave no display" >&2; exit 1; }
  exec 3<&-
  export DISPLAY=:$display
  # The programs draw on this display even when the caller runs everything offscreen.
  unset QT_QPA_PLATFORM
  "${ends_with_us[@]}" trayer --edge top --align right --widthtype request --height 22 --tint 0x1c2a33 --transparent true \
         --alpha 0 --SetDockType true >"$work/trayer-$language.log" 2>&1 &
  pids+=($!)
  wait_for xdotool search --class trayer >/dev/null
  [[ $language == listener-off ]] && hold_port
  "${ends_with_us[@]}" dbus-run-session --dbus-daemon="$work/dbus-daemon" -- "${ends_with_us[@]}" "$bin/zembdns-app" \
    >"$work/app-$language.log" 2>&1 &
  session=$!
  pids+=("$session")
  wait_for pgrep -P "$session" -x zembdns-app >/dev/null
  app=$(pgrep -P "$session" -x zembdns-app)

  # The icon: a small window of the program inside the tray.
  if ! wait_for find_window "w <= 200 && h <= 64" >/dev/null; then
    echo "the tray icon did not appear" >&2
    cat "$work/app-$language.log" >&2
    exit 1
  fi
  read -r _ ix iy iw ih < <(find_window "w <= 200 && h <= 64")
  if $tooltip_only; then
    # The pointer rests on the icon: the tray shows the item's tooltip, a window of its own.
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2))
    grab_window "w > 200 && h < 200" "no tooltip appeared over the icon" "$out/zembdns-tray-tooltip-$language.png" 16
    echo "$language: the tooltip at $win_x,$win_y (${win_w}x${win_h})"
    stop_programs
    continue
  fi
  if [[ $language == listener-off ]]; then
    grab_icon listener-off
    # The popover with the listener off: its shield tile takes the state's colour.
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
    grab_window "w == 342 && h == 420" "a click on the icon did not open the popover" \
      "$out/zembdns-popover-listener-off.png" 20
    echo "listener-off: icon at $ix,$iy (${iw}x${ih}), popover at $win_x,$win_y"
    status=$("$bin/zembdns-cli" status)
    if [[ $status != *"Port :$free_port NOT ANSWERING"* ]]; then
      echo "zembdns-cli status did not say that nothing answers on the held port: $status" >&2
      exit 1
    fi
    # The other program lets the port go: the application takes it by itself, no Retry.
    # (Its probe is not asked again: the default upstream is not on this machine.)
    kill -TERM "$holder"
    wait "$holder" 2>/dev/null || true
    wait_for bash -c "! kill -0 $holder 2>/dev/null"
    if ! wait_for listening_on_port; then
      echo "the application did not take the freed port by itself" >&2
      exit 1
    fi
    echo "listener-off: status said the port is not answering; the freed port was taken again"
    stop_programs
    continue
  fi
  [[ $language == en ]] && grab_icon active
  "$bin/ZembDNSScreenGrab" "$out/zembdns-tray-icon-$language.png" $((ix + iw - 160)) 0 $((screen_width - ix - iw + 160)) 40

  xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
  grab_window "w == 342 && h == 420" "a click on the icon did not open the popover" "$out/zembdns-popover-$language.png" 20

  xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
  if ! wait_for bash -c "! xdotool search --onlyvisible --pid $app 2>/dev/null | while read -r id; do xdotool getwindowgeometry --shell \$id; done | grep -q 'WIDTH=342'"; then
    echo "a second click did not close the popover" >&2
    exit 1
  fi
  if [[ $language == en ]]; then
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 3
    wait_for shield_is off || { echo "a right click did not pause the shield" >&2; exit 1; }
    grab_icon paused
  fi
  echo "$language: icon at $ix,$iy (${iw}x${ih}), popover at $win_x,$win_y; the clicks did what they should"
  stop_programs
done
