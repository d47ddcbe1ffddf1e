#!/usr/bin/env bash
# Whole-program load test of the loopback forwarder, with dnsdist (packet cache) and
# unbound (caching forwarder) measured in the same run against the same upstream: a
# local unbound serving DoT and DoH with a throw-away certificate. Everything stays on
# 127.0.0.1. Needs a release build (scripts/build.sh release) and the packages of
# scripts/setup.sh.
#
#   bench/forwarder_bench.sh            all workloads
#   DURATION=20 ROUNDS=5 bench/forwarder_bench.sh
#   WORKLOADS="new slow" bench/forwarder_bench.sh
#
# Workloads, each measured with dnsperf over UDP:
#   cached   1,000 names answered from each server's cache (warmed first)
#   blocked  1,000 names each server answers locally (NXDOMAIN)
#   new      names never asked before: every query goes upstream (ours over DoH,
#            dnsdist and unbound over DoT)
#   latency  cached and blocked names at 5,000 queries per second, percentiles
# Each figure is the median of ROUNDS rounds in which the servers take turns.
#   slow     10,000 queries at once towards an upstream that answers after 1 s; memory
#            of the forwarder before, at its peak and after
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BIN=${BIN:-$ROOT/build/release/bin}
PY=/usr/bin/python3
DURATION=${DURATION:-10}
PERF_THREADS=${PERF_THREADS:-3}
PERF_CLIENTS=${PERF_CLIENTS:-30}
PERF_OUTSTANDING=${PERF_OUTSTANDING:-300}
UDP_THREADS=${UDP_THREADS:-0}
NEW_NAMES=${NEW_NAMES:-600000}
ROUNDS=${ROUNDS:-3}
LATENCY_DURATION=${LATENCY_DURATION:-5}
NEW_OUTSTANDING=${NEW_OUTSTANDING:-1000}
WORKLOADS=" ${WORKLOADS:-cached blocked new latency slow} "
wants() { [[ $WORKLOADS == *" $1 "* ]]; }

[[ -x $BIN/ForwarderBenchServer ]] || { echo "build first: bash scripts/build.sh release" >&2; exit 2; }
for tool in unbound dnsdist dnsperf dig openssl; do
  command -v "$tool" >/dev/null || { echo "missing $tool: bash scripts/setup.sh" >&2; exit 2; }
done

WORK=$(mktemp -d /tmp/zemb-forwarder-bench.XXXXXX)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n ${KEEP:-} ]] && echo "kept $WORK" >&2 || rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"

free_port() {
  "$PY" - <<'EOF'
import socket
while True:
    t = socket.socket(); t.bind(("127.0.0.1", 0)); port = t.getsockname()[1]
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        u.bind(("127.0.0.1", port)); break
    except OSError:
        pass
    finally:
        u.close(); t.close()
print(port)
EOF
}

wait_answer() {  # port name
  for _ in $(seq 1 200); do
    if dig @127.0.0.1 -p "$1" "$2" A +tries=1 +time=1 +short 2>/dev/null | grep -q .; then return 0; fi
    sleep 0.1
  done
  echo "server on port $1 did not answer $2" >&2
  exit 1
}

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

unbound_server_head() {  # pidfile: how both unbound configurations begin their server: clause
  cat <<EOF
server:
  verbosity: 0
  use-syslog: no
  logfile: ""
  username: ""
  chroot: ""
  directory: "$WORK"
  pidfile: "$WORK/$1"
  module-config: "iterator"
EOF
}

# --- certificates: a CA and the upstream's certificate ------------------------------
UPSTREAM_NAME=upstream.bench.test
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Bench CA" \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$UPSTREAM_NAME" \
  -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:%s,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
  "$UPSTREAM_NAME" >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
  -out server.pem 2>/dev/null
export SSL_CERT_FILE=$WORK/ca.pem

# --- query files --------------------------------------------------------------------
for i in $(seq 1 1000); do echo "c$i.bench.test A"; done >cached.txt
for i in $(seq 1 1000); do echo "b$i.blocked.bench.test A"; done >blocked.txt
# Names never asked before: one file per server and round, and one for the slow test.
"$PY" - "$NEW_NAMES" "$ROUNDS" <<'EOF'
import sys
count, rounds = int(sys.argv[1]), int(sys.argv[2])
for server in ("zemb", "dnsdist", "unbound"):
    for round in range(1, rounds + 1):
        with open(f"new-{server}-{round}.txt", "w") as out:
            out.writelines(f"n{i}.r{round}.{server}.new.bench.test A\n" for i in range(1, count + 1))
with open("slow-10k.txt", "w") as out:
    out.writelines(f"n{i}.slow.new.bench.test A\n" for i in range(1, 10001))
EOF

# --- the upstream: unbound with DoT and DoH ------------------------------------------
UP_DNS=$(free_port); UP_DOT=$(free_port); UP_DOH=$(free_port)
{
  unbound_server_head upstream.pid
  cat <<EOF
  num-threads: 2
  so-reuseport: yes
  interface-automatic: no
  do-ip6: no
  interface: 127.0.0.1@$UP_DNS
  interface: 127.0.0.1@$UP_DOT
  interface: 127.0.0.1@$UP_DOH
  port: $UP_DNS
  tls-port: $UP_DOT
  https-port: $UP_DOH
  http-endpoint: "/dns-query"
  http-max-streams: 1000
  tls-service-key: "$WORK/server.key"
  tls-service-pem: "$WORK/server.pem"
  incoming-num-tcp: 1000
  num-queries-per-thread: 4096
  access-control: 127.0.0.0/8 allow
  do-not-query-localhost: yes
  local-zone: "bench.test." static
  local-data: "health.bench.test. 300 IN A 192.0.2.1"
  local-zone: "new.bench.test." redirect
  local-data: "new.bench.test. 300 IN A 192.0.2.7"
EOF
  for i in $(seq 1 1000); do echo "  local-data: \"c$i.bench.test. 3600 IN A 192.0.2.$((i % 250 + 1))\""; done
  cat <<EOF
forward-zone:
  name: "."
  forward-addr: 127.0.0.1@1
EOF
} >upstream.conf
unbound -d -c upstream.conf 2>upstream.log &
PIDS+=($!)
wait_answer "$UP_DNS" health.bench.test

