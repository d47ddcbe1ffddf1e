"""Stand-in for the vendor's credits gateway, on 127.0.0.1 only.

Usage: fake_gateway.py SCRIPT RECORD [--cert CERT --key KEY] [--connections FILE]
Prints "LISTENING <port>" once it accepts connections (HTTPS when a certificate is given).

SCRIPT is a JSON object read afresh for every request, so a test may rewrite it between
calls. A reply is found under "METHOD PATH" (the path without its query), else under
"PATH", else 404. A reply is an object:
  "status"   the status (200 when missing)
  "json"     a value sent as JSON, or
  "body"     a text sent as is, or
  "repeat"   [text, count]: the text repeated count times
  "headers"  extra headers, an object
  "raw"      a text written to the socket instead of any HTTP answer, then closed
  "hold"     a name: the reply waits until a file "release-<name>" appears beside RECORD
  "trickle"  seconds between the body's bytes: the head at once, then one byte at a time
             until the body is out or the client hung up
A list of replies answers the route's requests in order, its last one again and again
(poll words in order: pending, slow_down, then a token).
Every request is appended to RECORD as one JSON line before the reply is sent: method,
path (with its query, as sent), headers in order, body (UTF-8, invalid bytes replaced).
With --connections, every accepted connection appends one line "connection" to FILE (one
line per TLS handshake).
"""
import argparse
import http.server
import json
import os
import socket
import ssl
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    script_file = None
    record_file = None
    connections_file = None
    lock = threading.Lock()
    served = {}

    def log_message(self, format, *args):
        pass

    def setup(self):
        # Headers and body leave in separate writes: without this, Nagle's algorithm holds
        # the body until the client's delayed acknowledgement, 40 ms a reply.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # The handshake runs here, on the connection's own thread, not in accept().
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()
        if Handler.connections_file:
            with Handler.lock, open(Handler.connections_file, "a", encoding="utf-8") as out:
                out.write("connection\n")
        super().setup()

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        record = {
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
        }
        with Handler.lock:
            with open(Handler.record_file, "a", encoding="utf-8") as records:
                records.write(json.dumps(record) + "\n")
            with open(Handler.script_file, encoding="utf-8") as script_in:
                script = json.load(script_in)
        path = self.path.split("?", 1)[0]
        route = self.command + " " + path
        reply = script.get(route, script.get(path))
        if isinstance(reply, list):
            with Handler.lock:
                index = Handler.served.get(route, 0)
                Handler.served[route] = index + 1
            reply = reply[min(index, len(reply) - 1)] if reply else None
        if reply is None:
            reply = {"status": 404, "json": {"error": "no such path"}}
        if "hold" in reply:
            release = os.path.join(os.path.dirname(Handler.record_file), "release-" + reply["hold"])
            while not os.path.exists(release):
                time.sleep(0.01)
        if "raw" in reply:
            self.wfile.write(reply["raw"].encode("utf-8"))
            self.wfile.flush()
            self.close_connection = True
            return
        status = reply.get("status", 200)
        if "json" in reply:
            payload = json.dumps(reply["json"]).encode("utf-8")
        elif "repeat" in reply:
            text, count = reply["repeat"]
            payload = text.encode("utf-8") * count
        else:
            payload = reply.get("body", "").encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        for name, value in reply.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command != "HEAD":
            try:
                if "trickle" in reply:
                    for index in range(len(payload)):
                        self.wfile.write(payload[index:index + 1])
                        self.wfile.flush()
                        time.sleep(reply["trickle"])
                else:
                    self.wfile.write(payload)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = handle_any


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("script")
    parser.add_argument("record")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--connections")
    options = parser.parse_args()
    Handler.script_file = options.script
    Handler.record_file = options.record
    Handler.connections_file = options.connections
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print("LISTENING %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
