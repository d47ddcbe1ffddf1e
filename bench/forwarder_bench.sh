#!/usr/bin/env bash
# Whole-program load test of the loopback forwarder, with dnsdist (packet cache) and
# unbound (caching forwarder) measured in the same run against the same upstream: a
# local unbound serving DoT and DoH with a throw-away certificate. Everything stays on
# 127.0.0.1. Needs a release build (scripts/build.sh release) and the packages of
# scripts/setup.sh --tests.
#
#   bench/forwarder_bench.sh            all workloads
#   DURATION=20 ROUNDS=5 bench/forwarder_bench.sh
#   WORKLOADS="new slow" THREADS=1 bench/forwarder_bench.sh
#   BASELINE_BIN=/path/to/older/bin bench/forwarder_bench.sh   also measures an older build
#   BASELINE_DOT=1 BASELINE_BIN=…                               the older build over DoT, beside zdot
#
# Servers: zemb (ours, over DoH), zdot (ours over DoT), before (BASELINE_BIN's build, when given), app (ours
# owned by the application's view model, which takes in every answered query on its Qt
# main thread; when the build has ViewModelBenchServer), studio (zembdns-app itself,
# offscreen, its studio window open at start; only when ONLY names it; with BASELINE_BIN, abefore
# and sbefore are the older build's app and studio beside them), dnsdist over DoT, dnsdoh (dnsdist
# over DoH) and unbound over DoT, each with THREADS worker threads (unbound with
# so-reuseport, dnsdist with one reusePort listener per thread).
#   ONLY="zemb app" bench/forwarder_bench.sh    runs only the servers named
#
# Workloads, each measured with dnsperf over UDP:
#   cached   1,000 names answered from each server's cache (warmed first)
#   blocked  1,000 names each server answers locally (NXDOMAIN)
#   new      names never asked before: every query goes upstream
#   latency  cached and blocked names at 5,000 queries per second, percentiles
# Each figure is the median of ROUNDS rounds in which the servers take turns.
#   cpu      new names at each of RATES queries per second for CPU_DURATION seconds: the
#            server's and the upstream's utime+stime (/proc/PID/stat) per 1,000 queries;
#            with CPU_PROBE=1 also, per query, the upstream's system calls and context
#            switches (perf stat), the TCP segments each way on the server's connections
#            to the upstream (ss -ti), and how many connections carried them
#   cachedcpu  the 1,000 cached names at CACHED_RATE (20,000) queries per second for
#            CPU_DURATION seconds: each server's CPU (utime+stime) per 1,000 answers, the
#            servers taking turns in each of ROUNDS rounds; with the application's servers
#            (app, studio) also their ratio to the bare forwarder's (zemb) round by round
#   single   one query at a time: the median round trip through each server for new
#            names and for cached ones (the difference is the upstream exchange), and
#            kdig +https on a kept connection straight to the upstream
#   idle     IDLE_SECONDS without queries: CPU (% of a core) and wake-ups per second
#            (/proc/PID/task/*/schedstat) of every server
#   first    a freshly started forwarder: its first local answer, then its first
#            forwarded one
#   slow     10,000 queries at once towards an upstream that answers after 1 s; memory
#            of the forwarder before, at its peak, 5 s and 10 s after
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BIN=${BIN:-$ROOT/build/release/bin}
PY=/usr/bin/python3
DURATION=${DURATION:-10}
PERF_THREADS=${PERF_THREADS:-3}
PERF_CLIENTS=${PERF_CLIENTS:-30}
PERF_OUTSTANDING=${PERF_OUTSTANDING:-300}
NEW_NAMES=${NEW_NAMES:-600000}
ROUNDS=${ROUNDS:-3}
LATENCY_DURATION=${LATENCY_DURATION:-5}
NEW_OUTSTANDING=${NEW_OUTSTANDING:-1000}
THREADS=${THREADS:-${UDP_THREADS:-4}}  # UDP_THREADS: the older name
RATES=${RATES:-3000 10000}
CACHED_RATE=${CACHED_RATE:-20000}
CPU_DURATION=${CPU_DURATION:-10}
IDLE_SECONDS=${IDLE_SECONDS:-60}
SINGLE_QUERIES=${SINGLE_QUERIES:-300}
CPU_PROBE=${CPU_PROBE:-}
BASELINE_BIN=${BASELINE_BIN:-}
BASELINE_DOT=${BASELINE_DOT:-}
WORKLOADS=" ${WORKLOADS:-cached blocked new latency cpu cachedcpu single idle first slow} "
wants() { [[ $WORKLOADS == *" $1 "* ]]; }
ONLY=${ONLY:-}
serves() { [[ -z $ONLY || " $ONLY " == *" $1 "* ]]; }

