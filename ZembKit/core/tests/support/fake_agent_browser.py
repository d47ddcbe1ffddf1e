"""Stand-in for the vendor's agent-browser service, plain HTTP on 127.0.0.1 only.

Usage: fake_agent_browser.py SCRIPT RECORD
Prints "LISTENING <port>" once it accepts connections.

SCRIPT is a JSON object read afresh for every request, so a test may rewrite it between
calls. A reply is found under "METHOD PATH" (the path without its query), else under
"PATH", else among the service's defaults (below), else 404. A reply is an object:
  "status"  the status (200 when missing)
  "json"    a value sent as JSON, or
  "body"    a text sent as is, or
  "raw"     a text written to the socket instead of any HTTP answer, then closed
  "trickle" seconds between the body's bytes: the head at once, then one byte at a time
            until the body is sent or the client has gone
Defaults: "/api/health" {"ok": true, "version": "fake"}, "/api/agent/open",
"/api/agent/snapshot" and "/api/agent/release" {"ok": true}.
Every request is appended to RECORD as one JSON line before the reply is sent: method,
path (as sent), headers in order, body (UTF-8, invalid bytes replaced); then an empty file
"seen-<n>" beside RECORD tells a waiting test that the n-th request arrived.
"""
import http.server
import json
import os
import socket
import sys
import threading
import time

DEFAULTS = {
    "/api/health": {"json": {"ok": True, "version": "fake"}},
    "/api/agent/open": {"json": {"ok": True}},
    "/api/agent/snapshot": {"json": {"ok": True}},
    "/api/agent/release": {"json": {"ok": True}},
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    script_file = None
    record_file = None
    lock = threading.Lock()
    count = 0

    def log_message(self, format, *args):
        pass

    def setup(self):
        super().setup()
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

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
            Handler.count += 1
            open(os.path.join(os.path.dirname(Handler.record_file), "seen-%d" % Handler.count), "w").close()
            with open(Handler.script_file, encoding="utf-8") as script_in:
                script = json.load(script_in)
        path = self.path.split("?", 1)[0]
        reply = script.get(self.command + " " + path, script.get(path, DEFAULTS.get(path)))
        if reply is None:
            reply = {"status": 404, "json": {"error": "no such path"}}
        if "raw" in reply:
            self.wfile.write(reply["raw"].encode("utf-8"))
            self.wfile.flush()
            self.close_connection = True
            return
        if "json" in reply:
            payload = json.dumps(reply["json"]).encode("utf-8")
            content_type = "application/json"
        else:
            payload = reply.get("body", "").encode("utf-8")
            content_type = "text/plain"
        status = reply.get("status", 200)
        self.send_response(status)
        if status not in (204, 304):
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if status in (204, 304):
            return
        if "trickle" in reply:
            self.wfile.flush()
            try:
                for index in range(len(payload)):
                    time.sleep(reply["trickle"])
                    self.wfile.write(payload[index:index + 1])
                    self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True
            return
        self.wfile.write(payload)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


def main():
    Handler.script_file, Handler.record_file = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("LISTENING %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
