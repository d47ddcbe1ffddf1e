"""Stand-in for the AI model catalog service and for local Ollama / LM Studio servers, on
127.0.0.1 only.

Usage: fake_ai_models.py SCRIPT RECORD [--cert CERT --key KEY]
Prints "LISTENING <port>" once it accepts connections (HTTPS when a certificate is given).

SCRIPT is a JSON object read afresh for every request, so a test may rewrite it between
calls. A reply is found under the request's path without its query, else 404. A reply is an
object:
  "status"   the status (200 when missing)
  "file"     a file whose bytes are sent as they are, or
  "json"     a value sent as JSON, or
  "body"     a text sent as is
  "etag"     sent as the "ETag" header; a request whose "If-None-Match" equals it gets 304
             without a body
  "delay"    seconds to wait before answering (a silent server)
  "trickle"  seconds between the body's bytes: the head at once, then one byte at a time
             until the body is out or the client hung up
  "headers"  extra headers, an object
Every request is appended to RECORD as one JSON line before the reply is sent: method, path
(with its query, as sent) and headers in order.
"""
import argparse
import http.server
import json
import socket
import ssl
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    script_file = None
    record_file = None
    lock = threading.Lock()

    def log_message(self, format, *args):
        pass

    def setup(self):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()
        super().setup()

    def do_GET(self):
        record = {"method": self.command, "path": self.path,
                  "headers": [[name, value] for name, value in self.headers.items()]}
        with Handler.lock:
            with open(Handler.record_file, "a", encoding="utf-8") as records:
                records.write(json.dumps(record) + "\n")
            with open(Handler.script_file, encoding="utf-8") as script_in:
                script = json.load(script_in)
        reply = script.get(self.path.split("?", 1)[0])
        if reply is None:
            reply = {"status": 404, "json": {"error": "no such path"}}
        if reply.get("delay"):
            time.sleep(reply["delay"])
        status = reply.get("status", 200)
        headers = dict(reply.get("headers", {}))
        etag = reply.get("etag")
        if etag is not None:
            headers["ETag"] = etag
            if self.headers.get("If-None-Match") == etag:
                status = 304
        if status == 304:
            body = b""
        elif "file" in reply:
            with open(reply["file"], "rb") as source:
                body = source.read()
        elif "json" in reply:
            body = json.dumps(reply["json"]).encode("utf-8")
            headers.setdefault("Content-Type", "application/json")
        else:
            body = reply.get("body", "").encode("utf-8")
        try:
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            if status != 304:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if body and "trickle" in reply:
                for index in range(len(body)):
                    self.wfile.write(body[index:index + 1])
                    self.wfile.flush()
                    time.sleep(reply["trickle"])
            elif body:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    context = None

    def handle_error(self, request, client_address):
        pass  # a client that hung up early (a time-out, a body over its limit)

    def get_request(self):
        connection, address = super().get_request()
        if self.context:
            connection = self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False)
        return connection, address


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("script")
    parser.add_argument("record")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    arguments = parser.parse_args()
    Handler.script_file = arguments.script
    Handler.record_file = arguments.record
    server = Server(("127.0.0.1", 0), Handler)
    if arguments.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(arguments.cert, arguments.key)
        Server.context = context
    print("LISTENING %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