# --- the three servers under test ----------------------------------------------------
ZEMB=$(free_port); DNSDIST=$(free_port); UNBOUND=$(free_port)

echo "blocked.bench.test" >zemb-blocklist.txt
"$BIN/ForwarderBenchServer" --port "$ZEMB" --doh-host "$UPSTREAM_NAME" --doh-port "$UP_DOH" \
  --blocklist zemb-blocklist.txt --sinkhole nxdomain --udp-threads "$UDP_THREADS" >zemb.out 2>zemb.err &
ZEMB_PID=$!
PIDS+=($ZEMB_PID)

cat >dnsdist.conf <<EOF
setLocal("127.0.0.1:$DNSDIST")
setSecurityPollSuffix("")  -- no look-up of its own release status: nothing leaves the machine
setACL({"127.0.0.0/8"})
newServer({address="127.0.0.1:$UP_DOT", tls="openssl", subjectName="$UPSTREAM_NAME",
           caStore="$WORK/ca.pem", validateCertificates=true, checkName="health.bench.test."})
getPool(""):setCache(newPacketCache(200000, {maxTTL=86400}))
local blocked = newSuffixMatchNode()
blocked:add("blocked.bench.test.")
addAction(SuffixMatchNodeRule(blocked), RCodeAction(DNSRCode.NXDOMAIN))
EOF
dnsdist --supervised --disable-syslog -C dnsdist.conf >dnsdist.log 2>&1 &
PIDS+=($!)

{
  unbound_server_head forwarder.pid
  cat <<EOF
  num-threads: 1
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
unbound -d -c unbound-forwarder.conf 2>unbound-forwarder.log &
PIDS+=($!)

for port in $ZEMB $DNSDIST $UNBOUND; do wait_answer "$port" health.bench.test; done

declare -A PORT=([zemb]=$ZEMB [dnsdist]=$DNSDIST [unbound]=$UNBOUND)
SERVERS=(zemb dnsdist unbound)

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
echo "   ZembDNS: $(grep -c ^processor /proc/cpuinfo) cores, UDP threads ${UDP_THREADS/#0/sized to the machine}"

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
echo "   new names: ours over DoH, dnsdist and unbound over DoT; answer codes of each round:"
awk '$2 == "new" {codes[$1] = codes[$1] " " $5} END {for (s in codes) printf "     %-8s%s\n", s, codes[s]}' \
  throughput.txt | sort

if wants latency; then
  echo
  echo "-- latency at 5,000 queries per second, microseconds (p50 p99 p99.9), median of $ROUNDS rounds"
  for server in "${SERVERS[@]}"; do
    for workload in cached blocked; do
      printf '%-8s %-7s %s\n' "$server" "$workload" "$(median_of latency.txt "$server" "$workload" 3 4 5)"
    done
  done
fi

wants slow || exit 0
echo
echo "-- 10,000 queries at once towards an upstream that answers after 1 s"
"$PY" "$ROOT/bench/slow_doh_server.py" --cert server.pem --key server.key --delay 1 >slow.out 2>slow.err &
PIDS+=($!)
for _ in $(seq 1 100); do grep -q LISTENING slow.out 2>/dev/null && break; sleep 0.1; done
SLOW_DOH=$(awk '/LISTENING/ {print $2}' slow.out)
SLOWZEMB=$(free_port)
"$BIN/ForwarderBenchServer" --port "$SLOWZEMB" --doh-host "$UPSTREAM_NAME" --doh-port "$SLOW_DOH" \
  --udp-threads "$UDP_THREADS" >slowzemb.out 2>slowzemb.err &
SLOWZEMB_PID=$!
PIDS+=($SLOWZEMB_PID)
wait_answer "$SLOWZEMB" warm.slow.new.bench.test
before=$(rss_kb "$SLOWZEMB_PID")
peak=$before
( while kill -0 "$SLOWZEMB_PID" 2>/dev/null; do rss_kb "$SLOWZEMB_PID"; sleep 0.05; done ) >rss.log 2>/dev/null &
SAMPLER=$!
start=$(date +%s.%N)
dnsperf -s 127.0.0.1 -p "$SLOWZEMB" -d slow-10k.txt -n 1 -q 10000 -c 50 -T 2 -t 30 -b 8192 >slow-perf.out 2>&1 || true
elapsed=$(echo "$(date +%s.%N) - $start" | bc)
sleep 5
after=$(rss_kb "$SLOWZEMB_PID")
kill "$SAMPLER" 2>/dev/null || true
peak=$(sort -n rss.log | tail -1)
grep -E 'Queries sent|Queries completed|Queries lost|Response codes' slow-perf.out | sed 's/^ */   /'
printf '   run took %.1f s; forwarder RSS before %s kB, peak %s kB, 5 s after %s kB\n' "$elapsed" "$before" "$peak" "$after"
echo "   load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
