#!/usr/bin/python3
"""A TCP relay on 127.0.0.1 that holds every byte from the server DELAY seconds before it
passes it on (the handshake's too), as a long path would; the client's bytes pass at once.
For the forwarder's load tests. Loopback only.

    delay_relay.py TARGET_PORT DELAY_SECONDS

Prints "LISTENING <port>" once it accepts connections.
"""

import asyncio
import sys


async def pipe(reader, writer, delay):
    loop = asyncio.get_running_loop()
    try:
        while data := await reader.read(65536):
            if delay:
                loop.call_later(delay, lambda chunk=data: writer.is_closing() or writer.write(chunk))
            else:
                writer.write(data)
                await writer.drain()
    except (ConnectionError, OSError):
        pass
    if delay:
        await asyncio.sleep(delay)
    writer.close()


async def main():
    target, delay = int(sys.argv[1]), float(sys.argv[2])

    async def relay(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer, 0), pipe(server_reader, client_writer, delay))

    server = await asyncio.start_server(relay, "127.0.0.1", 0, backlog=1024)
    print("LISTENING", server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