[[ -x $BIN/ForwarderBenchServer ]] || { echo "build first: bash scripts/build.sh release" >&2; exit 2; }
[[ -z $BASELINE_BIN || -x $BASELINE_BIN/ForwarderBenchServer ]] ||
  { echo "no ForwarderBenchServer in $BASELINE_BIN" >&2; exit 2; }
for tool in unbound dnsdist dnsperf dig kdig openssl; do
  command -v "$tool" >/dev/null || { echo "missing $tool: bash scripts/setup.sh --tests" >&2; exit 2; }
done

source "$ROOT/bench/bench_common.sh"
enter_work_folder zemb-forwarder-bench

make_certificates

# --- query files --------------------------------------------------------------------
for i in $(seq 1 1000); do echo "c$i.bench.test A"; done >cached.txt
for i in $(seq 1 1000); do echo "b$i.blocked.bench.test A"; done >blocked.txt
# Names never asked before: one file per server and round, and one for the slow test.
"$PY" - "$NEW_NAMES" "$ROUNDS" "$CPU_DURATION" "$RATES" "$SINGLE_QUERIES" <<'EOF'
import sys
count, rounds, seconds = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
rates, single = [int(r) for r in sys.argv[4].split()], int(sys.argv[5])
for server in ("zemb", "zdot", "before", "dnsdist", "dnsdoh", "unbound"):
    for round in range(1, rounds + 1):
        with open(f"new-{server}-{round}.txt", "w") as out:
            out.writelines(f"n{i}.r{round}.{server}.new.bench.test A\n" for i in range(1, count + 1))
    for rate in rates:
        with open(f"cpu-{server}-{rate}.txt", "w") as out:
            out.writelines(f"n{i}.q{rate}.{server}.cpu.bench.test A\n" for i in range(1, rate * seconds + 1))
    with open(f"single-{server}.txt", "w") as out:
        out.writelines(f"n{i}.{server}.single.bench.test\n" for i in range(1, single + 1))
with open("single-kdig.txt", "w") as out:
    out.writelines(f"n{i}.kdig.single.bench.test\n" for i in range(1, single + 1))
with open("slow-10k.txt", "w") as out:
    out.writelines(f"n{i}.slow.new.bench.test A\n" for i in range(1, 10001))
EOF

# --- the upstream: unbound with DoT and DoH ------------------------------------------
UP_DNS=$(free_port); UP_DOT=$(free_port); UP_DOH=$(free_port)
{
  unbound_server_head upstream.pid
  unbound_upstream_lines
  cat <<EOF
  local-zone: "cpu.bench.test." redirect
  local-data: "cpu.bench.test. 300 IN A 192.0.2.8"
  local-zone: "single.bench.test." redirect
  local-data: "single.bench.test. 300 IN A 192.0.2.9"
EOF
  for i in $(seq 1 1000); do echo "  local-data: \"c$i.bench.test. 3600 IN A 192.0.2.$((i % 250 + 1))\""; done
  cat <<EOF
forward-zone:
  name: "."
  forward-addr: 127.0.0.1@1
EOF
} >upstream.conf
unbound -d -c upstream.conf 2>upstream.log &
UPSTREAM_PID=$!
PIDS+=("$UPSTREAM_PID")
wait_answer "$UP_DNS" health.bench.test

# --- the servers under test -----------------------------------------------------------
ZEMB=$(free_port); ZDOT=$(free_port); BEFORE=$(free_port); DNSDIST=$(free_port); DNSDOH=$(free_port)
UNBOUND=$(free_port)
declare -A PORT=([zemb]=$ZEMB [zdot]=$ZDOT [before]=$BEFORE [dnsdist]=$DNSDIST [dnsdoh]=$DNSDOH [unbound]=$UNBOUND)
declare -A PID=()

