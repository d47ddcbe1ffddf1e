#!/usr/bin/env bash
# The forwarder on a DoT upstream, everything on 127.0.0.1. Needs a release build
# (scripts/build.sh release) and the packages of scripts/setup.sh --tests.
#
#   bench/dot_bench.sh                      all workloads
#   WORKLOADS="single" bench/dot_bench.sh
#
# Workloads:
#   burst    BURST queries (2,000) at once for new names towards a DoT upstream that
#            accepts and never speaks, BURSTS times: how long each client waited for its
#            SERVFAIL, the latency of a rewritten name asked every 100 ms meanwhile, and
#            the forwarder's memory before, at its peak and 10 s after each burst
#   limits   CONCURRENT queries (400) at once for new names, cache off, towards an
#            unbound with its default TCP limits (10 connections per thread): the answer
#            codes, ROUNDS times
#   held     HELD (600) TCP connections each holding a query for a new name towards a DoT
#            upstream that never speaks, then 25 TCP and 25 UDP probes of a rewritten
#            name: how many probes were answered and how fast, and how many held
#            connections were closed unanswered (those beyond the waiting cap)
#   single   one query at a time for SINGLE_QUERIES new names: the median round trip
#            through the forwarder over DoT to unbound (TLS 1.3), over DoT to unbound
#            held to TLS 1.2, over DoH, and unbound asked straight over UDP, taking turns
#            in each of ROUNDS rounds; and the DoT/DoH ratio round by round
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BIN=${BIN:-$ROOT/build/release/bin}
PY=/usr/bin/python3
BURST=${BURST:-2000}
BURSTS=${BURSTS:-3}
CONCURRENT=${CONCURRENT:-400}
ROUNDS=${ROUNDS:-3}
SINGLE_QUERIES=${SINGLE_QUERIES:-300}
HELD=${HELD:-600}
WORKLOADS=" ${WORKLOADS:-burst limits held single} "
wants() { [[ $WORKLOADS == *" $1 "* ]]; }

[[ -x $BIN/ForwarderBenchServer ]] || { echo "build first: bash scripts/build.sh release" >&2; exit 2; }
for tool in unbound dig openssl; do
  command -v "$tool" >/dev/null || { echo "missing $tool: bash scripts/setup.sh --tests" >&2; exit 2; }
done

source "$ROOT/bench/bench_common.sh"
enter_work_folder zemb-dot-bench
make_certificates
write_ask_script

# Unbound with its defaults (one thread, 10 incoming TCP connections) serving plain DNS,
# DoT and DoH; its OpenSSL held to TLS 1.2 when the second argument says so.
start_upstream() {  # name [tls12]
  local name=$1 dns dot doh
  dns=$(free_port); dot=$(free_port); doh=$(free_port)
  {
    unbound_server_head "$name.pid"
    cat <<CONF
  interface-automatic: no
  do-ip6: no
  interface: 127.0.0.1@$dns
  interface: 127.0.0.1@$dot
  interface: 127.0.0.1@$doh
  port: $dns
  tls-port: $dot
  https-port: $doh
  http-endpoint: "/dns-query"
  tls-service-key: "$WORK/server.key"
  tls-service-pem: "$WORK/server.pem"
  access-control: 127.0.0.0/8 allow
  local-zone: "bench.test." static
  local-data: "health.bench.test. 300 IN A 192.0.2.1"
  local-zone: "new.bench.test." redirect
  local-data: "new.bench.test. 300 IN A 192.0.2.7"
forward-zone:
  name: "."
  forward-addr: 127.0.0.1@1
CONF
  } >"$name.conf"
  if [[ ${2:-} == tls12 ]]; then
    printf 'openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = limits\n[limits]\nMaxProtocol = TLSv1.2\n' \
      >tls12.cnf
    OPENSSL_CONF=$WORK/tls12.cnf unbound -d -c "$name.conf" 2>"$name.log" &
  else
    unbound -d -c "$name.conf" 2>"$name.log" &
  fi
  PIDS+=($!)
  wait_answer "$dns" health.bench.test
  UP_DNS=$dns UP_DOT=$dot UP_DOH=$doh
}

start_zemb() {  # name upstream-port [options…]: a ForwarderBenchServer; its port in ZPORT, PID in ZPID
  local name=$1 upstream=$2
  shift 2
  ZPORT=$(free_port)
  "$BIN/ForwarderBenchServer" --port "$ZPORT" --doh-host "$UPSTREAM_NAME" --doh-port "$upstream" \
    --rewrite rewrite.bench.test=10.9.8.7 "$@" >"$name.out" 2>"$name.err" &
  ZPID=$!
  PIDS+=("$ZPID")
  wait_answer "$ZPORT" rewrite.bench.test
}

echo "== forwarder on a DoT upstream; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

