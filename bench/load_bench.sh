#!/usr/bin/env bash
# The forwarding path on a machine loaded beyond its cores, and with the forwarder stopped
# (SIGSTOP) and continued mid-burst, builds taking turns round by round. Everything stays on
# 127.0.0.1; the upstream is a local unbound serving DoT and DoH (HTTP/2), and for HTTP/1.1
# bench/slow_doh_server.py. Needs release builds and the packages of scripts/setup.sh --tests.
#
#   bench/load_bench.sh                               this tree's build alone
#   BUILDS="new=build/release/bin old=/work/old/bb82036/build/release/bin" bench/load_bench.sh
#   WORKLOADS="burst stop" ROUNDS=4 TRANSPORTS="dot h2" bench/load_bench.sh
#
# Workloads (each build gets a freshly started forwarder for every measurement, so its
# connections are its own):
#   burst   BURST (10,000) new names at once (dnsperf, 50 clients, all outstanding) beside
#           BURNERS (the cores) CPU burners: the run time, SERVFAILs, lost queries, the upstream
#           queries per client query (unbound's own count) and the connections the forwarder
#           opened to the upstream (distinct ones seen, and the most at once)
#   stop    the same burst without burners, the forwarder stopped STOP_AFTER (0.1) s into it
#           for STOPS (0.5, 1 and 2) s, round by round, and continued
#   rate    RATE (100) new names a second for RATE_SECONDS (20) beside the burners
#   http1   RATE new names a second for RATE_SECONDS towards an HTTP/1.1 server on a path
#           (bench/delay_relay.py) that holds every byte from the server DELAYS (200 and 800) ms,
#           the handshake's too, without burners: answered, SERVFAIL,
#           the most connections the server saw open at once, and what the pool's cap (32)
#           carries at that round trip over the run
# Burners are bounded (timeout) and stop after each measurement; every process ends on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
PY=/usr/bin/python3
BUILDS=${BUILDS:-new=$ROOT/build/release/bin}
ROUNDS=${ROUNDS:-3}
BURST=${BURST:-10000}
BURNERS=${BURNERS:-$(nproc)}
STOP_AFTER=${STOP_AFTER:-0.1}
STOPS=${STOPS:-0.5 1 2}
RATE=${RATE:-100}
RATE_SECONDS=${RATE_SECONDS:-20}
DELAYS=${DELAYS:-200 800}
TRANSPORTS=${TRANSPORTS:-dot h2}
WORKLOADS=" ${WORKLOADS:-burst stop rate http1} "
wants() { [[ $WORKLOADS == *" $1 "* ]]; }

for tool in unbound unbound-control dnsperf dig openssl ss; do
  command -v "$tool" >/dev/null || { echo "missing $tool: bash scripts/setup.sh --tests" >&2; exit 2; }