echo "blocked.bench.test" >zemb-blocklist.txt
start_zemb() {  # bin port name [doh-port [--dot]]: a ForwarderBenchServer; its PID in STARTED
  "$1/ForwarderBenchServer" --port "$2" --doh-host "$UPSTREAM_NAME" --doh-port "${4:-$UP_DOH}" ${5:-} \
    --blocklist zemb-blocklist.txt --sinkhole nxdomain --udp-threads "$THREADS" >"$3.out" 2>"$3.err" &
  STARTED=$!
  PIDS+=("$STARTED")
}
SERVERS=()
if serves zemb; then
  start_zemb "$BIN" "$ZEMB" zemb
  PID[zemb]=$STARTED
  SERVERS+=(zemb)
fi
if serves zdot; then
  start_zemb "$BIN" "$ZDOT" zdot "$UP_DOT" --dot
  PID[zdot]=$STARTED
  SERVERS+=(zdot)
fi
if [[ -n $BASELINE_BIN ]]; then
  if [[ -n $BASELINE_DOT ]]; then start_zemb "$BASELINE_BIN" "$BEFORE" before "$UP_DOT" --dot
  else start_zemb "$BASELINE_BIN" "$BEFORE" before; fi
  PID[before]=$STARTED
  SERVERS+=(before)
fi

# The application's main thread writes its data and log into the work folder. With
# BASELINE_BIN, abefore is the older build's ViewModelBenchServer beside it.
start_app() {  # bin name
  PORT[$2]=$(free_port)
  XDG_DATA_HOME=$WORK/$2-data XDG_CONFIG_HOME=$WORK/$2-config "$1/ViewModelBenchServer" --port "${PORT[$2]}" \
    --doh-host "$UPSTREAM_NAME" --doh-port "$UP_DOH" --blocklist zemb-blocklist.txt --udp-threads "$THREADS" \
    --report "$2-ui.txt" >"$2.out" 2>"$2.err" &
  PID[$2]=$!
  PIDS+=($!)
  SERVERS+=("$2")
}
if serves app && [[ -x $BIN/ViewModelBenchServer ]]; then
  start_app "$BIN" app
  [[ -n $BASELINE_BIN && -x $BASELINE_BIN/ViewModelBenchServer ]] && start_app "$BASELINE_BIN" abefore
fi

# zembdns-app as a user runs it, offscreen, with a home of its own in the work folder and
# the configuration of the app server above; its studio window opens at start. With
# BASELINE_BIN, sbefore is the older build's zembdns-app, run the same way.
start_studio() {  # bin name: a zembdns-app; its PID in PID[name]
  local port home session
  port=$(free_port)
  PORT[$2]=$port
  home=$WORK/$2-home
  mkdir -p -m 700 "$home"
  studio_env=(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
    XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen DISPLAY= WAYLAND_DISPLAY=)
  env "${studio_env[@]}" "$1/zembdns-cli" rewrite add rewrite.bench.test 192.0.2.5 >/dev/null
  "$PY" - "$home/.local/share/Zembrakor/ZembDNS/config.json" "$port" "$UP_DOH" <<'EOF'
import json, sys
path, port, doh = sys.argv[1], int(sys.argv[2]), sys.argv[3]
config = json.load(open(path))
config.update(proxyPort=port, startInMenuBarOnly=False, autoSwitchWiFiProfiles=False, sinkholeMode="nxdomain",
              enabledCategories=[], remoteSubscriptions=[], cacheMaxEntries=20000,
              customBlocklist=["blocked.bench.test"])
config["upstream"].update(preset="custom", protocolMode="doh_post", customDoHURL=f"https://127.0.0.1:{doh}/dns-query")
json.dump(config, open(path, "w"))
EOF
  env "${studio_env[@]}" dbus-run-session -- "$1/zembdns-app" >"$2.out" 2>"$2.err" &
  session=$!
  # Stopping the application ends its session bus with it.
  for _ in $(seq 1 200); do PID[$2]=$(pgrep -P "$session" -x zembdns-app || true); [[ -n ${PID[$2]} ]] && break; sleep 0.1; done
  [[ -n ${PID[$2]} ]] || { echo "zembdns-app ($2) did not start" >&2; exit 1; }
  PIDS+=("${PID[$2]}")
  SERVERS+=("$2")
}
if [[ " $ONLY " == *" studio "* && -x $BIN/zembdns-app && -x $BIN/zembdns-cli ]]; then
  start_studio "$BIN" studio
  if [[ -n $BASELINE_BIN && -x $BASELINE_BIN/zembdns-app && -x $BASELINE_BIN/zembdns-cli ]]; then
    start_studio "$BASELINE_BIN" sbefore
  fi
