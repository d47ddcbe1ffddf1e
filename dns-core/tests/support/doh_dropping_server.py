"""A DNS-over-HTTPS upstream (HTTP/2 over TLS, POST) that loses connections with queries in
flight, for the DoH transport's retry tests. Loopback only.

Usage: doh_dropping_server.py CERT KEY HOW STREAMS [once|all]
Prints "LISTENING <port>" once it accepts connections.

once (the default): the connections opened first answer nothing until STREAMS requests
have arrived on them together, then all of them end as HOW says; connections opened
after that answer. all: every connection ends as HOW says once STREAMS requests have
arrived on it, answering none. Ways to end:
  close   the TCP connection is closed (FIN) with the streams open
  reset   the TCP connection is reset (RST)
  goaway  a GOAWAY frame that accepts none of the streams, then the connection is closed
Later connections answer each request at once: the query's ID and question, QR and RA
set, and one A record 192.0.2.1.
"""

import asyncio
import socket
import struct
import sys

from doh_test_server import H2ServerProtocol, reply_for, serve_forever
import h2.errors

# The connections still to be dropped together (once), and whether that has happened.
DROPPERS = []
DROPPED = False


class DoHProtocol(H2ServerProtocol):
    def __init__(self, how, streams, every):
        super().__init__()
        self.how = how
        self.streams = streams
        self.every = every
        self.dropping = False
        self.ended = []

    def connection_made(self, transport):
        # After the TLS handshake: a connection still shaking hands when the others were
        # dropped is one of the new ones.
        self.dropping = self.every or not DROPPED
        if self.dropping and not self.every:
            DROPPERS.append(self)
        super().connection_made(transport)

    def request_ended(self, stream_id, path, query):
        if self.dropping:
            self.ended.append(stream_id)
        else:
            self.respond(stream_id, query)

    def events_handled(self):
        global DROPPED
        if not self.dropping:
            return
        if self.every:
            if len(self.ended) >= self.streams:
                self.drop()
        elif sum(len(connection.ended) for connection in DROPPERS) >= self.streams:
            DROPPED = True
            for connection in list(DROPPERS):
                connection.drop()
            DROPPERS.clear()

    def drop(self):
        if self.transport is None:
            return
        if self.how == "goaway":
            self.connection.close_connection(error_code=h2.errors.ErrorCodes.NO_ERROR, last_stream_id=0)
            self.flush()
            self.transport.close()
        elif self.how == "reset":
            raw = self.transport.get_extra_info("socket")
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.transport.abort()
        else:
            # A TLS close waits for the client's close_notify; the FIN goes out at once.
            self.transport.get_extra_info("socket").shutdown(socket.SHUT_WR)
            self.transport.close()
        self.dropping = False

    def respond(self, stream_id, query):
        reply = reply_for(query)
        if not reply:
            self.connection.send_headers(stream_id, [(":status", "400")], end_stream=True)
            return
        self.connection.send_headers(
            stream_id,
            [(":status", "200"), ("content-type", "application/dns-message"),
             ("content-length", str(len(reply)))])
        self.connection.send_data(stream_id, reply, end_stream=True)

    def connection_lost(self, exc):
        self.transport = None
        if self in DROPPERS:
            DROPPERS.remove(self)


async def main():
    certificate, key, how, streams = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    every = len(sys.argv) > 5 and sys.argv[5] == "all"
    await serve_forever(lambda: DoHProtocol(how, streams, every), certificate, key)


if __name__ == "__main__":
    asyncio.run(main())
