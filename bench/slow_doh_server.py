#!/usr/bin/python3
"""A DNS-over-HTTPS upstream (HTTP/2, POST and GET; with --http1 HTTP/1.1 only, one request
at a time a connection) that answers every query after a delay with A 192.0.2.77, for the
forwarder's load tests. Loopback only.

    slow_doh_server.py --cert server.pem --key server.key [--delay 1.0] [--port 0] [--http1]

Prints "LISTENING <port>" once it accepts connections, and on SIGTERM/SIGINT (or SIGUSR1,
which goes on serving and counts afresh) the requests it received, answered, the
connections it accepted and the most open at once:

    requests N answered N connections N peak N
"""

import argparse
import asyncio
import base64
import signal
import ssl
import struct
import sys
import urllib.parse

import h2.config
import h2.connection
import h2.events
import h2.settings

ANSWERED = 0
REQUESTS = 0
CONNECTIONS = 0
OPEN = 0
PEAK = 0


def opened():
    global CONNECTIONS, OPEN, PEAK
    CONNECTIONS += 1
    OPEN += 1
    PEAK = max(PEAK, OPEN)


def closed():
    global OPEN
    OPEN -= 1


def report():
    print("requests", REQUESTS, "answered", ANSWERED, "connections", CONNECTIONS, "peak", PEAK, flush=True)


def report_afresh():
    global REQUESTS, ANSWERED, CONNECTIONS, PEAK
    report()
    REQUESTS = ANSWERED = CONNECTIONS = 0
    PEAK = OPEN


def reply_for(query: bytes) -> bytes:
    """Header with QR and RA set, the first question, and one A record pointing at it."""
    if len(query) < 12:
        return b""
    offset = 12
    while offset < len(query) and query[offset] != 0:
        offset += 1 + query[offset]
    end = offset + 5
    if end > len(query):
        return b""
    flags = 0x8180 | (struct.unpack("!H", query[2:4])[0] & 0x0100)
    header = query[0:2] + struct.pack("!HHHHH", flags, 1, 1, 0, 0)
    answer = struct.pack("!HHHIH", 0xC00C, 1, 1, 60, 4) + bytes([192, 0, 2, 77])
    return header + query[12:end] + answer


class DoHProtocol(asyncio.Protocol):
    def __init__(self, delay: float):
        self.delay = delay
        config = h2.config.H2Configuration(client_side=False, header_encoding="utf-8")
        self.connection = h2.connection.H2Connection(config=config)
        self.transport = None
        self.requests = {}  # stream id -> (path, body)

    def connection_made(self, transport):
        opened()
        self.transport = transport
        self.connection.local_settings = h2.settings.Settings(
            client=False,
            initial_values={
                h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: 100000,
                h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: 1 << 24,
            },
        )
        self.connection.initiate_connection()
        self.connection.increment_flow_control_window(1 << 30)
        self.flush()

    def flush(self):
        if self.transport is not None and not self.transport.is_closing():
            self.transport.write(self.connection.data_to_send())

    def data_received(self, data):
        try:
            events = self.connection.receive_data(data)
        except Exception:
            self.transport.close()
            return
        for event in events:
            if isinstance(event, h2.events.RequestReceived):
                headers = dict(event.headers)
                self.requests[event.stream_id] = [headers.get(":path", ""), b""]
            elif isinstance(event, h2.events.DataReceived):
                if event.stream_id in self.requests:
                    self.requests[event.stream_id][1] += event.data
                self.connection.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif isinstance(event, h2.events.StreamEnded):
                global REQUESTS
                REQUESTS += 1
                asyncio.get_running_loop().call_later(self.delay, self.respond, event.stream_id)
            elif isinstance(event, h2.events.StreamReset):
                self.requests.pop(event.stream_id, None)
            elif isinstance(event, h2.events.ConnectionTerminated):
                self.transport.close()
        self.flush()

    def respond(self, stream_id):
        global ANSWERED
        request = self.requests.pop(stream_id, None)
        if request is None or self.transport.is_closing():
            return
        path, body = request
        if not body:
            values = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query).get("dns", [""])
            text = values[0]
            body = base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
        reply = reply_for(body)
        try:
            if not reply:
                self.connection.send_headers(stream_id, [(":status", "400")], end_stream=True)
            else:
                self.connection.send_headers(
                    stream_id,
                    [(":status", "200"), ("content-type", "application/dns-message"),
                     ("content-length", str(len(reply)))],
                )
                self.connection.send_data(stream_id, reply, end_stream=True)
                ANSWERED += 1
        except Exception:
            return
        self.flush()

    def connection_lost(self, exc):
        closed()
        self.transport = None


class HTTP1Protocol(asyncio.Protocol):
    """HTTP/1.1 keep-alive, requests answered in order, each after the delay."""

    def __init__(self, delay: float):
        self.delay = delay
        self.transport = None
        self.buffer = b""
        self.busy = False

    def connection_made(self, transport):
        opened()
        self.transport = transport

    def data_received(self, data):
        self.buffer += data
        self.next()

    def next(self):
        global REQUESTS
        if self.busy or self.transport is None:
            return
        head_end = self.buffer.find(b"\r\n\r\n")
        if head_end < 0:
            return
        lines = self.buffer[:head_end].decode("latin-1").split("\r\n")
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value.strip() or 0)
        if len(self.buffer) < head_end + 4 + length:
            return
        body = self.buffer[head_end + 4:head_end + 4 + length]
        self.buffer = self.buffer[head_end + 4 + length:]
        path = lines[0].split(" ")[1] if len(lines[0].split(" ")) > 1 else ""
        REQUESTS += 1
        self.busy = True
        asyncio.get_running_loop().call_later(self.delay, self.respond, path, body)

    def respond(self, path, body):
        global ANSWERED
        self.busy = False
        if self.transport is None or self.transport.is_closing():
            return
        if not body:
            values = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query).get("dns", [""])
            text = values[0]
            body = base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
        reply = reply_for(body)
        if reply:
            ANSWERED += 1
            self.transport.write(b"HTTP/1.1 200 OK\r\ncontent-type: application/dns-message\r\n"
                                 b"content-length: %d\r\n\r\n" % len(reply) + reply)
        else:
            self.transport.write(b"HTTP/1.1 400 Bad Request\r\ncontent-length: 0\r\n\r\n")
        self.next()

    def connection_lost(self, exc):
        closed()
        self.transport = None


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--delay", type=float, default=1.0)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--http1", action="store_true")
    arguments = parser.parse_args()
    protocol = HTTP1Protocol if arguments.http1 else DoHProtocol

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    context.set_alpn_protocols(["http/1.1"] if arguments.http1 else ["h2"])
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: protocol(arguments.delay), "127.0.0.1", arguments.port,
                                      ssl=context, backlog=1024)
    print("LISTENING", server.sockets[0].getsockname()[1], flush=True)
    stop = loop.create_future()
    for number in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(number, lambda: stop.done() or stop.set_result(None))
    loop.add_signal_handler(signal.SIGUSR1, report_afresh)
    await stop
    server.close()
    report()


if __name__ == "__main__":
    asyncio.run(main())
    sys.exit(0)