fi

dnsdist_conf() {  # port upstream-port extra-backend-options
  echo "setLocal(\"127.0.0.1:$1\", {reusePort=true})"
  for _ in $(seq 2 "$THREADS"); do echo "addLocal(\"127.0.0.1:$1\", {reusePort=true})"; done
  cat <<EOF
setSecurityPollSuffix("")  -- no look-up of its own release status: nothing leaves the machine
setACL({"127.0.0.0/8"})
newServer({address="127.0.0.1:$2", tls="openssl", subjectName="$UPSTREAM_NAME",
           caStore="$WORK/ca.pem", validateCertificates=true, checkName="health.bench.test."$3})
getPool(""):setCache(newPacketCache(200000, {maxTTL=86400}))
local blocked = newSuffixMatchNode()
blocked:add("blocked.bench.test.")
addAction(SuffixMatchNodeRule(blocked), RCodeAction(DNSRCode.NXDOMAIN))
EOF
}
for server in dnsdist dnsdoh; do
  serves "$server" || continue
  if [[ $server == dnsdist ]]; then
    dnsdist_conf "$DNSDIST" "$UP_DOT" "" >dnsdist.conf
  else
    dnsdist_conf "$DNSDOH" "$UP_DOH" ', dohPath="/dns-query"' >dnsdoh.conf
  fi
  dnsdist --supervised --disable-syslog -C "$server.conf" >"$server.log" 2>&1 &
  PID[$server]=$!
  PIDS+=($!)
  SERVERS+=("$server")
done

{
  unbound_server_head forwarder.pid
  cat <<EOF
  num-threads: $THREADS
  so-reuseport: yes
  interface-automatic: no
  do-ip6: no
  interface: 127.0.0.1@$UNBOUND
  port: $UNBOUND
  access-control: 127.0.0.0/8 allow
  do-not-query-localhost: no
  tls-cert-bundle: "$WORK/ca.pem"
  msg-cache-size: 256m
  rrset-cache-size: 512m
  num-queries-per-thread: 4096
  outgoing-num-tcp: 100
  qname-minimisation: no
  # "test." is served locally by default; here it must go upstream.
  local-zone: "test." nodefault
  local-zone: "blocked.bench.test." always_nxdomain
forward-zone:
  name: "."
  forward-tls-upstream: yes
  forward-addr: 127.0.0.1@$UP_DOT#$UPSTREAM_NAME
EOF
} >unbound-forwarder.conf
if serves unbound; then
  unbound -d -c unbound-forwarder.conf 2>unbound-forwarder.log &
  PID[unbound]=$!
  PIDS+=($!)
  SERVERS+=(unbound)
fi

for server in "${SERVERS[@]}"; do wait_answer "${PORT[$server]}" health.bench.test; done

perf() {  # port file [dnsperf options…]; prints "qps lost"
  local port=$1 file=$2
  shift 2
  dnsperf -s 127.0.0.1 -p "$port" -d "$file" -T "$PERF_THREADS" -c "$PERF_CLIENTS" "$@" >perf.out 2>&1 || true
  awk '/Queries per second/ {qps=$4} /Queries lost/ {lost=$3} END {printf "%.0f %s\n", qps, lost}' perf.out
}

percentiles() {  # port file: p50 p99 p99.9 in microseconds at 5,000 qps
  dnsperf -s 127.0.0.1 -p "$1" -d "$2" -Q 5000 -l "$LATENCY_DURATION" -c 10 -v 2>/dev/null |
    awk '/^> / {print $NF}' | sort -g |
    awk '{v[NR]=$1} END {if (NR == 0) {print "- - -"; exit}
         printf "%.0f %.0f %.0f\n", v[int(NR*0.5)]*1e6, v[int(NR*0.99)]*1e6, v[int(NR*0.999)]*1e6}'
}

