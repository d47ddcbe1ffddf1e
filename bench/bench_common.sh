# Helpers the loopback load tests share; sourced with PY set. enter_work_folder first.

# A fresh folder for the run, made the current one; every PID in PIDS is stopped and the
# folder removed on exit (kept with KEEP=1).
enter_work_folder() {  # name
  WORK=$(mktemp -d "/tmp/$1.XXXXXX")
  PIDS=()
  trap cleanup EXIT
  cd "$WORK"
}
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n ${KEEP:-} ]] && echo "kept $WORK" >&2 || rm -rf "$WORK"
}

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

# The upstream unbound's server lines: plain DNS, DoT and DoH on UP_DNS, UP_DOT and UP_DOH,
# with the certificate of make_certificates, answering health.bench.test and every name
# below new.bench.test itself.
unbound_upstream_lines() {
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
}

# A CA and the upstream's certificate (for $UPSTREAM_NAME and 127.0.0.1) in the
# current folder; SSL_CERT_FILE names the CA for the servers under test.
UPSTREAM_NAME=upstream.bench.test
make_certificates() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Bench CA" \
    -keyout ca.key -out ca.pem 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$UPSTREAM_NAME" \
    -keyout server.key -out server.csr 2>/dev/null
  printf 'subjectAltName=DNS:%s,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    "$UPSTREAM_NAME" >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
    -out server.pem 2>/dev/null
  export SSL_CERT_FILE=$WORK/ca.pem
}


# One query at a time over UDP: prints the round trip of each answered one in ms.
write_ask_script() {
cat >ask.py <<'EOF'
import random, socket, struct, sys, time
port, names = int(sys.argv[1]), sys.argv[2:]
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.settimeout(5)
for name in names:
    ident = random.randrange(65536)
    query = struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0)
    query += b"".join(bytes([len(p)]) + p.encode() for p in name.strip(".").split(".")) + b"\0\0\1\0\1"
    start = time.perf_counter()
    sock.sendto(query, ("127.0.0.1", port))
    try:
        while struct.unpack("!H", sock.recv(4096)[:2])[0] != ident:
            pass
        print(f"{(time.perf_counter() - start) * 1000:.3f}")
    except socket.timeout:
        print("lost")
EOF
}
median() { grep -v lost | sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else print v[int((NR + 1) / 2)]}'; }
