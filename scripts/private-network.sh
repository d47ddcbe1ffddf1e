#!/usr/bin/env bash
# Runs a test program that binds the forwarder's default ports (127.0.0.1:5354 and :5355)
# in a network namespace of its own, so the user's running ZembDNS or anything else
# holding those ports on this machine neither fails the test nor sees its traffic.
# ctest starts every such test through this script. Listing the tests (discovery) needs
# no namespace. Without root the program runs in the machine's own network when both
# ports are free there, and is skipped with the reason otherwise (exit 77).
set -euo pipefail
for arg in "$@"; do
  if [[ "$arg" == --gtest_list_tests ]]; then
    exec "$@"
  fi
done
if [[ $(id -u) -eq 0 ]] && unshare -n true 2>/dev/null; then
  # The session bus and the display are reached by path, which a network namespace keeps.
  exec unshare -n -- bash -c 'ip link set lo up && exec "$@"' private-network "$@"
fi
if python3 - <<'PY'
import socket, sys
for port in (5354, 5355):
    for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
        s = socket.socket(socket.AF_INET, kind)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            sys.exit(1)
        finally:
            s.close()
PY
then
  exec "$@"
fi
echo "Skipped: this test binds 127.0.0.1:5354 and :5355, which another program holds, and only" \
     "root can give it a private network namespace here." >&2
exit 77