echo "== forwarder load test: ${DURATION}s per run, dnsperf -T $PERF_THREADS -c $PERF_CLIENTS -q $PERF_OUTSTANDING"
echo "   load average at start: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine skews every figure)"
echo "   $(grep -c ^processor /proc/cpuinfo) cores; every server with $THREADS worker threads"

# Each figure is the median of $ROUNDS rounds, the servers taking turns within a round,
# so a burst of other work on the machine hits all of them alike.
median_of() {  # file server workload column…: the median of each column over the rounds
  local file=$1 server=$2 workload=$3
  shift 3
  awk -v s="$server" -v w="$workload" -v columns="$*" '
    BEGIN {n = 0}
    $1 == s && $2 == w {for (c = 1; c <= split(columns, cs, " "); c++) value[cs[c], n] = $(cs[c]); n++}
    END {
      for (c = 1; c <= split(columns, cs, " "); c++) {
        for (i = 0; i < n; i++) v[i] = value[cs[c], i]
        for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) {t = v[i]; v[i] = v[j]; v[j] = t}
        printf "%s%s", (c > 1 ? " " : ""), v[int(n / 2)]
      }
      print ""
    }' "$file"
}

for server in "${SERVERS[@]}"; do
  perf "${PORT[$server]}" cached.txt -n 2 -q 100 >/dev/null  # warm the caches
done
for round in $(seq 1 "$ROUNDS"); do
  for workload in cached blocked; do
    wants "$workload" || continue
    for server in "${SERVERS[@]}"; do
      echo "$server $workload $(perf "${PORT[$server]}" "$workload.txt" -l "$DURATION" -q "$PERF_OUTSTANDING")" \
        >>throughput.txt
    done
  done
  for server in "${SERVERS[@]}"; do
    wants new || break
    echo "$server new $(perf "${PORT[$server]}" "new-$server-$round.txt" -n 1 -l "$DURATION" \
      -q "$NEW_OUTSTANDING" -t 10) $(sed -n 's/.*Response codes: *//p' perf.out | tr ' ' '_')" >>throughput.txt
  done
  for server in "${SERVERS[@]}"; do
    wants latency || break
    for workload in cached blocked; do
      echo "$server $workload $(percentiles "${PORT[$server]}" "$workload.txt")" >>latency.txt
    done
  done
done

if wants cached || wants blocked || wants new; then
echo
echo "-- queries per second (lost) over UDP, median of $ROUNDS rounds"
printf '%-8s %16s %16s %16s\n' "" "cached" "blocked" "new names"
touch throughput.txt latency.txt
for server in "${SERVERS[@]}"; do
  printf '%-8s' "$server"
  for workload in cached blocked new; do
    read -r qps lost <<<"$(median_of throughput.txt "$server" "$workload" 3 4)"
    printf ' %9s (%5s)' "$qps" "$lost"
  done
  echo
done
if [[ -n ${PORT[app]:-} ]]; then
  # The sampler keeps the busiest 100 ms since the start, the warm-up included.
  read -r _ busiest < <(grep busiest_percent app-ui.txt)
  read -r _ ingested < <(grep ingested app-ui.txt)
  echo "   app: the view model's main thread was at most ${busiest} % busy in any 100 ms;" \
    "${ingested} queries taken in"
fi
if [[ -n ${PID[before]:-} && -n ${PID[zemb]:-} ]] && wants cached; then
  # Round by round, so a burst of other work on the machine meets both builds alike.
  awk '$2 == "cached" && $1 == "zemb" {z[++nz] = $3} $2 == "cached" && $1 == "before" {b[++nb] = $3}
    END {n = 0; for (i = 1; i <= nz && i <= nb; i++) if (b[i] > 0) v[n++] = z[i] / b[i]
         for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) {t = v[i]; v[i] = v[j]; v[j] = t}
         printf "   zemb / before, cached queries per second: median %.2fx (rounds:", n ? v[int(n / 2)] : 0
         for (i = 0; i < n; i++) printf " %.2f", v[i]; print ")"}' throughput.txt
fi
echo "   new names: zemb, app and dnsdoh over DoH (before too, unless BASELINE_DOT), zdot, dnsdist and unbound over DoT; answer codes of each round:"
awk '$2 == "new" {codes[$1] = codes[$1] " " $5} END {for (s in codes) printf "     %-8s%s\n", s, codes[s]}' \
  throughput.txt | sort
