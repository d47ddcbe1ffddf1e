"""Misbehaving DoH and DoT upstreams for the resolver tests, on 127.0.0.1 only.

Usage: resolver_upstream_server.py CERT KEY [--delay HOST=MS ...]
Prints "LISTENING <https> <dot-silent> <dot-length5> <dot-short> <dot-garbage> <dot-echo>
<dot-zone> <dot-reverse> <dot-records> <dot-mismatch> <dot-late> <dot-serial> <dot-dropping>"
once every listener accepts connections.

HTTPS paths (POST body or GET "dns" item):
  /status404  HTTP 404
  /short      200 with an 11-byte body
  /garbage    200 with a 12-byte body that is not a DNS message
  /hang       no answer for 60 seconds
  /late       a zone reply (below) 8 seconds after the request: one that a client's time
              limit should have given up on
  /type99     a reply with one answer of type 99 (rdata: the string "v=spf1 -all")
  /echo       200 with a real reply: the query's ID and question, and one TXT answer whose
              strings are the method, the path with its query, Content-Type, Accept and
              User-Agent as received ("-" when absent)
  /dns-query  a zone reply (below); the presets' DoH path
  /zembtest   the same; the DoH path of the NextDNS preset with the tests' profile ID
  /ad         a zone reply with the AD bit set
  /servfail   SERVFAIL with the question and no records
  /mismatch   a mismatched reply (below)
  /refused    REFUSED with the question and no records, the AD bit set
  /nxdomain   NXDOMAIN with the question and no records, whatever the name
  /nodata     NOERROR with the question and no records
  /address/<a>,<b>,...  NOERROR with one A record for each IPv4 and one AAAA record for each
              IPv6 address given, in their order, whatever the question
  /closeidle  a zone reply to a connection's first request, kept alive; the connection's
              next request closes it unanswered (an idle close meeting a request)
  Zone replies over HTTPS wait MS milliseconds when the Host header names a HOST given
  with --delay, and MS more for a name whose first label is "w" and MS ("w2500-a.slow.example").
Zone reply: the query's ID and question; NXDOMAIN without records for a name starting
with "nx.", otherwise one TXT answer "<how> <name> do=<0|1>", where how is the method and
path ("POST /dns-query") or "DoT", name is the question name ("." for the root) and do
the DNSSEC OK bit of the query's EDNS record.
DoT listeners, after the TLS handshake and the framed query:
  silent      never answers; holds the connection until the client goes
  length5     announces a length of 5 and sends 5 bytes
  short       announces 100 bytes, sends 20 and closes
  garbage     a correctly framed 12-byte body that is not a DNS message (with the
              query's ID, so a client matching replies by ID takes it as the reply)
  echo        a correctly framed reply: the query's ID and question, QR set, no records
  zone        a zone reply
  reverse     reads two queries, then sends their zone replies, the second one's first
  records     reads eight queries, then sends their zone replies, last query first, each
              in a TLS record of its own, all eight in one TCP segment; eight queries
              in a zone "together<N>.<rest>" are held until N queries in that zone have
              come in on any connection (a burst is answered only once all of it is
              placed); a probe for the root is answered at once, outside the eight
  mismatch    a mismatched reply (below)
  late        a zone reply 8 seconds after the query
  serial      zone replies strictly in the order of the connection's queries, one at a
              time: a name whose first label is "w" and MS waits MS milliseconds, and
              every query behind it on that connection waits for it too; after the reply
              to a name whose first label starts with "junkids", the connection answers
              nothing more and sends, every 0.5 s, a reply carrying an ID none of its
              queries had
  dropping    zone replies, at once and in any order, but of the names a connection asks
              that no connection asked before, every second one is never answered (the
              2nd, 4th...); a name dropped once is answered wherever it comes again (a
              copy), and a probe for the root is always answered
echo, zone, reverse, records, mismatch and serial answer every query on the connection until the
client goes.
Mismatched reply: the first copy of a query (by its question) gets the reply named by the
question name's first label, with the query's ID; a copy sent again gets a zone reply, so
a client that sends the query twice is answered.
  otherquestion  a reply to "another-question-entirely.example" of the asked type (longer
                 than the tests' names), one A-sized answer
  othertype      the question with 32 added to its type (HTTPS, 65, becomes 97), one answer
  twoquestions   the question twice (QDCOUNT 2), one answer
  uppercase      a zone reply with the question name in capitals (a good reply)
"""
import http.server
import socket
import ssl
import struct
import sys
import threading
import time

# Header claiming one question, with nothing after it.
GARBAGE = bytes([0x12, 0x34, 0x81, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00])


def question_end(query):
    offset = 12
    while query[offset] != 0:
        offset += 1 + query[offset]
    return offset + 1 + 4


