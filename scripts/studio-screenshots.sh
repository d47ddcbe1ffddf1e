#!/usr/bin/env bash
# Retakes the studio's screenshots in a right-to-left language and their English, Turkish and
# German counterparts that the same views make (and the Encrypted DNS tab in German and
# Japanese at the smallest window; the import's toast, the audit of a paused shield and of an
# upstream answering 0.0.0.0, and the lock's notice over the rewrites in English, Turkish and
# the right-to-left language), with zembdns-snap (offscreen, a private session bus
# per run): the Shield tab, language menu, listener banner, verdicts and held stream, Live
# Test, the link question, the quit question under another program's hold and the notice of
# a quit that waits for the save, the notice of changes kept aside, the notice of a save that
# failed on a full disk (a small tmpfs in a mount namespace of its own) with the question Quit then asks, the popover after a profile's click, and the Rules and Encrypted
# DNS tabs over sample data folders made here (rewrites, custom lines, three subscriptions
# with two stored copies; a custom DoT server on port 37853).
# Usage: scripts/studio-screenshots.sh [language code, default ar] [output folder, default docs/screenshots]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${ZEMB_BIN:-build/release/bin}
code=${1:-ar}
out=$(realpath -m "${2:-docs/screenshots}")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

snap() { dbus-run-session -- "$bin/zembdns-snap" "$@" 2>"$work/snap.log" || { cat "$work/snap.log" >&2; exit 1; }; }

# A default config.json from zembdns-cli in a home of its own, then the sample data.
data() {
  local folder=$1 kind=$2
  local home=$work/home-$kind
  mkdir -p "$home"
  HOME=$home XDG_DATA_HOME=$home/share XDG_CONFIG_HOME=$home/config "$bin/zembdns-cli" shield on >/dev/null
  mkdir -p "$folder"
  python3 - "$home/share/Zembrakor/ZembDNS/config.json" "$folder" "$kind" <<'PY'
import hashlib, json, os, sys, uuid
source, folder, kind = sys.argv[1:]
config = json.load(open(source))
def rewrite(pattern, address):
    return {"id": str(uuid.uuid4()).upper(), "domainPattern": pattern, "targetIP": address, "note": "",
            "isEnabled": True}
if kind == "rules":
    config["localRewrites"] = [rewrite("nas.lan", "192.168.1.20"), rewrite("*.dev.lan", "10.0.0.5")]
    config["customBlocklist"] = ["||tracker.example^", "ads.example", "*.metrics.example"]
    config["customAllowlist"] = ["login.example", "=cdn.example"]
    lists = config["remoteSubscriptions"]
    for entry in lists:
        entry["isEnabled"] = True
    # A healthy list, one whose refresh failed (enforcing its stored copy), one never downloaded.
    lists[0].update(ruleCount=6, lastUpdated="2026-12-16T09:30:00Z")
    lists[1].update(ruleCount=4, lastUpdated="2026-12-15T08:05:00Z",
                    lastError="Could not resolve host: cdn.jsdelivr.net")
    lists[2].update(lastError="Remote blocklist returned HTTP 503.")
    copies = os.path.join(folder, "remote-lists")
    os.makedirs(copies, mode=0o700, exist_ok=True)
    for entry, fetched, names in ((lists[0], "2026-12-16T09:30:00Z", ["ads1", "ads2", "ads3", "trk1", "trk2", "trk3"]),
                                  (lists[1], "2026-12-15T08:05:00Z", ["m1", "m2", "m3", "m4"])):
        # The form the application writes: its closing line proves the copy whole.
        text = "# ZembDNS copy of a downloaded blocklist\n# fetched " + fetched + "\n"
        text += "".join("||" + name + ".example^\n" for name in sorted(names))
        text += "# end %d rules, sha256 %s\n" % (len(names), hashlib.sha256(text.encode()).hexdigest())
        with open(os.path.join(copies, entry["id"] + ".rules"), "w") as copy:
            copy.write(text)
elif kind == "rewrites":
    config["localRewrites"] = [rewrite("nas.lan", "192.168.1.5"), rewrite("api.myproject.test", "10.0.0.5"),
                               rewrite("*.dev.local", "192.168.1.50")]
    config["customBlocklist"] = ["||tracker.example^", "*.ads.example", "doubleclick.net", "=metrics.example"]
    config["customAllowlist"] = ["cdn.example.org"]
elif kind == "paused":
    config["shieldEnabled"] = False
elif kind == "leftout":
    config["customBlocklist"] = ["ads.example"] + [0] * 1000
elif kind == "dot":
    config["upstream"].update(preset="custom", protocolMode="dot_tls", customDoTHost="dns.home.lan",
                              customDoTPort=37853)
json.dump(config, open(os.path.join(folder, "config.json"), "w"), indent=1)
PY
}
data "$work/rules" rules
data "$work/rewrites" rewrites
data "$work/dot" dot
data "$work/plain" plain
data "$work/paused" paused
data "$work/leftout" leftout
# A paste of two rules the lists hold and one new.
printf 'ads.example\n||tracker.example^\nnew.example\n' >"$work/import.txt"

