#!/usr/bin/python3
"""Sends COUNT queries for new names at once over UDP to a DNS server on 127.0.0.1, and
while they are out a probe query every 100 ms for PROBE (a name the server answers
locally). Prints one summary line:

    sent N answered N servfail N noerror N other N lost N first_ms X last_ms X
    max_wait_ms X probes N probe_max_ms X probe_median_ms X probe_lost N

max_wait_ms is the longest time from sending a query to its reply.

    burst_client.py PORT COUNT PREFIX [PROBE] [TIMEOUT_SECONDS]
"""

import random
import select
import socket
import struct
import sys
import time


def query(ident, name):
    header = struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0)
    labels = b"".join(bytes([len(p)]) + p.encode() for p in name.strip(".").split("."))
    return header + labels + b"\0\0\1\0\1"


def main():
    port, count, prefix = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    probe = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None
    timeout = float(sys.argv[5]) if len(sys.argv) > 5 else 15.0
    # Many sockets, so one socket's receive buffer never drops replies.
    sockets = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(max(1, count // 200))]
    for s in sockets:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        s.setblocking(False)
    probe_socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe_socket.setblocking(False)
    target = ("127.0.0.1", port)

    sent_at, rcodes = {}, {}
    for i in range(count):
        s = sockets[i % len(sockets)]
        ident = i & 0xFFFF
        key = (s.fileno(), ident)
        sent_at[key] = time.monotonic()
        s.sendto(query(ident, f"n{i}.{prefix}"), target)
    start = min(sent_at.values())
    done_at = {}
    probes, probe_out = [], None
    next_probe = time.monotonic()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and (len(done_at) < count or probe_out):
        now = time.monotonic()
        if probe and probe_out is None and now >= next_probe and len(done_at) < count:
            ident = random.randrange(65536)
            probe_out = (ident, now)
            probe_socket.sendto(query(ident, probe), target)
        if probe_out and now - probe_out[1] > 2.0:
            probes.append(None)
            probe_out = None
            next_probe = now + 0.1
        readable, _, _ = select.select(sockets + [probe_socket], [], [], 0.01)
        for s in readable:
            while True:
                try:
                    data = s.recv(65535)
                except BlockingIOError:
                    break
                if len(data) < 12:
                    continue
                ident, flags = struct.unpack("!HH", data[:4])
                if s is probe_socket:
                    if probe_out and ident == probe_out[0]:
                        probes.append((time.monotonic() - probe_out[1]) * 1000)
                        probe_out = None
                        next_probe = time.monotonic() + 0.1
                    continue
                key = (s.fileno(), ident)
                if key in sent_at and key not in done_at:
                    done_at[key] = time.monotonic()
                    rcodes[key] = flags & 0xF
    waits = [(done_at[k] - sent_at[k]) * 1000 for k in done_at]
    answered = [p for p in probes if p is not None]
    answered.sort()
    codes = list(rcodes.values())
    print(f"sent {count} answered {len(done_at)} servfail {codes.count(2)} noerror {codes.count(0)} "
          f"other {len(codes) - codes.count(2) - codes.count(0)} lost {count - len(done_at)} "
          f"first_ms {min(waits, default=0):.1f} last_ms {(max(done_at.values(), default=start) - start) * 1000:.1f} "
          f"max_wait_ms {max(waits, default=0):.1f} probes {len(answered)} "
          f"probe_max_ms {max(answered, default=0):.2f} "
          f"probe_median_ms {answered[len(answered) // 2] if answered else 0:.2f} "
          f"probe_lost {len(probes) - len(answered)}")


main()