def txt_reply(query, strings, record_type=16):
    end = question_end(query)
    header = query[:2] + struct.pack(">HHHHH", 0x8180, 1, 1, 0, 0)
    rdata = b"".join(bytes([len(s)]) + s for s in strings)
    answer = struct.pack(">HHHIH", 0xC00C, record_type, 1, 60, len(rdata)) + rdata
    return header + query[12:end] + answer


def question_name(query):
    labels = []
    offset = 12
    while query[offset] != 0:
        length = query[offset]
        labels.append(query[offset + 1:offset + 1 + length].decode("ascii", "replace"))
        offset += 1 + length
    return ".".join(labels) if labels else "."


def dnssec_ok(query):
    end = question_end(query)
    additional_count = struct.unpack(">H", query[10:12])[0]
    # Only the form the engine sends: one OPT record with the root owner right after the question.
    if additional_count == 0 or len(query) < end + 11 or query[end] != 0:
        return False
    record_type, _, ttl = struct.unpack(">HHI", query[end + 1:end + 9])
    return record_type == 41 and bool(ttl & 0x8000)


def zone_reply(query, how, flags=0x8180):
    end = question_end(query)
    name = question_name(query)
    if name.startswith("nx."):
        return query[:2] + struct.pack(">HHHHH", flags | 3, 1, 0, 0, 0) + query[12:end]
    text = "%s %s do=%d" % (how, name, dnssec_ok(query))
    reply = bytearray(txt_reply(query, [text.encode()[:255]]))
    reply[2:4] = struct.pack(">H", flags)
    return bytes(reply)


def address_reply(query, addresses):
    end = question_end(query)
    records = b""
    for text in addresses:
        family, record_type = (socket.AF_INET6, 28) if ":" in text else (socket.AF_INET, 1)
        rdata = socket.inet_pton(family, text)
        records += struct.pack(">HHHIH", 0xC00C, record_type, 1, 60, len(rdata)) + rdata
    header = query[:2] + struct.pack(">HHHHH", 0x8180, 1, len(addresses), 0, 0)
    return header + query[12:end] + records


def servfail_reply(query, flags=0x8182):
    end = question_end(query)
    return query[:2] + struct.pack(">HHHHH", flags, 1, 0, 0, 0) + query[12:end]


MISMATCH_SEEN = set()
MISMATCH_LOCK = threading.Lock()


def mismatch_reply(query, how):
    end = question_end(query)
    question = query[12:end]
    with MISMATCH_LOCK:
        again = question.lower() in MISMATCH_SEEN
        MISMATCH_SEEN.add(question.lower())
    kind = question_name(query).split(".")[0].lower()
    if again or kind not in ("otherquestion", "othertype", "twoquestions", "uppercase"):
        return zone_reply(query, how)
    if kind == "uppercase":
        reply = zone_reply(query, how)
        return reply[:12] + question[:-4].upper() + reply[end - 4:]
    record_type = struct.unpack(">H", question[-4:-2])[0]
    questions = [question]
    if kind == "otherquestion":
        questions = [b"\x19another-question-entirely\x07example\x00" + question[-4:]]
    elif kind == "othertype":
        record_type += 32
        questions = [question[:-4] + struct.pack(">H", record_type) + question[-2:]]
    elif kind == "twoquestions":
        questions = [question, question]
    header = query[:2] + struct.pack(">HHHHH", 0x8180, len(questions), 1, 0, 0)
    answer = struct.pack(">HHHIH", 0xC00C, record_type, 1, 60, 4) + bytes([192, 0, 2, 66])
    return header + b"".join(questions) + answer


DELAYS = {}


def named_delay(query):
    """The MS of a name whose first label is "w" and MS ("w2500-a.slow.example"), else 0."""
    first = question_name(query).split(".")[0].lower()
    if first[:1] == "w" and first[1:2].isdigit():
        return int("".join(c for c in first[1:].split("-")[0] if c.isdigit()))
    return 0


def send_unknown_ids(connection, first_reply, seen_ids):
    """Drops the queries the client sends and writes first_reply under an ID none of them
    had, every 0.5 s, until the client goes."""
    received = b""
    unknown = 0xF000
    next_at = time.monotonic()
    while True:
        if time.monotonic() >= next_at:
            while unknown in seen_ids:
                unknown = 0xF000 + (unknown + 1 - 0xF000) % 0x0FFF
            reply = struct.pack(">H", unknown) + first_reply[2:]
            connection.sendall(struct.pack(">H", len(reply)) + reply)
            unknown = 0xF000 + (unknown + 1 - 0xF000) % 0x0FFF
            next_at = time.monotonic() + 0.5
        connection.settimeout(max(0.01, next_at - time.monotonic()))
        try:
            chunk = connection.recv(4096)
        except socket.timeout:
            continue
        if not chunk:
            return
        received += chunk
        while len(received) >= 4 and len(received) >= 2 + struct.unpack(">H", received[:2])[0]:
            seen_ids.add(struct.unpack(">H", received[2:4])[0])
            received = received[2 + struct.unpack(">H", received[:2])[0]:]


