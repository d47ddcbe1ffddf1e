#!/usr/bin/python3
"""An upstream that accepts TCP connections and never says a word: a DoT server whose
TLS handshake never comes. Prints "LISTENING <port>", then holds every connection
(reading and dropping what arrives) until SIGTERM.

    silent_tcp_server.py [PORT]
"""

import asyncio
import sys


class Silent(asyncio.Protocol):
    def data_received(self, data):
        pass


async def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    server = await asyncio.get_running_loop().create_server(Silent, "127.0.0.1", port, backlog=4096)
    print("LISTENING", server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