snap language "$code" "$out"
snap live-test "$code" "$out"
snap link "$code" "$out"
# What the user sees of a change another program's hold keeps: Quit's question, and the
# notice at the next start of changes kept aside at the last end.
for language in en "$code"; do
  snap quit "$language" "$out"
  snap quit-pending "$language" "$out"
  snap set-aside "$language" "$out"
done
# A full disk: the temporary folder on a tmpfs of 4 MiB that the snap fills (as root a mount
# namespace, otherwise a user namespace that maps this user to root).
full_disk() {
  local namespace=(-m)
  [[ $(id -u) -eq 0 ]] || namespace=(-r -m)
  mkdir -p "$work/full"
  unshare "${namespace[@]}" bash -c 'mount -t tmpfs -o size=4m tmpfs "$0" && TMPDIR=$0 exec dbus-run-session -- "$@"' \
    "$work/full" "$bin/zembdns-snap" "$@" 2>"$work/snap.log" || { cat "$work/snap.log" >&2; exit 1; }
}
for language in en "$code"; do
  full_disk save-failed "$language" "$out"
done
# The longest change line a profile's click gives (upstream, categories and sinkhole).
for language in en "$code"; do
  snap popover "$language" "$out/zembdns-popover-profile-$language.png" --profile max-privacy
done
suffix() { [[ $1 == en ]] && echo "" || echo "-$1"; }
for language in en tr "$code"; do
  snap tab blocklists "$language" "$work/rules" "$out/tab-rules$(suffix "$language").png"
  snap tab blocklists "$language" "$work/rules" "$out/tab-rules$(suffix "$language")-1100.png" --minimum
  snap tab encryptedDNS "$language" "$work/plain" "$out/tab-encrypted-dns$(suffix "$language")-1100.png" --minimum
done
for language in de "$code"; do
  snap tab blocklists "$language" "$work/rewrites" "$out/tab-rules-rewrites-$language.png"
done
# The import's toast naming the rules already there, and the audit's row of a paused shield.
for language in en tr "$code"; do
  snap tab blocklists "$language" "$work/rules" "$out/tab-rules-import-known-$language-1100.png" --window --minimum \
    --import "$work/import.txt"
  snap tab encryptedDNS "$language" "$work/paused" "$out/tab-encrypted-dns-audit-paused-$language-1100.png" --minimum \
    --audit
  # An upstream that answers the probe name with 0.0.0.0, as a filter answers a blocked name.
  snap tab encryptedDNS "$language" "$work/plain" "$out/tab-encrypted-dns-audit-sinkhole-$language-1100.png" --minimum \
    --audit-sinkhole
  # The lock's notice arrived after a rewrite was switched off: the rows kept their place.
  snap notices "$language" "$out/studio-lock-notice-rewrites-$language-1100.png" --rules
  # A thousand entries that do not read: the notice names five and counts them all.
  snap tab shieldQueries "$language" "$work/leftout" "$out/studio-entries-left-out-$language-1100.png" --window --minimum
done
# The preset tiles and card titles in the languages of the longest words and of no spaces.
for language in de ja; do
  snap tab encryptedDNS "$language" "$work/plain" "$out/tab-encrypted-dns-$language-1100.png" --minimum
done
for language in en "$code"; do
  snap tab encryptedDNS "$language" "$work/dot" "$out/tab-encrypted-dns-dot-$language.png"
  snap tab encryptedDNS "$language" "$work/dot" "$out/tab-encrypted-dns-dot-$language-1100.png" --minimum
done
# Files a view makes only as a step.
rm -f "$out"/.held-*.png
echo "screenshots in $out"
