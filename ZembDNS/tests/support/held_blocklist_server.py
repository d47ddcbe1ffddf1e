"""HTTPS list server whose answers wait until the test releases them, on 127.0.0.1 only.

Usage: held_blocklist_server.py CERT KEY
Prints "LISTENING <https port> <http port>".
  GET https://…/held/<name>.txt   answers "0.0.0.0 <name>.example" once released
  GET https://…/open/<name>.txt   answers "0.0.0.0 <name>.example" at once
  GET http://…/release/<name>     releases the held list <name> (earlier or later)
  GET http://…/served/<name>      how often list <name> was served, as decimal text
  GET http://…/down/<name>        list <name> goes away: its requests are closed unanswered
  GET http://…/up/<name>          list <name> is served again
  GET http://…/tried/<name>       how often list <name> was asked for, served or not
"""
import http.server
import ssl
import sys
import threading

lock = threading.Lock()
releases = {}
served = {}
tried = {}
down = set()


def release_event(name):
    with lock:
        return releases.setdefault(name, threading.Event())


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, format, *args):
        pass

    def send_text(self, status, text):
        body = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        secure = isinstance(self.connection, ssl.SSLSocket)
        if secure and len(parts) == 2 and parts[0] in ("held", "open") and parts[1].endswith(".txt"):
            name = parts[1][:-4]
            with lock:
                tried[name] = tried.get(name, 0) + 1
                unanswered = name in down
            if unanswered:
                self.close_connection = True
                return
            if parts[0] == "held":
                release_event(name).wait(120)
            with lock:
                served[name] = served.get(name, 0) + 1
            return self.send_text(200, "0.0.0.0 %s.example\n" % name)
        if not secure and len(parts) == 2 and parts[0] == "release":
            release_event(parts[1]).set()
            return self.send_text(200, "released\n")
        if not secure and len(parts) == 2 and parts[0] == "served":
            with lock:
                return self.send_text(200, str(served.get(parts[1], 0)))
        if not secure and len(parts) == 2 and parts[0] == "tried":
            with lock:
                return self.send_text(200, str(tried.get(parts[1], 0)))
        if not secure and len(parts) == 2 and parts[0] in ("down", "up"):
            with lock:
                if parts[0] == "down":
                    down.add(parts[1])
                else:
                    down.discard(parts[1])
            return self.send_text(200, parts[0] + "\n")
        self.send_text(404, "no such route\n")


def main():
    certificate, key = sys.argv[1], sys.argv[2]
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("LISTENING %d %d" % (secure.server_address[1], plain.server_address[1]), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