fi

if wants latency; then
  echo
  echo "-- latency at 5,000 queries per second, microseconds (p50 p99 p99.9), median of $ROUNDS rounds"
  for server in "${SERVERS[@]}"; do
    for workload in cached blocked; do
      printf '%-8s %-7s %s\n' "$server" "$workload" "$(median_of latency.txt "$server" "$workload" 3 4 5)"
    done
  done
fi

TICK_MS=$((1000 / $(getconf CLK_TCK)))
cpu_ms() { awk -v t="$TICK_MS" '{print ($14 + $15) * t}' "/proc/$1/stat"; }  # utime+stime, every thread
switches() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $3} END {print s + 0}'; }

write_ask_script
# The server's TCP connections to the upstream: "local-address:port segs_in segs_out" each.
segments() {
  ss -tinpH state established "( dport = :$UP_DOH or dport = :$UP_DOT )" 2>/dev/null |
    awk -v pid="pid=$1," '/^[0-9]/ {mine = index($0, pid) > 0; address = $3; next}
      mine {si = so = 0; for (f = 1; f <= NF; f++) {if ($f ~ /^segs_in:/) si = substr($f, 9);
        if ($f ~ /^segs_out:/) so = substr($f, 10)}; print address, si, so}'
}

if wants cpu; then
  echo
  echo "-- CPU per 1,000 new-name queries (utime+stime, ms) at a fixed rate, ${CPU_DURATION}s each"
  for rate in $RATES; do
    for server in "${SERVERS[@]}"; do
      [[ -n $CPU_PROBE ]] && segments "${PID[$server]}" >segments-0.txt
      s0=$(cpu_ms "${PID[$server]}"); u0=$(cpu_ms "$UPSTREAM_PID")
      [[ -n $CPU_PROBE ]] && command perf stat -x, -e sched:sched_switch,raw_syscalls:sys_enter \
        -p "$UPSTREAM_PID" -o upstream-perf.txt -- sleep "$CPU_DURATION" &
      PROBE=$!
      dnsperf -s 127.0.0.1 -p "${PORT[$server]}" -d "cpu-$server-$rate.txt" -n 1 -Q "$rate" -l "$CPU_DURATION" \
        -c 10 -T 1 -q 2000 -t 5 >cpu.out 2>&1 || true
      s1=$(cpu_ms "${PID[$server]}"); u1=$(cpu_ms "$UPSTREAM_PID")
      answered=$(awk '/Queries completed/ {print $3}' cpu.out)
      echo "$server $rate ${answered:-0} $((s1 - s0)) $((u1 - u0))" >>cpu.txt
      if [[ -n $CPU_PROBE ]]; then
        wait "$PROBE" || true
        segments "${PID[$server]}" >segments-1.txt
        echo "$server $rate ${answered:-0} $(awk -F, '/sched_switch/ {w = $1} /sys_enter/ {s = $1}
          END {print w + 0, s + 0}' upstream-perf.txt) $(awk 'FILENAME == ARGV[1] {i[$1] = $2; o[$1] = $3; next}
          {n++; di = $2 - i[$1]; do_ = $3 - o[$1]; if (di + do_ > 0) {used++; si += di; so += do_}}
          END {print used + 0, n + 0, si + 0, so + 0}' segments-0.txt segments-1.txt) $(awk '/Average Latency/ {
          print $4 * 1000}' cpu.out)" >>probe.txt
      fi
      sleep 1
    done
  done
  printf '%-8s %8s %10s %14s %14s\n' "" "qps" "answered" "server ms/1k" "upstream ms/1k"
  awk '{printf "%-8s %8s %10s %14.0f %14.0f\n", $1, $2, $3, $3 ? $4 * 1000 / $3 : 0, $3 ? $5 * 1000 / $3 : 0}' cpu.txt
  if [[ -n $CPU_PROBE ]]; then
    echo "   per query: the upstream's system calls and context switches; TCP segments on the server's"
    echo "   connections to the upstream, towards it and back; connections that carried queries (of open);"
    echo "   the server's average latency (dnsperf)"
    printf '%-8s %8s %10s %10s %10s %10s %10s %12s\n' "" "qps" "syscalls" "switches" "segs to" "segs back" "conns" \
      "latency ms"
    awk '{q = $3 ? $3 : 1; printf "%-8s %8s %10.2f %10.2f %10.2f %10.2f %7s/%-2s %12.2f\n", $1, $2, $5 / q, $4 / q,
      $9 / q, $8 / q, $6, $7, $10}' probe.txt
  fi
