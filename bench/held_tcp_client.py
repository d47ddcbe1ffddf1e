#!/usr/bin/python3
"""Holds HELD TCP connections to a DNS server on 127.0.0.1, each with one query for a new
name sent (towards an upstream that never answers, so they wait), then asks PROBE (a
name the server answers locally) PROBES times over TCP, each on a new connection, and
as often over UDP. Prints one summary line:

    held N closed_unanswered N tcp_probes N tcp_answered N tcp_max_ms X
    udp_probes N udp_answered N udp_max_ms X

closed_unanswered counts held connections the server closed without a reply by the time
the probes are done.

    held_tcp_client.py PORT HELD PREFIX PROBE [PROBES] [PROBE_TIMEOUT_SECONDS]
"""

import resource
import select
import socket
import struct
import sys
import time


def query(ident, name):
    header = struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0)
    labels = b"".join(bytes([len(p)]) + p.encode() for p in name.strip(".").split("."))
    return header + labels + b"\0\0\1\0\1"


def framed(message):
    return struct.pack("!H", len(message)) + message


def tcp_probe(port, name, timeout):
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(framed(query(0x5151, name)))
            data = b""
            while len(data) < 2 or len(data) < 2 + struct.unpack("!H", data[:2])[0]:
                chunk = s.recv(4096)
                if not chunk:
                    return None
                data += chunk
            return (time.monotonic() - start) * 1000
    except OSError:
        return None


def udp_probe(port, name, timeout):
    start = time.monotonic()
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        s.sendto(query(0x5252, name), ("127.0.0.1", port))
        try:
            s.recvfrom(4096)
        except OSError:
            return None
    return (time.monotonic() - start) * 1000


def main():
    port, held, prefix, probe = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    probes = int(sys.argv[5]) if len(sys.argv) > 5 else 25
    timeout = float(sys.argv[6]) if len(sys.argv) > 6 else 2.0
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    connections = []
    for i in range(held):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(framed(query(i & 0xFFFF, f"h{i}.{prefix}")))
        connections.append(s)
    time.sleep(0.2)  # let the server read every held query
    tcp = [tcp_probe(port, probe, timeout) for _ in range(probes)]
    udp = [udp_probe(port, probe, timeout) for _ in range(probes)]
    closed = 0
    readable, _, _ = select.select(connections, [], [], 0)
    for s in readable:
        try:
            if not s.recv(1, socket.MSG_DONTWAIT):
                closed += 1
        except OSError:
            closed += 1
    for s in connections:
        s.close()
    answered_tcp = [t for t in tcp if t is not None]
    answered_udp = [t for t in udp if t is not None]
    print(f"held {held} closed_unanswered {closed} tcp_probes {probes} tcp_answered {len(answered_tcp)} "
          f"tcp_max_ms {max(answered_tcp, default=0):.1f} udp_probes {probes} udp_answered {len(answered_udp)} "
          f"udp_max_ms {max(answered_udp, default=0):.1f}")


main()
