#!/usr/bin/python3
"""A DNS-over-HTTPS upstream (HTTP/2, POST and GET) that answers every query after a
delay with A 192.0.2.77, for the forwarder's in-flight load test. Loopback only.

    slow_doh_server.py --cert server.pem --key server.key [--delay 1.0] [--port 0]

Prints "LISTENING <port>" once it accepts connections, and on SIGTERM/SIGINT the number
of queries it answered.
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
        self.transport = None


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--delay", type=float, default=1.0)
    parser.add_argument("--port", type=int, default=0)
    arguments = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    context.set_alpn_protocols(["h2"])
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: DoHProtocol(arguments.delay), "127.0.0.1", arguments.port,
                                      ssl=context, backlog=1024)
    print("LISTENING", server.sockets[0].getsockname()[1], flush=True)
    stop = loop.create_future()
    for number in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(number, lambda: stop.done() or stop.set_result(None))
    await stop
    server.close()
    print("answered", ANSWERED, flush=True)


if __name__ == "__main__":
    asyncio.run(main())
    sys.exit(0)