done
declare -A BIN=()
NAMES=()
for build in $BUILDS; do
  BIN[${build%%=*}]=${build#*=}
  NAMES+=("${build%%=*}")
  [[ -x ${build#*=}/ForwarderBenchServer ]] || { echo "no ForwarderBenchServer in ${build#*=}" >&2; exit 2; }
done

source "$ROOT/bench/bench_common.sh"
enter_work_folder zemb-load-bench
make_certificates

UP_DNS=$(free_port); UP_DOT=$(free_port); UP_DOH=$(free_port)
{
  unbound_server_head upstream.pid
  unbound_upstream_lines
  cat <<EOF
remote-control:
  control-enable: yes
  control-use-cert: no
  control-interface: "$WORK/control.sock"
forward-zone:
  name: "."
  forward-addr: 127.0.0.1@1
EOF
} >upstream.conf
unbound -d -c upstream.conf 2>upstream.log &
PIDS+=($!)
wait_answer "$UP_DNS" health.bench.test
upstream_queries() { unbound-control -c upstream.conf stats_noreset | awk -F= '$1 == "total.num.queries" {print $2}'; }

# The forwarder under test; its port in ZPORT, PID in ZPID, once it answers.
start_zemb() {  # build upstream-port [--dot]
  ZPORT=$(free_port)
  "${BIN[$1]}/ForwarderBenchServer" --port "$ZPORT" --doh-host "$UPSTREAM_NAME" --doh-port "$2" ${3:-} \
    --rewrite rewrite.bench.test=10.9.8.7 --no-log >"zemb.out" 2>"zemb.err" &
  ZPID=$!
  PIDS+=("$ZPID")
  wait_answer "$ZPORT" rewrite.bench.test
}
stop_zemb() { kill "$ZPID" 2>/dev/null || true; wait "$ZPID" 2>/dev/null || true; }

# The forwarder's connections to port, sampled until the file "done" appears: one local
# port a line per sample.
watch_connections() {  # upstream-port
  rm -f done conns.log
  ( while [[ ! -e done ]]; do
      ss -Htn state established "( dport = :$1 )" 2>/dev/null | awk '{split($3, a, ":"); print a[2]}' | sort -u |
        tr '\n' ' '
      echo
      sleep 0.05
    done ) >conns.log 2>/dev/null &
  WATCHER=$!
}
connections_seen() {  # "distinct peak" of the sampled connections
  touch done
  wait "$WATCHER" 2>/dev/null || true
  local distinct peak
  distinct=$(tr ' ' '\n' <conns.log | grep -c . || true)
  distinct=$(tr ' ' '\n' <conns.log | grep . | sort -u | wc -l)
  peak=$(awk '{if (NF > m) m = NF} END {print m + 0}' conns.log)
  echo "$distinct $peak"
}

burners_on() {  # seconds at most
  BURNER_PIDS=()
  for _ in $(seq 1 "$BURNERS"); do
    timeout "$1" sh -c 'while :; do :; done' &
    BURNER_PIDS+=($!)
  done
}
burners_off() {
  for pid in "${BURNER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${BURNER_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  BURNER_PIDS=()
}
BURNER_PIDS=()
trap 'burners_off; cleanup' EXIT

names() {  # count prefix: a dnsperf file of new names
  awk -v n="$1" -v p="$2" 'BEGIN {for (i = 1; i <= n; i++) printf "n%d.%s.new.bench.test A\n", i, p}' >names.txt
}
# dnsperf's figures: "seconds completed servfail lost"
perf_figures() {
  awk '/Run time \(s\)/ {t = $4} /Queries completed/ {c = $3} /Queries lost/ {l = $3}
       /Response codes/ {for (i = 3; i <= NF; i++) if ($i ~ /^SERVFAIL/) {s = $(i + 1)}}
       END {gsub(/,/, "", s); printf "%s %s %s %s\n", t, c, s + 0, l}' perf.out
}

port_of() { [[ $1 == dot ]] && echo "$UP_DOT" || echo "$UP_DOH"; }
flag_of() { [[ $1 == dot ]] && echo --dot || true; }

# One measurement: prints "seconds completed servfail lost upstream-per-query distinct peak".
measure() {  # build transport kind round
  local build=$1 transport=$2 kind=$3 round=$4 port before after stopped_for
  port=$(port_of "$transport")
  start_zemb "$build" "$port" "$(flag_of "$transport")"
  names "$([[ $kind == rate ]] && echo $((RATE * RATE_SECONDS)) || echo "$BURST")" "$kind$round$build$transport"
  [[ $kind == stop ]] || burners_on 120
  watch_connections "$port"
  before=$(upstream_queries)
  if [[ $kind == rate ]]; then
    dnsperf -s 127.0.0.1 -p "$ZPORT" -d names.txt -n 1 -Q "$RATE" -l "$RATE_SECONDS" -q 10000 -c 10 -t 10 >perf.out 2>&1 || true
  else
    dnsperf -s 127.0.0.1 -p "$ZPORT" -d names.txt -n 1 -q "$BURST" -c 50 -T 2 -t 30 -b 8192 >perf.out 2>&1 &
    local perf=$!
    if [[ $kind == stop ]]; then
      stopped_for=$(echo "$STOPS" | cut -d' ' -f$(((round - 1) % $(echo "$STOPS" | wc -w) + 1)))
      sleep "$STOP_AFTER"
      kill -STOP "$ZPID"
      sleep "$stopped_for"
      kill -CONT "$ZPID"
    fi
    wait "$perf" || true
  fi
  burners_off
  sleep 1
  after=$(upstream_queries)
  local figures seen
  figures=$(perf_figures)
  seen=$(connections_seen)
  stop_zemb
  echo "$figures $(awk -v a="$after" -v b="$before" -v n="$(wc -l <names.txt)" 'BEGIN {printf "%.3f", (a - b) / n}') $seen"
}

# Prints a table of the medians and the ratios of each build's figure to the first build's.
summarise() {  # results-file kind transport
  local file=$1 kind=$2 transport=$3
  echo
  echo "-- $kind, $transport: medians over the rounds (run time s, completed, SERVFAIL, lost, upstream queries per"
  echo "   client query, connections seen, most open at once); per-round ratios of run time to ${NAMES[-1]}"
  for build in "${NAMES[@]}"; do
    awk -v b="$build" -v k="$kind" -v t="$transport" '$1 == b && $2 == k && $3 == t' "$file" >rows.txt
    printf '   %-6s' "$build"
    for column in 5 6 7 8 9 10 11; do
      printf ' %8s' "$(awk -v c="$column" '{print $c}' rows.txt | sort -g | awk '{v[NR] = $1} END {print (NR ? v[int((NR + 1) / 2)] : "-")}')"
    done
    printf '   rounds: %s\n' "$(awk '{printf "%s/%sSF ", $5, $7}' rows.txt)"
  done
  local last=${NAMES[-1]}
  for build in "${NAMES[@]}"; do
    [[ $build == "$last" ]] && continue
    printf '   %s/%s run time, median of the rounds: %s\n' "$build" "$last" "$(awk -v b="$build" -v o="$last" \
      -v k="$kind" -v t="$transport" '$2 == k && $3 == t {if ($1 == b) x[$4] = $5; if ($1 == o) y[$4] = $5}
      END {for (r in x) if (y[r] > 0) printf "%.3f\n", x[r] / y[r]}' "$file" | sort -g |
      awk '{v[NR] = $1} END {print (NR ? v[int((NR + 1) / 2)] : "-")}')"
  done
}

echo "== load bench: builds ${NAMES[*]}; $(nproc) cores, $BURNERS burners; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
: >results.txt
for kind in burst stop rate; do
  wants "$kind" || continue
  for round in $(seq 1 "$ROUNDS"); do
    # The builds take turns, the first of the round moving on each time.
    order=("${NAMES[@]:$(((round - 1) % ${#NAMES[@]}))}" "${NAMES[@]:0:$(((round - 1) % ${#NAMES[@]}))}")
    for transport in $TRANSPORTS; do
      for build in "${order[@]}"; do
        row="$build $kind $transport $round $(measure "$build" "$transport" "$kind" "$round")"
        echo "   $row  (load $(cut -d' ' -f1 /proc/loadavg))"
        echo "$row" >>results.txt
      done
    done
  done
  for transport in $TRANSPORTS; do summarise results.txt "$kind" "$transport"; done
done

if wants http1; then
  echo
  echo "-- HTTP/1.1, $RATE new names a second for $RATE_SECONDS s, every reply delayed"
  for delay in $DELAYS; do
    seconds=$(awk -v d="$delay" 'BEGIN {print d / 1000}')
    "$PY" "$ROOT/bench/slow_doh_server.py" --cert server.pem --key server.key --delay 0 --http1 >slow.out 2>slow.err &
    SLOW=$!
    PIDS+=("$SLOW")
    for _ in $(seq 1 100); do grep -q LISTENING slow.out 2>/dev/null && break; sleep 0.1; done
    "$PY" "$ROOT/bench/delay_relay.py" "$(awk '/LISTENING/ {print $2}' slow.out)" "$seconds" >relay.out 2>relay.err &
    PIDS+=($!)
    RELAY=$!
    for _ in $(seq 1 100); do grep -q LISTENING relay.out 2>/dev/null && break; sleep 0.1; done
    carried=$(awk -v d="$delay" -v n="$((RATE * RATE_SECONDS))" -v s="$RATE_SECONDS" \
      'BEGIN {c = 32 / (d / 1000) * s; print (c < n ? int(c) : n)}')
    for round in $(seq 1 "$ROUNDS"); do
      for build in "${NAMES[@]}"; do
        start_zemb "$build" "$(awk '/LISTENING/ {print $2}' relay.out)"
        kill -USR1 "$SLOW"
        names "$((RATE * RATE_SECONDS))" "h$delay$round$build"
        dnsperf -s 127.0.0.1 -p "$ZPORT" -d names.txt -n 1 -Q "$RATE" -l "$RATE_SECONDS" -q 10000 -c 10 -t 10 >perf.out 2>&1 || true
        stop_zemb
        kill -USR1 "$SLOW"
        sleep 0.2
        read -r _ completed servfail _ < <(perf_figures)
        answered=$(awk '/Response codes/ {for (i = 3; i <= NF; i++) if ($i ~ /^NOERROR/) {s = $(i + 1)}} END {gsub(/,/, "", s); print s + 0}' perf.out)
        peak=$(grep '^requests' slow.out | tail -1 | awk '{print $8}')
        printf '   %4s ms  round %s  %-6s answered %5s of %s (the cap carries %s), SERVFAIL %s, most open at once %s\n' \
          "$delay" "$round" "$build" "$answered" "$((RATE * RATE_SECONDS))" "$carried" "$servfail" "$peak"
      done
    done
    kill "$SLOW" "$RELAY" 2>/dev/null || true
    wait "$SLOW" "$RELAY" 2>/dev/null || true
  done
fi
echo
echo "   load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