if wants burst; then
  echo
  echo "-- $BURST queries at once towards a DoT upstream that accepts and never speaks, $BURSTS bursts"
  "$PY" "$ROOT/bench/silent_tcp_server.py" >silent.out 2>silent.err &
  PIDS+=($!)
  for _ in $(seq 1 100); do grep -q LISTENING silent.out 2>/dev/null && break; sleep 0.1; done
  start_zemb burst "$(awk '/LISTENING/ {print $2}' silent.out)" --dot
  # One failed query first, so the baseline has every thread and the TLS context in place.
  "$PY" "$ROOT/bench/burst_client.py" "$ZPORT" 1 warm.new.bench.test "" 10 >/dev/null
  baseline=$(rss_kb "$ZPID")
  echo "   forwarder RSS before: $baseline kB"
  for round in $(seq 1 "$BURSTS"); do
    ( while kill -0 "$ZPID" 2>/dev/null; do rss_kb "$ZPID"; sleep 0.05; done ) >rss.log 2>/dev/null &
    sampler=$!
    result=$("$PY" "$ROOT/bench/burst_client.py" "$ZPORT" "$BURST" "b$round.new.bench.test" rewrite.bench.test 20)
    sleep 10
    after=$(rss_kb "$ZPID")
    kill "$sampler" 2>/dev/null || true
    wait "$sampler" 2>/dev/null || true
    echo "   burst $round: $result"
    echo "            RSS peak $(sort -n rss.log | tail -1) kB, 10 s after $after kB ($((after - baseline)) kB over the baseline)"
  done
fi

if wants limits; then
  echo
  echo "-- $CONCURRENT queries at once, cache off, DoT to unbound with its default TCP limits, $ROUNDS rounds"
  start_upstream limits
  start_zemb limits "$UP_DOT" --dot --no-cache
  for round in $(seq 1 "$ROUNDS"); do
    echo "   round $round: $("$PY" "$ROOT/bench/burst_client.py" "$ZPORT" "$CONCURRENT" "l$round.new.bench.test" "" 20)"
  done
fi

if wants held; then
  echo
  echo "-- $HELD TCP connections held busy towards a DoT upstream that never speaks, then probes"
  [[ -s silent.out ]] || {
    "$PY" "$ROOT/bench/silent_tcp_server.py" >silent.out 2>silent.err &
    PIDS+=($!)
    for _ in $(seq 1 100); do grep -q LISTENING silent.out 2>/dev/null && break; sleep 0.1; done
  }
  for round in $(seq 1 "$ROUNDS"); do
    start_zemb "held$round" "$(awk '/LISTENING/ {print $2}' silent.out)" --dot
    echo "   round $round: $("$PY" "$ROOT/bench/held_tcp_client.py" "$ZPORT" "$HELD" "held$round.new.bench.test" \
      rewrite.bench.test 25 2)"
    kill "$ZPID" 2>/dev/null || true
  done
fi

if wants single; then
  echo
  echo "-- one query at a time, new names, median round trip in ms ($SINGLE_QUERIES queries after 20 to warm up),"
  echo "   the median of $ROUNDS rounds in which the four take turns"
  single() {  # port tag: the median round trip of new names through port
    mapfile -t names < <(for i in $(seq 1 $((SINGLE_QUERIES + 20))); do echo "n$i.$2.new.bench.test"; done)
    "$PY" ask.py "$1" "${names[@]:0:20}" >/dev/null
    "$PY" ask.py "$1" "${names[@]:20}" | median
  }
  start_upstream tls13
  declare -A SINGLE_PORT=([direct]=$UP_DNS)
  start_zemb dot13 "$UP_DOT" --dot
  SINGLE_PORT[dot13]=$ZPORT
  start_zemb doh "$UP_DOH"
  SINGLE_PORT[doh]=$ZPORT
  start_upstream tls12 tls12
  start_zemb dot12 "$UP_DOT" --dot
  SINGLE_PORT[dot12]=$ZPORT
  for round in $(seq 1 "$ROUNDS"); do
    for tag in direct dot13 doh dot12; do
      echo "$tag $round $(single "${SINGLE_PORT[$tag]}" "$tag$round")" >>single.txt
    done
  done
  declare -A SINGLE_LABEL=([direct]="unbound straight, UDP" [dot13]="forwarder, DoT to unbound (TLS 1.3)"
    [doh]="forwarder, DoH to unbound" [dot12]="forwarder, DoT to unbound (TLS 1.2 only)")
  for tag in direct dot13 doh dot12; do
    printf '   %-40s %s   (rounds: %s)\n' "${SINGLE_LABEL[$tag]}" \
      "$(awk -v t="$tag" '$1 == t {print $3}' single.txt | median)" "$(awk -v t="$tag" '$1 == t {printf "%s ", $3}' single.txt)"
  done
  # Round by round, so a burst of other work on the machine meets both alike.
  for tag in dot13 dot12; do
    printf '   %-40s %s\n' "$tag / doh, median of the rounds' ratios" "$(awk -v t="$tag" '$1 == t {d[$2] = $3}
      $1 == "doh" {h[$2] = $3} END {for (r in d) if (h[r] > 0) printf "%.3f\n", d[r] / h[r]}' single.txt | median)"
  done
fi
echo
echo "   load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