fi

if wants cachedcpu; then
  for round in $(seq 1 "$ROUNDS"); do
    for server in "${SERVERS[@]}"; do
      s0=$(cpu_ms "${PID[$server]}")
      dnsperf -s 127.0.0.1 -p "${PORT[$server]}" -d cached.txt -Q "$CACHED_RATE" -l "$CPU_DURATION" -c 10 -T 2 \
        -q 2000 -t 5 >cachedcpu.out 2>&1 || true
      s1=$(cpu_ms "${PID[$server]}")
      answered=$(awk '/Queries completed/ {print $3}' cachedcpu.out)
      echo "$server ${answered:-0} $((s1 - s0)) $(cut -d' ' -f1 /proc/loadavg)" >>cachedcpu.txt
    done
  done
  echo
  echo "-- CPU per 1,000 cached answers (utime+stime, ms) at $CACHED_RATE queries per second, ${CPU_DURATION}s each,"
  echo "   median of $ROUNDS rounds, the servers taking turns within a round"
  awk '{printf "%s cachedcpu %.1f %s\n", $1, $2 ? $3 * 1000 / $2 : 0, $2}' cachedcpu.txt >cachedcpu-per1k.txt
  printf '%-8s %8s %10s   %s\n' "" "ms/1k" "answered" "each round"
  for server in "${SERVERS[@]}"; do
    printf '%-8s %8s %10s   %s\n' "$server" "$(median_of cachedcpu-per1k.txt "$server" cachedcpu 3)" \
      "$(median_of cachedcpu-per1k.txt "$server" cachedcpu 4)" \
      "$(awk -v s="$server" '$1 == s {printf "%s ", $3}' cachedcpu-per1k.txt)"
  done
  echo "   load average in the runs: $(awk '{printf "%s ", $4}' cachedcpu.txt)"
  for server in before app abefore studio sbefore; do
    [[ -n ${PID[$server]:-} && -n ${PID[zemb]:-} ]] || continue
    # Round by round, so a burst of other work on the machine meets both alike.
    awk -v s="$server" '$1 == "zemb" {z[++nz] = $3} $1 == s {a[++na] = $3}
      END {n = 0; for (i = 1; i <= na && i <= nz; i++) if (z[i] > 0) v[n++] = a[i] / z[i]
           for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) {t = v[i]; v[i] = v[j]; v[j] = t}
           printf "   %s / zemb, CPU per 1,000: median %.2fx (rounds:", s, n ? v[int(n / 2)] : 0
           for (i = 0; i < n; i++) printf " %.2f", v[i]; print ")"}' cachedcpu-per1k.txt
  done
fi

if wants single; then
  echo
  echo "-- one query at a time, new names, median round trip in ms ($SINGLE_QUERIES queries after 20 to warm up)"
  mapfile -t cachedNames < <(sed 's/ A$//' cached.txt)
  for server in "${SERVERS[@]}"; do
    mapfile -t names <"single-$server.txt"
    "$PY" ask.py "${PORT[$server]}" "${names[@]:0:20}" "${cachedNames[@]:0:$SINGLE_QUERIES}" >/dev/null
    printf '   %-28s %s (a cached name: %s)\n' "$server over UDP" \
      "$("$PY" ask.py "${PORT[$server]}" "${names[@]:20}" | median)" \
      "$("$PY" ask.py "${PORT[$server]}" "${cachedNames[@]:0:$SINGLE_QUERIES}" | median)"
  done
  mapfile -t names <single-kdig.txt
  "$PY" ask.py "$UP_DNS" "${names[@]/#/udp.}" | median | xargs printf '   %-28s %s\n' "upstream straight, UDP"
  kdig @127.0.0.1 -p "$UP_DOH" +https=/dns-query +tls-ca="$WORK/ca.pem" +tls-hostname="$UPSTREAM_NAME" \
    +keepopen +noall +stats "${names[@]}" 2>/dev/null | sed -n 's/.* in \([0-9.]*\) ms$/\1/p' | tail -n +21 |
    median | xargs printf '   %-28s %s\n' "kdig +https, kept connection"
