"""What the test DoH servers share: the canned reply to a query and the TLS listener on
loopback that offers "h2" and prints "LISTENING <port>" once it accepts connections."""

import asyncio
import ssl
import struct


def reply_for(query):
    """The query's ID and question with one A record (192.0.2.1, TTL 60); b"" for a
    query too short to hold a question."""
    if len(query) < 12:
        return b""
    offset = 12
    while offset < len(query) and query[offset] != 0:
        offset += 1 + query[offset]
    end = offset + 5
    if end > len(query):
        return b""
    header = query[0:2] + struct.pack("!HHHHH", 0x8180, 1, 1, 0, 0)
    answer = struct.pack("!HHHIH", 0xC00C, 1, 1, 60, 4) + bytes([192, 0, 2, 1])
    return header + query[12:end] + answer


async def serve_forever(protocol_factory, certificate, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    context.set_alpn_protocols(["h2"])
    loop = asyncio.get_running_loop()
    server = await loop.create_server(protocol_factory, "127.0.0.1", 0, ssl=context)
    print("LISTENING", server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()
