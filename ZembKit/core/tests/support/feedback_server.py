"""Feedback desk stand-in for the feedback service tests, on 127.0.0.1 only.

Usage: feedback_server.py RECORD_FILE [CERT KEY]
Prints "LISTENING <port>" once it accepts connections (HTTPS when a certificate is given).
Every request is appended to RECORD_FILE as one JSON line before the reply is sent:
method, path, headers in order, the body (base64) and the body read back by Python's
own multipart reader (the email package) as parts of name, filename, type and bytes.
The first path segment chooses the reply; "/drop/..." closes the connection unanswered.
Generated replies: "/sized-N/..." a JSON object of exactly N bytes (with a Content-Length),
"/stream-N/..." N bytes without announcing a length (chunked), "/redirect-CODE-PORT/..."
status CODE pointing at the same path on 127.0.0.1:PORT.
"""
import base64
import email.parser
import email.policy
import http.server
import json
import ssl
import sys
import threading

REPLIES = {
    "ok-json": (200, b'{"reference_code":"ZB-7Q2K","attachments_count":2,"message":"Logged for review."}'),
    "ok-empty": (200, b""),
    "ok-text": (200, b"thanks"),
    "ok-array": (201, b'["ZB-1"]'),
    "ok-odd-types": (200, b'{"reference_code":17,"attachments_count":1.5,"message":""}'),
    "ok-whole-float": (200, b'{"attachments_count":3.0}'),
    "rejected-empty-message": (422, b'{"message":""}'),
    "rejected-markup": (400, b'{"message":"<b>Spam</b> filtered"}'),
    "server-error": (503, b"<html>busy</html>"),
}


def read_parts(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    if not message.is_multipart():
        return None
    parts = []
    for part in message.iter_parts():
        parts.append({
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "content_type": part.get_content_type() if part.get("Content-Type") else None,
            "data": base64.b64encode(part.get_payload(decode=True)).decode("ascii"),
        })
    return parts


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    record_file = None
    lock = threading.Lock()

    def log_message(self, format, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        record = {
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": base64.b64encode(body).decode("ascii"),
            "parts": read_parts(self.headers.get("Content-Type", ""), body),
        }
        with Handler.lock, open(Handler.record_file, "a", encoding="utf-8") as records:
            records.write(json.dumps(record) + "\n")
        route = self.path.strip("/").split("/")[0]
        if route == "drop":
            self.close_connection = True
            return
        kind, _, argument = route.partition("-")
        try:
            if kind == "sized":
                self.send_sized(int(argument))
                return
            if kind == "stream":
                self.send_stream(int(argument))
                return
            if kind == "redirect":
                code, port = argument.split("-")
                self.send_redirect(int(code), int(port))
                return
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            # The client stopped reading, as it should past its bound.
            self.close_connection = True
            return
        status, reply = REPLIES.get(route, (404, b'{"message":"no such route"}'))
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


    def send_sized(self, size):
        head = b'{"reference_code":"ZB-SIZED","message":"'
        tail = b'"}'
        reply = head + b"x" * (size - len(head) - len(tail)) + tail
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def send_stream(self, size):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        chunk = b"z" * (1 << 16)
        left = size
        while left > 0:
            piece = chunk[:min(left, len(chunk))]
            self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            left -= len(piece)
        self.wfile.write(b"0\r\n\r\n")

    def send_redirect(self, code, port):
        rest = self.path.strip("/").split("/", 1)[1] if "/" in self.path.strip("/") else ""
        self.send_response(code)
        self.send_header("Location", "http://127.0.0.1:%d/ok-json/%s" % (port, rest))
        self.send_header("Content-Length", "0")
        self.end_headers()


def main():
    Handler.record_file = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) >= 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("LISTENING %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
