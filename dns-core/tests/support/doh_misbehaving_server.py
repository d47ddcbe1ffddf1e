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
"""

import asyncio
import sys

from doh_test_server import H2ServerProtocol, reply_for, serve_forever


class DoHProtocol(H2ServerProtocol):
    def __init__(self):
        super().__init__(validate_outbound_headers=False)

    def request_ended(self, stream_id, path, query):
        self.respond(stream_id, path, query)

    def respond(self, stream_id, path, query):
        send = self.connection
        if path == "/hang":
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
        if path == "/hugeheaders":
            headers += [(f"x-filler-{i}", "f" * 1000) for i in range(40)]
        reply = reply_for(query)
        send.send_headers(stream_id, headers)
        send.send_data(stream_id, reply, end_stream=True)


async def main():
    await serve_forever(DoHProtocol, sys.argv[1], sys.argv[2])


if __name__ == "__main__":
    asyncio.run(main())
