#!/usr/bin/env python3
"""zembdns-app as a user runs it, offscreen and in the tray only (studio window closed):

- start: from exec to the first answered query on its port (a local rewrite, so no
  upstream is asked), median of several fresh starts;
- idle: over 60 s with no queries, CPU time, wake-ups (context switches of all threads)
  and resident memory, beside the bare forwarder (ForwarderBenchServer) the same way.

Goals: CPU about 0 with no wake-ups beyond the 30 s monitor; RSS at most 50 MB.
Usage: bench/app_idle_bench.py [build/release/bin]   (IDLE_SECONDS, STARTS change the run)
"""
import glob, json, os, random, socket, statistics, struct, subprocess, sys, tempfile, time

bin_dir = sys.argv[1] if len(sys.argv) > 1 else "build/release/bin"
idle_seconds = int(os.environ.get("IDLE_SECONDS", "60"))
starts = int(os.environ.get("STARTS", "5"))
clock_ticks = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def sample(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / clock_ticks
    switches = {}  # per thread: pool threads come and go during the window
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        tid = status.split("/")[-2]
        try:
            with open(status) as f:
                switches[tid] = sum(int(line.split()[1]) for line in f
                                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except OSError:
            pass
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS")) / 1024
    return cpu, switches, rss


def answered(port, name):
    ident = random.randrange(65536)
    query = struct.pack(">HHHHHH", ident, 0x0100, 1, 0, 0, 0)
    query += b"".join(bytes([len(label)]) + label.encode() for label in name.split(".")) + b"\0"
    query += struct.pack(">HH", 1, 1)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(0.02)
        try:
            s.sendto(query, ("127.0.0.1", port))
            reply = s.recv(4096)
        except OSError:
            return False
    return len(reply) >= 12 and struct.unpack(">H", reply[:2])[0] == ident and struct.unpack(">H", reply[6:8])[0] > 0


def fresh_home(port):
    home = tempfile.mkdtemp(prefix="zemb-bench-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_RUNTIME_DIR=home, QT_QPA_PLATFORM="offscreen")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    subprocess.run([f"{bin_dir}/zembdns-cli", "rewrite", "add", "bench.zemb.test", "192.0.2.5"], env=env,
                   check=True, stdout=subprocess.DEVNULL)
    path = f"{home}/.local/share/Zembrakor/ZembDNS/config.json"
    config = json.load(open(path))
    config.update(proxyPort=port, startInMenuBarOnly=True, autoSwitchWiFiProfiles=False)
    json.dump(config, open(path, "w"))
    return env


def start_app():
    port = free_port()
    env = fresh_home(port)
    begin = time.perf_counter()
    process = subprocess.Popen(["dbus-run-session", "--", f"{bin_dir}/zembdns-app"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not answered(port, "bench.zemb.test"):
        if process.poll() is not None:
            sys.exit("zembdns-app ended before answering")
    elapsed = (time.perf_counter() - begin) * 1000
    app = subprocess.run(["pgrep", "-P", str(process.pid), "-x", "zembdns-app"], capture_output=True, text=True)
    return process, int(app.stdout.split()[0]), elapsed


def stop(process, pid):
    os.kill(pid, 15)
    process.wait(timeout=60)


def idle(pid):
    time.sleep(5)  # past start-up work
    cpu0, switches0, _ = sample(pid)
    time.sleep(idle_seconds)
    cpu1, switches1, rss = sample(pid)
    # Threads that ended inside the window are not counted; new ones count in full.
    woken = sum(count - switches0.get(tid, 0) for tid, count in switches1.items())
    return cpu1 - cpu0, woken, rss


times = []
for _ in range(starts):
    process, pid, elapsed = start_app()
    times.append(elapsed)
    stop(process, pid)
print(f"exec to first answered query: median {statistics.median(times):.0f} ms "
      f"(min {min(times):.0f}, max {max(times):.0f}, {starts} fresh starts)")

process, pid, _ = start_app()
app_cpu, app_switches, app_rss = idle(pid)
stop(process, pid)

port = free_port()
server = subprocess.Popen([f"{bin_dir}/ForwarderBenchServer", "--port", str(port), "--doh-host", "localhost",
                           "--doh-port", str(free_port())], stdout=subprocess.PIPE, text=True)
server.stdout.readline()  # LISTENING <port>
bare_cpu, bare_switches, bare_rss = idle(server.pid)
server.terminate()
server.wait(timeout=60)

print(f"idle {idle_seconds} s, zembdns-app (tray only): CPU {app_cpu * 1000:.0f} ms, "
      f"{app_switches} context switches, RSS {app_rss:.1f} MB")
print(f"idle {idle_seconds} s, bare forwarder:          CPU {bare_cpu * 1000:.0f} ms, "
      f"{bare_switches} context switches, RSS {bare_rss:.1f} MB")
print("RSS goal met" if app_rss <= 50 else "RSS goal missed")
