"""HTTPS list server for the blocklist download tests, on 127.0.0.1 only.

Usage: blocklist_https_server.py CERT KEY
Prints "LISTENING <https port> <http port>" once both listeners accept connections.
The plain-HTTP listener serves the same lists, so a client that followed a redirect to
it would succeed where it must fail.
"""
import http.server
import ssl
import sys
import threading

CAP = 15 * 1024 * 1024
USER_AGENT = "ZembDNS/1.0 (macOS)"
HOSTS = b"# test list\n0.0.0.0 ads.example tracker.example\n||adblock.example^\n! comment\n"
INVALID_UTF8 = b"0.0.0.0 \xff\xfe.example ok.example\n\xc3(.example\n"


def sized_body(size):
    """One rule, then a comment line that pads the body to exactly `size` bytes."""
    rule = b"0.0.0.0 big.example\n"
    return rule + b"#" * (size - len(rule) - 1) + b"\n"


class Handler(http.server.BaseHTTPRequestHandler):
    ports = {}

    def log_message(self, format, *args):
        pass

    def send_body(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send_body(302, b"moved\n", [("Location", location)])

    def stream_without_length(self, total):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.end_headers()
        chunk = b"0.0.0.0 stream.example\n" * 2849  # about 64 KiB
        sent = 0
        try:
            while sent < total:
                self.wfile.write(chunk)
                sent += len(chunk)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def do_GET(self):
        if self.headers.get("User-Agent") != USER_AGENT:
            return self.send_body(400, b"unexpected user agent\n")
        routes = {
            "/hosts.txt": lambda: self.send_body(200, HOSTS),
            "/missing.txt": lambda: self.send_body(404, b"not found\n"),
            "/to-https": lambda: self.redirect("https://127.0.0.1:%d/hosts.txt" % self.ports["https"]),
            "/to-http": lambda: self.redirect("http://127.0.0.1:%d/hosts.txt" % self.ports["http"]),
            "/invalid-utf8": lambda: self.send_body(200, INVALID_UTF8),
            "/exact-cap": lambda: self.send_body(200, sized_body(CAP)),
            "/over-cap": lambda: self.send_body(200, sized_body(CAP + 1)),
            "/stream-over-cap": lambda: self.stream_without_length(64 * 1024 * 1024),
        }
        route = routes.get(self.path)
        if route is None:
            return self.send_body(404, b"no such route\n")
        route()


def main():
    certificate, key = sys.argv[1], sys.argv[2]
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    Handler.ports = {"https": secure.server_address[1], "http": plain.server_address[1]}
    for server in (secure, plain):
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("LISTENING %d %d" % (Handler.ports["https"], Handler.ports["http"]), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
