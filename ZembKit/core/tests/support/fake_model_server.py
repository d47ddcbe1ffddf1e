"""Stand-in for AI chat back ends, on 127.0.0.1 only: the vendor's gateway and an
OpenAI-compatible cloud service over HTTPS, and a local server (Ollama, LM Studio) over
plain HTTP.

Usage: fake_model_server.py SCRIPT RECORD [--cert CERT --key KEY]
Without a certificate all three speak plain HTTP. Prints "LISTENING <gateway port> <cloud port> <local port>" once all three accept.

SCRIPT is a JSON object read afresh for every request. A reply is found under
"METHOD PATH" (the path without its query), else "PATH", else 404. A reply is an object:
  "status"   the status (200 when missing)
  "headers"  extra headers, an object
  "json"     a value sent as JSON with its length, or
  "body"     a text sent as is with its length, or
  "lines"    texts sent one write each, every one followed by "end" (default "\n"),
             the body ending when the connection closes; then, with
  "silent"   true: nothing more is sent until the client closes, or with
  "endless"  a text sent again and again, followed by "end", until the client closes;
  "repeat"   [text, count, pace]: text*count with its length, but after the first
             `pace` bytes nothing more until the client closes (at most 20 s)
  "raw"      a text written to the socket instead of any HTTP answer, then closed
A reply {"sequence": [reply, …]} answers the n-th request of its route with the n-th
reply, the last one again and again after that; counting restarts whenever the script's
text changes. A reply with "check_tool_ids": true first checks the request as OpenAI
does: every "tool_calls" id of an assistant message needs a "tool" message with that
"tool_call_id" and every tool message an id asked for, else 400.
Every request is appended to RECORD as one JSON line before the reply: origin ("gateway",
"cloud" or "local"), method, path, headers in order, body. Streams the client ended
append {"event": "closed", "path", "sent": bytes of the body sent}.
"""
import argparse
import http.server
import json
import socket
import ssl
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    script_file = None
    record_file = None
    lock = threading.Lock()
    script_text = None
    served = {}

    def log_message(self, format, *args):
        pass

    def setup(self):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()
        super().setup()

    def record(self, entry):
        with Handler.lock, open(Handler.record_file, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    def send_bytes(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def wait_for_close(self, seconds):
        self.request.settimeout(seconds)
        try:
            while self.request.recv(4096):
                pass
        except (socket.timeout, ssl.SSLError):
            return False
        except OSError:
            pass
        return True

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        origin = self.server.origin_name
        self.record({
            "origin": origin,
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
        })
        path = self.path.split("?", 1)[0]
        with Handler.lock, open(Handler.script_file, encoding="utf-8") as script_in:
            text = script_in.read()
            if text != Handler.script_text:
                Handler.script_text = text
                Handler.served = {}
            script = json.loads(text)
            route = self.command + " " + path
            reply = script.get(route, script.get(path))
            if reply is not None and "sequence" in reply:
                index = Handler.served.get(route, 0)
                Handler.served[route] = index + 1
                reply = reply["sequence"][min(index, len(reply["sequence"]) - 1)]
        if reply is None:
            reply = {"status": 404, "json": {"error": "no such path"}}
        elif reply.get("check_tool_ids"):
            problem = unanswered_tool_calls(body)
            if problem:
                reply = {"status": 400, "json": {"error": {"message": problem, "type": "invalid_request_error"}}}
        if "raw" in reply:
            self.send_bytes(reply["raw"].encode("utf-8"))
            self.close_connection = True
            return
        self.send_response(reply.get("status", 200))
        for name, value in reply.get("headers", {}).items():
            self.send_header(name, value)
        sent = 0
        try:
            if "lines" in reply or "endless" in reply:
                end = reply.get("end", "\n")
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                for line in reply.get("lines", []):
                    data = (line + end).encode("utf-8")
                    self.send_bytes(data)
                    sent += len(data)
                if reply.get("silent"):
                    self.wait_for_close(60)
                    self.record({"event": "closed", "path": path, "sent": sent})
                elif "endless" in reply:
                    data = (reply["endless"] + end).encode("utf-8")
                    while True:
                        self.send_bytes(data)
                        sent += len(data)
                return
            if "repeat" in reply:
                text, count, pace = reply["repeat"]
                payload = text.encode("utf-8") * count
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(payload)))
                self.end_headers()
                self.send_bytes(payload[:pace])
                sent = pace
                if self.wait_for_close(20):
                    self.record({"event": "closed", "path": path, "sent": sent})
                    self.close_connection = True
                    return
                self.send_bytes(payload[pace:])
                sent = len(payload)
                return
            if "json" in reply:
                payload = json.dumps(reply["json"]).encode("utf-8")
            else:
                payload = reply.get("body", "").encode("utf-8", errors="surrogateescape")
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.send_bytes(payload)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True
            self.record({"event": "closed", "path": path, "sent": sent})

    do_GET = do_POST = handle_any


def unanswered_tool_calls(body):
    try:
        messages = json.loads(body.decode("utf-8")).get("messages", [])
    except (ValueError, AttributeError):
        return "body is not a JSON object"
    asked = set()
    answered = set()
    for message in messages:
        for call in message.get("tool_calls") or []:
            asked.add(call.get("id"))
        if message.get("role") == "tool":
            answered.add(message.get("tool_call_id"))
    if asked != answered:
        return "tool_call_ids without their tool messages: %s" % sorted(map(str, asked ^ answered))
    return None


def serve(origin, context):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.origin_name = origin
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("script")
    parser.add_argument("record")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    options = parser.parse_args()
    Handler.script_file = options.script
    Handler.record_file = options.record
    context = None
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
    ports = [serve("gateway", context), serve("cloud", context), serve("local", None)]
    print("LISTENING %d %d %d" % tuple(ports), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