def base64url_decode(text):
    import base64
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/dns-message")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def query(self):
        if self.command == "POST":
            return self.rfile.read(int(self.headers.get("Content-Length", "0")))
        items = [item.split("=", 1) for item in self.path.split("?", 1)[1].split("&")]
        return base64url_decode([value for name, value in items if name == "dns"][-1])

    def handle_any(self):
        route = self.path.split("?", 1)[0]
        query = self.query()
        if route == "/status404":
            return self.reply(404, b"not found")
        if route == "/short":
            return self.reply(200, b"x" * 11)
        if route == "/garbage":
            return self.reply(200, GARBAGE)
        if route == "/type99":
            return self.reply(200, txt_reply(query, [b"v=spf1 -all"], record_type=99))
        if route in ("/dns-query", "/zembtest", "/ad"):
            delay = DELAYS.get(self.headers.get("Host", "").rsplit(":", 1)[0], 0)
            time.sleep((delay + named_delay(query)) / 1000)
            how = "%s %s" % (self.command, route)
            return self.reply(200, zone_reply(query, how, 0x81A0 if route == "/ad" else 0x8180))
        if route == "/servfail":
            return self.reply(200, servfail_reply(query))
        if route == "/mismatch":
            return self.reply(200, mismatch_reply(query, "%s %s" % (self.command, route)))
        if route == "/refused":
            return self.reply(200, servfail_reply(query, 0x81A5))
        if route == "/nxdomain":
            return self.reply(200, servfail_reply(query, 0x8183))
        if route == "/nodata":
            return self.reply(200, servfail_reply(query, 0x8180))
        if route.startswith("/address/"):
            return self.reply(200, address_reply(query, route[len("/address/"):].split(",")))
        if route == "/closeidle":
            # One handler a connection.
            self.served = getattr(self, "served", 0) + 1
            if self.served > 1:
                self.close_connection = True
                return
            return self.reply(200, zone_reply(query, "%s %s" % (self.command, route)))
        if route == "/hang":
            time.sleep(60)
            return self.reply(200, GARBAGE)
        if route == "/late":
            time.sleep(LATE_SECONDS)
            return self.reply(200, zone_reply(query, "%s %s" % (self.command, route)))
        if route == "/echo":
            seen = [self.command, self.path] + [
                self.headers.get(name, "-") for name in ("Content-Type", "Accept", "User-Agent")]
            return self.reply(200, txt_reply(query, [s.encode()[:255] for s in seen]))
        self.reply(400, b"unknown path")

    do_GET = handle_any
    do_POST = handle_any