fi

if wants idle; then
  echo
  echo "-- idle for ${IDLE_SECONDS}s (after 7 s without queries): CPU % of a core, wake-ups per second"
  sleep 7
  declare -A C0 W0
  for server in "${SERVERS[@]}" upstream; do
    pid=${PID[$server]:-$UPSTREAM_PID}
    C0[$server]=$(cpu_ms "$pid"); W0[$server]=$(switches "$pid")
  done
  sleep "$IDLE_SECONDS"
  for server in "${SERVERS[@]}" upstream; do
    pid=${PID[$server]:-$UPSTREAM_PID}
    awk -v s="$server" -v c=$(($(cpu_ms "$pid") - C0[$server])) -v w=$(($(switches "$pid") - W0[$server])) \
      -v t="$IDLE_SECONDS" 'BEGIN {printf "   %-8s %6.3f %% %8.2f /s\n", s, c / (t * 10), w / t}'
  done
fi

if wants first; then
  echo
  echo "-- a freshly started forwarder: first local answer, then first forwarded answer (ms)"
  for server in zemb ${BASELINE_BIN:+before}; do
    bin=$BIN; [[ $server == before ]] && bin=$BASELINE_BIN
    port=$(free_port)
    start_zemb "$bin" "$port" "first-$server"
    for _ in $(seq 1 500); do grep -q LISTENING "first-$server.out" 2>/dev/null && break; sleep 0.01; done
    read -r -d '' localms forwardedms < <("$PY" ask.py "$port" b1.blocked.bench.test "first.$server.new.bench.test") || true
    printf '   %-8s local %s, forwarded %s\n' "$server" "$localms" "$forwardedms"
    kill "$STARTED" 2>/dev/null || true
  done
fi

wants slow || exit 0
echo
echo "-- 10,000 queries at once towards an upstream that answers after 1 s"
"$PY" "$ROOT/bench/slow_doh_server.py" --cert server.pem --key server.key --delay 1 >slow.out 2>slow.err &
PIDS+=($!)
for _ in $(seq 1 100); do grep -q LISTENING slow.out 2>/dev/null && break; sleep 0.1; done
SLOW_DOH=$(awk '/LISTENING/ {print $2}' slow.out)
for server in zemb ${BASELINE_BIN:+before}; do
  bin=$BIN; [[ $server == before ]] && bin=$BASELINE_BIN
  SLOWZEMB=$(free_port)
  start_zemb "$bin" "$SLOWZEMB" "slow-$server" "$SLOW_DOH"
  SLOWZEMB_PID=$STARTED
  wait_answer "$SLOWZEMB" "warm.$server.slow.new.bench.test"
  before=$(rss_kb "$SLOWZEMB_PID")
  ( while kill -0 "$SLOWZEMB_PID" 2>/dev/null; do rss_kb "$SLOWZEMB_PID"; sleep 0.05; done ) >rss.log 2>/dev/null &
  SAMPLER=$!
  start=$(date +%s.%N)
  dnsperf -s 127.0.0.1 -p "$SLOWZEMB" -d slow-10k.txt -n 1 -q 10000 -c 50 -T 2 -t 30 -b 8192 >slow-perf.out 2>&1 || true
  elapsed=$(echo "$(date +%s.%N) - $start" | bc)
  sleep 5
  after5=$(rss_kb "$SLOWZEMB_PID")
  sleep 5
  after10=$(rss_kb "$SLOWZEMB_PID")
  kill "$SAMPLER" 2>/dev/null || true
  peak=$(sort -n rss.log | tail -1)
  echo "   $server:"
  grep -E 'Queries sent|Queries completed|Queries lost|Response codes' slow-perf.out | sed 's/^ */     /'
  printf '     run took %.1f s; forwarder RSS before %s kB, peak %s kB, 5 s after %s kB, 10 s after %s kB\n' \
    "$elapsed" "$before" "$peak" "$after5" "$after10"
  kill "$SLOWZEMB_PID" 2>/dev/null || true
  # The next server's names are new to the slow upstream's client again.
  sed -i "s/\.slow\./.slow2./" slow-10k.txt
done
echo "   load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
