"""What the test DoH servers share: the canned reply to a query, an HTTP/2 server
connection that gathers each request, and the TLS listener on loopback that offers "h2"
and prints "LISTENING <port>" once it accepts connections."""

import asyncio
import ssl
import struct

import h2.config
import h2.connection
import h2.events


def reply_for(query):
    """The query's ID and question with one A record (192.0.2.1, TTL 60); b"" for a
    query too short to hold a question."""
    if len(query) < 12:
        return b""
    offset = 12
    while offset < len(query) and query[offset] != 0:
        offset += 1 + query[offset]
    end = offset + 5
    if end > len(query):
        return b""
    header = query[0:2] + struct.pack("!HHHHH", 0x8180, 1, 1, 0, 0)
    answer = struct.pack("!HHHIH", 0xC00C, 1, 1, 60, 4) + bytes([192, 0, 2, 1])
    return header + query[12:end] + answer


class H2ServerProtocol(asyncio.Protocol):
    """One HTTP/2 server connection: gathers each request's path and body and hands the
    whole request to request_ended(stream_id, path, body); events_handled() runs after
    each read, once what it caused has been written."""

    def __init__(self, **configuration):
        self.connection = h2.connection.H2Connection(
            h2.config.H2Configuration(client_side=False, header_encoding="utf-8", **configuration))
        self.transport = None
        self.requests = {}  # stream ID -> [path, body]

    def connection_made(self, transport):
        self.transport = transport
        self.connection.initiate_connection()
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
                self.requests[event.stream_id] = [dict(event.headers).get(":path", ""), b""]
            elif isinstance(event, h2.events.DataReceived):
                self.requests.setdefault(event.stream_id, ["", b""])[1] += event.data
                self.connection.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif isinstance(event, h2.events.StreamEnded):
                path, body = self.requests.pop(event.stream_id, ["", b""])
                self.request_ended(event.stream_id, path, body)
            elif isinstance(event, h2.events.ConnectionTerminated):
                self.transport.close()
                return
        self.flush()
        self.events_handled()

    def request_ended(self, stream_id, path, body):
        raise NotImplementedError

    def events_handled(self):
        pass


async def serve_forever(protocol_factory, certificate, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    context.set_alpn_protocols(["h2"])
    loop = asyncio.get_running_loop()
    server = await loop.create_server(protocol_factory, "127.0.0.1", 0, ssl=context)
    print("LISTENING", server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()