def read_exactly(connection, count):
    data = b""
    while len(data) < count:
        chunk = connection.recv(count - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


DROPPED = set()
DROPPED_LOCK = threading.Lock()


def drops(query, new_names):
    """Whether the dropping listener leaves this query unanswered; new_names is a one-item
    list counting the names new to the server that the connection asked."""
    name = question_name(query).lower()
    if name == ".":
        return False
    with DROPPED_LOCK:
        if name in DROPPED:
            return False
        new_names[0] += 1
        if new_names[0] % 2 == 1:
            return False
        DROPPED.add(name)
        return True


RECORDS_BATCH = 8
# Past the clients' 6 s limit, by less than a limit a slower client might have: a reply that
# comes this late is never taken.
LATE_SECONDS = 8


TOGETHER = threading.Condition()
TOGETHER_SEEN = {}


def hold_until_together(queries):
    """Waits until, for every zone "together<N>.<rest>" the queries' names are in, N queries
    in it have come in on any connection."""
    zones = []
    for query in queries:
        labels = question_name(query).split(".")
        zones += [".".join(labels[i:]) for i in range(1, len(labels)) if labels[i].startswith("together")]
    with TOGETHER:
        for zone in zones:
            TOGETHER_SEEN[zone] = TOGETHER_SEEN.get(zone, 0) + 1
        TOGETHER.notify_all()
        TOGETHER.wait_for(lambda: all(TOGETHER_SEEN[zone] >= int(zone.split(".")[0][len("together"):])
                                      for zone in zones))


def serve_dot(connection, mode):
    try:
        while True:
            length = struct.unpack(">H", read_exactly(connection, 2))[0]
            query = read_exactly(connection, length)
            if mode == "silent":
                while connection.recv(4096):
                    pass
            elif mode == "length5":
                connection.sendall(struct.pack(">H", 5) + b"12345")
                while connection.recv(4096):
                    pass
            elif mode == "short":
                connection.sendall(struct.pack(">H", 100) + b"x" * 20)
            elif mode == "garbage":
                reply = query[:2] + GARBAGE[2:]
                connection.sendall(struct.pack(">H", len(reply)) + reply)
            elif mode == "echo":
                reply = query[:2] + struct.pack(">HHHHH", 0x8180, 1, 0, 0, 0) + query[12:question_end(query)]
                connection.sendall(struct.pack(">H", len(reply)) + reply)
                continue
            elif mode in ("zone", "mismatch"):
                reply = zone_reply(query, "DoT") if mode == "zone" else mismatch_reply(query, "DoT")
                connection.sendall(struct.pack(">H", len(reply)) + reply)
                continue
            elif mode == "serial":
                seen_ids = set()
                while True:
                    seen_ids.add(query[:2])
                    time.sleep(named_delay(query) / 1000)
                    reply = zone_reply(query, "DoT")
                    connection.sendall(struct.pack(">H", len(reply)) + reply)
                    if question_name(query).split(".")[0].lower().startswith("junkids"):
                        send_unknown_ids(connection, reply, {struct.unpack(">H", i)[0] for i in seen_ids})
                    length = struct.unpack(">H", read_exactly(connection, 2))[0]
                    query = read_exactly(connection, length)
            elif mode == "dropping":
                new_names = [0]
                while True:
                    if not drops(query, new_names):
                        reply = zone_reply(query, "DoT")
                        connection.sendall(struct.pack(">H", len(reply)) + reply)
                    length = struct.unpack(">H", read_exactly(connection, 2))[0]
                    query = read_exactly(connection, length)
            elif mode == "late":
                time.sleep(LATE_SECONDS)
                reply = zone_reply(query, "DoT")
                connection.sendall(struct.pack(">H", len(reply)) + reply)
                continue
            elif mode == "records":
                queries = []
                while True:
                    if question_name(query) == ".":
                        reply = zone_reply(query, "DoT")
                        connection.sendall(struct.pack(">H", len(reply)) + reply)
                    else:
                        queries.append(query)
                    if len(queries) == RECORDS_BATCH:
                        break
                    length = struct.unpack(">H", read_exactly(connection, 2))[0]
                    query = read_exactly(connection, length)
                hold_until_together(queries)
                connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
                for earlier in reversed(queries):
                    reply = zone_reply(earlier, "DoT")
                    connection.sendall(struct.pack(">H", len(reply)) + reply)
                connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 0)
                continue
            elif mode == "reverse":
                length = struct.unpack(">H", read_exactly(connection, 2))[0]
                second = read_exactly(connection, length)
                replies = [zone_reply(second, "DoT"), zone_reply(query, "DoT")]
                connection.sendall(b"".join(struct.pack(">H", len(r)) + r for r in replies))
                continue
            break
    except (OSError, ConnectionError, ssl.SSLError):
        pass
    finally:
        try:
            connection.close()
        except OSError:
            pass


def dot_listener(context, mode):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)

    def accept_loop():
        while True:
            raw, _ = listener.accept()

            def handshake_and_serve(raw=raw):
                try:
                    connection = context.wrap_socket(raw, server_side=True)
                except (OSError, ssl.SSLError):
                    raw.close()
                    return
                serve_dot(connection, mode)

            threading.Thread(target=handshake_and_serve, daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    return listener.getsockname()[1]


class TLSServer(http.server.ThreadingHTTPServer):
    """Each connection shakes hands on its own thread: a handshake in the accept loop would
    hold up every connection behind one whose client is slow to answer, and a client
    opening several at once would find the backlog full."""

    daemon_threads = True
    request_queue_size = 128

    def __init__(self, context):
        self.context = context
        super().__init__(("127.0.0.1", 0), Handler)

    def get_request(self):
        raw, address = self.socket.accept()
        return self.context.wrap_socket(raw, server_side=True, do_handshake_on_connect=False), address

    def finish_request(self, request, client_address):
        try:
            request.do_handshake()
        except (OSError, ssl.SSLError):
            return
        super().finish_request(request, client_address)


def main():
    certificate, key = sys.argv[1], sys.argv[2]
    options = sys.argv[3:]
    while options:
        if options[0] != "--delay" or len(options) < 2:
            sys.exit("unknown option " + options[0])
        host, milliseconds = options[1].split("=", 1)
        DELAYS[host] = int(milliseconds)
        options = options[2:]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)

    https = TLSServer(context)
    threading.Thread(target=https.serve_forever, daemon=True).start()

    ports = [https.server_address[1]]
    for mode in ("silent", "length5", "short", "garbage", "echo", "zone", "reverse", "records", "mismatch", "late", "serial",
                 "dropping"):
        ports.append(dot_listener(context, mode))
    print("LISTENING " + " ".join(str(port) for port in ports), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
