"""A DNS-over-HTTPS upstream (HTTP/2 over TLS) that answers each path in a way a DoH
client must survive, for the DoH transport's tests. Loopback only.

Usage: doh_misbehaving_server.py CERT KEY
Prints "LISTENING <port>" once it accepts connections.

Paths (POST):
  /ok            200, application/dns-message: the query's ID and question, one A record
  /status500     500 with a short text body
  /oversize      200 with a body of 70,000 bytes
  /hugeheaders   200 with 40 headers of 1,000 bytes each, then a good reply
  /wrongtype     200, text/html, an HTML page as the body
  /badframe      bytes that are no HTTP/2 frame, on the connection of the request
  /nobody        200 with an empty body
  /hang          no answer at all; the stream stays open
  /refused       every request is reset with REFUSED_STREAM (the server did not process it)
  /refusefirst8  the first 8 requests on a connection refused so, the rest answered as /ok
  /refuseeverysecond  the 1st, 3rd, 5th... request on a connection refused, the others
                 answered as /ok
  /pingsafter    answered as /ok; after the reply to a name whose first label starts with
                 "pingsafter", the connection reads nothing more (no PING is acknowledged)
                 and sends only a PING every 0.5 s
  /dropeverysecond  answered as /ok, but of the names a connection asks that no connection
                 asked before, every second one is never answered (the stream stays open);
                 a name dropped once is answered wherever it comes again (a copy)
  /answersnothingfirst  the first connection to ask on this path answers none of its
                 requests (it acknowledges PINGs); the connections after it answer as /ok
Replies that do not answer the query (200, application/dns-message):
  /wrongid       the /ok reply with another ID
  /otherquestion a reply to "other.example" A, with an answer
  /qrclear       the /ok reply with the response bit clear
  /truncated     the /ok reply cut inside its answer
  /uppercase     the /ok reply with the question name in capitals (a good reply)
"""

import asyncio
import struct
import sys

import h2.errors

from doh_test_server import H2ServerProtocol, reply_for, serve_forever

# Names /dropeverysecond left unanswered, and the connection /answersnothingfirst met first.
DROPPED = set()
MUTED = []


class DoHProtocol(H2ServerProtocol):
    def __init__(self):
        super().__init__(validate_outbound_headers=False)
        self.requests_seen = 0
        self.new_names = 0
        self.pinging = False

    def drops(self, path, query):
        if path == "/answersnothingfirst":
            if not MUTED:
                MUTED.append(self)
            return MUTED[0] is self
        if path != "/dropeverysecond" or query_name(query) == b"":
            return False
        name = bytes(query[12:])
        if name in DROPPED:
            return False
        self.new_names += 1
        if self.new_names % 2 == 1:
            return False
        DROPPED.add(name)
        return True

    def data_received(self, data):
        if not self.pinging:
            super().data_received(data)

    def request_ended(self, stream_id, path, query):
        self.requests_seen += 1
        self.respond(stream_id, path, query)

    def ping_every_half_second(self):
        if self.transport.is_closing():
            return
        self.connection.ping(b"serverpi")
        self.flush()
        asyncio.get_running_loop().call_later(0.5, self.ping_every_half_second)

    def refuses(self, path):
        return (path == "/refused" or (path == "/refusefirst8" and self.requests_seen <= 8) or
                (path == "/refuseeverysecond" and self.requests_seen % 2 == 1))

    def respond(self, stream_id, path, query):
        send = self.connection
        if path == "/hang" or self.drops(path, query):
            return
        if self.refuses(path):
            send.reset_stream(stream_id, error_code=h2.errors.ErrorCodes.REFUSED_STREAM)
            return
        if path == "/badframe":
            self.flush()
            self.transport.write(b"\x00\x00\x08\x07\x00\x00\x00\x00\x01" + b"\xff" * 40)
            return
        if path == "/status500":
            send.send_headers(stream_id, [(":status", "500"), ("content-type", "text/plain")])
            send.send_data(stream_id, b"internal error", end_stream=True)
            return
        if path == "/oversize":
            send.send_headers(stream_id, [(":status", "200"), ("content-type", "application/dns-message")])
            body = reply_for(query) + b"\0" * 70000
            sent = 0
            while sent < len(body):
                count = min(send.local_flow_control_window(stream_id), send.max_outbound_frame_size,
                            len(body) - sent)
                if count <= 0:
                    break
                send.send_data(stream_id, body[sent:sent + count])
                sent += count
            return
        if path == "/nobody":
            send.send_headers(stream_id, [(":status", "200"), ("content-type", "application/dns-message")],
                              end_stream=True)
            return
        if path == "/wrongtype":
            send.send_headers(stream_id, [(":status", "200"), ("content-type", "text/html")])
            send.send_data(stream_id, b"<html><body>Not DNS</body></html>", end_stream=True)
            return
        headers = [(":status", "200"), ("content-type", "application/dns-message")]
        bad = mismatched_reply(path, reply_for(query))
        if bad is not None:
            send.send_headers(stream_id, headers)
            send.send_data(stream_id, bad, end_stream=True)
            return
        if path == "/hugeheaders":
            headers += [(f"x-filler-{i}", "f" * 1000) for i in range(40)]
        reply = reply_for(query)
        send.send_headers(stream_id, headers)
        send.send_data(stream_id, reply, end_stream=True)
        if path == "/pingsafter" and query_name(query).startswith(b"pingsafter"):
            self.pinging = True
            self.flush()
            asyncio.get_running_loop().call_later(0.5, self.ping_every_half_second)


def query_name(query):
    """The first label of the question name, lower case; b"" for a short query."""
    if len(query) < 13:
        return b""
    return query[13:13 + query[12]].lower()


def mismatched_reply(path, reply):
    if not reply:
        return None
    if path == "/wrongid":
        return bytes([reply[0] ^ 0x5A, reply[1] ^ 0xA5]) + reply[2:]
    if path == "/otherquestion":
        other = b"\x05other\x07example\x00" + struct.pack("!HH", 1, 1)
        answer = struct.pack("!HHHIH", 0xC00C, 1, 1, 60, 4) + bytes([192, 0, 2, 66])
        return reply[:2] + struct.pack("!HHHHH", 0x8180, 1, 1, 0, 0) + other + answer
    if path == "/qrclear":
        return reply[:2] + bytes([reply[2] & 0x7F]) + reply[3:]
    if path == "/truncated":
        return reply[:-3]
    if path == "/uppercase":
        end = reply.index(0, 12)
        return reply[:12] + reply[12:end].upper() + reply[end:]
    return None


async def main():
    await serve_forever(DoHProtocol, sys.argv[1], sys.argv[2])


if __name__ == "__main__":
    asyncio.run(main())
