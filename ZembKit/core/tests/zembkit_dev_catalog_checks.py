"""Checks of `zembkit-dev catalog` against the fake catalog and local model servers
(fake_ai_models.py, plain HTTP on loopback).

Usage: zembkit_dev_catalog_checks.py ZEMBKIT_DEV SWAP_FAULTS
SWAP_FAULTS is the library tests/preload/ZembSwapFaults.cpp builds, preloaded where a check
fails or ends the probe's file swaps.
Each check runs the built probe in a fresh temporary home with a cache folder of its own and
reads what it printed, the cache files and what the fakes received with Python's own modules.
"""
import datetime
import fcntl
import hashlib
import json
import os
import pathlib
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

# What a check starts is killed when the check ends, however it ends: otherwise a server left
# running holds the output ctest reads until its time limit.
ENDS_WITH_TEST = ["setpriv", "--pdeathsig", "KILL", "--"]

PROBE = None
SWAP_FAULTS = None
SUPPORT = pathlib.Path(__file__).resolve().parent / "support"
STAMP = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")


class FakeServer:
    def __init__(self, folder, name):
        self.folder = folder / name
        self.folder.mkdir()
        self.script = self.folder / "script.json"
        self.record = self.folder / "record.jsonl"
        self.script.write_text("{}")
        self.record.write_text("")
        self.process = subprocess.Popen(
            [*ENDS_WITH_TEST, sys.executable, "-u", str(SUPPORT / "fake_ai_models.py"),
             str(self.script), str(self.record)],
            stdout=subprocess.PIPE, text=True)
        words = self.process.stdout.readline().split()
        assert words and words[0] == "LISTENING", words
        self.base = "http://127.0.0.1:%s" % words[1]
        self.served = 0

    def reply(self, path, reply):
        script = json.loads(self.script.read_text())
        script[path] = reply
        staged = self.script.with_suffix(".new")
        staged.write_text(json.dumps(script))
        staged.replace(self.script)

    def serve(self, path, body, etag=None):
        self.served += 1
        file = self.folder / ("body-%d" % self.served)
        file.write_bytes(body)
        reply = {"file": str(file)}
        if etag is not None:
            reply["etag"] = etag
        self.reply(path, reply)

    def requests(self):
        return [json.loads(line) for line in self.record.read_text().splitlines() if line]

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


class LockHolder:
    """Another program's hold on the cache folder's lock: a child process takes it and keeps
    it until release() closes its standard input (or the test ends it)."""

    def __init__(self, path):
        script = ("import fcntl, sys\n"
                  "lock = open(sys.argv[1], 'a')\n"
                  "fcntl.flock(lock, fcntl.LOCK_EX)\n"
                  "print('LOCKED', flush=True)\n"
                  "sys.stdin.read()\n")
        self.path = path
        self.process = subprocess.Popen([*ENDS_WITH_TEST, sys.executable, "-c", script, str(path)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "LOCKED"

    def holding(self):
        # Alive, and the lock taken: no one else gets it.
        if self.process.poll() is not None:
            return False
        with open(self.path, "rb") as lock:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                return True
            fcntl.flock(lock, fcntl.LOCK_UN)
            return False

    def release(self):
        if self.process.stdin.closed:
            return
        self.process.stdin.close()
        self.process.wait()
        self.process.stdout.close()


def header(request, name):
    for key, value in request["headers"]:
        if key.lower() == name.lower():
            return value
    return None


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def model(identifier, provider="openai", deployment="cloud"):
    capabilities = {key: False for key in (
        "toolCalling", "parallelToolCalling", "vision", "reasoning", "structuredOutputs", "jsonMode", "streaming",
        "systemPrompt", "promptCaching", "webSearch", "computerUse", "codeExecution", "pdfInput", "audioInput",
        "audioOutput")}
    return {"id": identifier, "providerId": provider, "apiModelId": identifier, "aliases": [],
            "displayName": identifier + " display", "family": "f", "vendor": "v", "tier": "t",
            "deployment": deployment, "status": "active", "contextWindow": 1000, "maxOutputTokens": 100,
            "defaultMaxOutputTokens": 50, "defaultTemperature": 0.5, "supportsTemperature": True,
            "usesMaxCompletionTokens": False, "modalities": {"input": ["text"], "output": ["text"]},
            "capabilities": capabilities, "reasoningEffortLevels": [], "recommendedFor": [], "tags": [],
            "sortOrder": 0, "summary": {"tr": "ö", "en": "s"}, "strengths": {"tr": [], "en": []},
            "limitations": {"tr": [], "en": []}}


def catalog(models, version="v1", ttl=60):
    # Pretty, with a non-ASCII text: the cache must keep the served bytes exactly.
    return json.dumps({"schemaVersion": 1, "catalogVersion": version, "updatedAt": "2026-12-01T00:00:00Z",
                       "ttlSeconds": ttl, "source": "fake — çatalog", "providers": [], "models": models},
                      indent=1, ensure_ascii=False).encode("utf-8")


class CatalogCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="zemb-catalog-probe-")
        self.home = pathlib.Path(self.folder.name)
        self.cache = self.home / "cache"
        self.environment = {key: value for key, value in os.environ.items()
                            if key not in ("ZEMBRAKOR_AI_MODELS_URL", "SSL_CERT_FILE")}
        self.environment.update(HOME=str(self.home), XDG_DATA_HOME=str(self.home / ".local/share"),
                                XDG_CONFIG_HOME=str(self.home / ".config"))
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            server.stop()
        self.folder.cleanup()

    def server(self, name):
        server = FakeServer(self.home, name)
        self.servers.append(server)
        return server

    def catalog_server(self):
        server = self.server("catalog")
        self.environment["ZEMBRAKOR_AI_MODELS_URL"] = server.base + "/api/v1/ai/models.json"
        return server

    def run_probe(self, *arguments, cache=True, **environment):
        merged = dict(self.environment)
        merged.update(environment)
        command = [PROBE, "catalog", *arguments] + (["--cache", str(self.cache)] if cache else [])
        done = subprocess.run(command, env=merged, capture_output=True, text=True, timeout=120)
        lines = [json.loads(line) for line in done.stdout.splitlines() if line]
        return done.returncode, lines

    def meta(self):
        return json.loads((self.cache / "sync-meta.json").read_text())

    def check_before(self, seconds):
        meta = self.meta()
        then = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=seconds)
        meta["lastCheckedAt"] = then.strftime("%Y-%m-%dT%H:%M:%SZ")
        (self.cache / "sync-meta.json").write_text(json.dumps(meta))


class Sync(CatalogCase):
    def test_first_sync_stores_the_body_and_a_sorted_record(self):
        server = self.catalog_server()
        body = catalog([model("a")], "v1")
        server.serve("/api/v1/ai/models.json", body, '"tag-1"')
        code, lines = self.run_probe("sync")
        self.assertEqual(code, 0)
        self.assertTrue(lines[0]["updated"])
        self.assertEqual(hashlib.sha256(body).hexdigest(), sha256(self.cache / "models.json"))
        text = (self.cache / "sync-meta.json").read_text()
        meta = json.loads(text)
        self.assertEqual(list(meta), sorted(meta))
        self.assertEqual(text, json.dumps(meta, indent=2, sort_keys=True, ensure_ascii=False))
        self.assertEqual((meta["origin"], meta["etag"], meta["catalogVersion"], meta["sourceUrl"]),
                         ("remote", '"tag-1"', "v1", server.base + "/api/v1/ai/models.json"))
        self.assertRegex(meta["lastSyncedAt"], STAMP)
        self.assertRegex(meta["lastCheckedAt"], STAMP)
        request = server.requests()[0]
        self.assertEqual((request["path"], header(request, "User-Agent"), header(request, "Accept")),
                         ("/api/v1/ai/models.json", "ZembKit-AICatalog/1.0", "application/json"))
        self.assertIsNone(header(request, "If-None-Match"))
        self.assertFalse(self.run_probe("sync")[1][0]["updated"])
        self.assertEqual(len(server.requests()), 1)

    def test_time_to_live_has_a_floor_and_a_304_moves_only_the_check(self):
        server = self.catalog_server()
        body = catalog([model("a")], "v1", ttl=60)
        server.serve("/api/v1/ai/models.json", body, '"tag-1"')
        self.run_probe("sync")
        # 295 s rather than 299: the probe starting late must not cross the 300 s floor.
        self.check_before(295)
        self.run_probe("sync")
        self.assertEqual(len(server.requests()), 1)
        self.check_before(300)
        before = self.meta()
        moved = server.base + "/api/v1/ai/models.json?moved=1"
        code, lines = self.run_probe("sync", ZEMBRAKOR_AI_MODELS_URL=moved)
        self.assertFalse(lines[0]["updated"])
        self.assertEqual(header(server.requests()[1], "If-None-Match"), '"tag-1"')
        after = self.meta()
        self.assertNotEqual(after["lastCheckedAt"], before["lastCheckedAt"])
        self.assertRegex(after["lastCheckedAt"], STAMP)
        self.assertEqual(after["sourceUrl"], moved)
        del before["lastCheckedAt"], before["sourceUrl"], after["lastCheckedAt"], after["sourceUrl"]
        self.assertEqual(after, before)
        self.assertEqual(hashlib.sha256(body).hexdigest(), sha256(self.cache / "models.json"))

    def test_forced_sync_without_etag_and_empty_catalog(self):
        server = self.catalog_server()
        server.serve("/api/v1/ai/models.json", catalog([model("a")], "v1"), '"tag-1"')
        self.run_probe("sync")
        server.serve("/api/v1/ai/models.json", catalog([model("b")], "v2"))  # no ETag header
        code, lines = self.run_probe("sync", "--force")
        self.assertIsNone(header(server.requests()[1], "If-None-Match"))
        self.assertTrue(lines[0]["updated"])
        self.assertEqual((self.meta()["etag"], self.meta()["catalogVersion"]), ('"tag-1"', "v2"))
        files = (sha256(self.cache / "models.json"), (self.cache / "sync-meta.json").read_bytes())
        self.check_before(400)
        files = (files[0], (self.cache / "sync-meta.json").read_bytes())
        server.serve("/api/v1/ai/models.json", catalog([], "v3"), '"tag-3"')
        for _ in range(2):
            code, lines = self.run_probe("sync")
            self.assertFalse(lines[0]["updated"])
            self.assertEqual((sha256(self.cache / "models.json"), (self.cache / "sync-meta.json").read_bytes()), files)
        self.assertEqual(len(server.requests()), 4)

    def test_a_catalog_that_cannot_be_written_is_not_saved(self):
        # A folder in place of "models.json" (root writes anywhere else too) and a cache path
        # that is a plain file: the answer is reported as not saved, and no sync time moves.
        server = self.catalog_server()
        server.serve("/api/v1/ai/models.json", catalog([model("a")], "v1"), '"tag-1"')
        self.run_probe("sync")
        record = (self.cache / "sync-meta.json").read_bytes()
        server.serve("/api/v1/ai/models.json", catalog([model("b")], "v2"), '"tag-2"')
        (self.cache / "models.json").unlink()
        (self.cache / "models.json" / "blocked").mkdir(parents=True)
        code, lines = self.run_probe("sync", "--force")
        self.assertEqual((code, lines[0]["updated"]), (1, False))
        self.assertTrue(lines[0]["error"].startswith("The catalog was not saved: "), lines[0])
        self.assertNotIn("lastSyncedAt", lines[0]["meta"])  # the fallback's: "models.json" is no file
        self.assertEqual((self.cache / "sync-meta.json").read_bytes(), record)
        self.assertEqual([name for name in os.listdir(self.cache) if name.endswith(".tmp")], [])

        plain = self.home / "plain"
        plain.write_text("")
        for arguments in (("sync", "--force"), ("store-refresh", "--force", "--no-discover")):
            with self.subTest(arguments=arguments):
                code, lines = self.run_probe(*arguments, "--cache", str(plain), cache=False)
                self.assertEqual(code, 1)
                self.assertTrue(lines[-1]["error"].startswith("The catalog was not saved: "), lines)
                self.assertEqual(plain.read_text(), "")
        self.assertEqual(len(server.requests()), 4)

    def test_a_full_disk_keeps_nothing_and_says_so(self):
        # A 4 KiB file system of its own in a private mount namespace (a user namespace
        # besides when not root): the catalog's 40 models do not fit.
        server = self.catalog_server()
        server.serve("/api/v1/ai/models.json", catalog([model("m%d" % index) for index in range(40)], "v1"), '"t"')
        self.cache.mkdir()
        unshare = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-rm"]
        script = ('mount -t tmpfs -o size=4k tmpfs "$1" || exit 97; shift; "$@"; code=$?; '
                  'ls -A "$ZEMB_CACHE" | sed "s/^/LEFT /" >&2; exit $code')
        command = unshare + ["sh", "-c", script, "sh", str(self.cache), PROBE, "catalog", "sync", "--force",
                             "--cache", str(self.cache)]
        done = subprocess.run(command, env=dict(self.environment, ZEMB_CACHE=str(self.cache)),
                              capture_output=True, text=True, timeout=120)
        if done.returncode == 97 or (done.returncode != 0 and not done.stdout):
            self.skipTest("this machine allows no private tmpfs: " + done.stderr.strip())
        line = json.loads(done.stdout.splitlines()[0])
        self.assertEqual((done.returncode, line["updated"]), (1, False))
        self.assertTrue(line["error"].startswith("The catalog was not saved: "), line)
        self.assertNotIn("lastSyncedAt", line["meta"])
        self.assertNotIn("lastCheckedAt", line["meta"])
        # No temporary file left on the full disk; the writers' lock file stays.
        self.assertEqual([line for line in done.stderr.splitlines() if line.startswith("LEFT ")],
                         ["LEFT models.json.lock"])
        self.assertEqual(len(server.requests()), 1)

    def test_a_catalog_is_saved_whole_or_not_at_all(self):
        # In a private mount namespace (a user namespace besides when not root): a cache of
        # two pages that the body fills, so only the record finds no room; and a record that
        # is a mount point, which no rename replaces, so the body's swap is undone.
        server = self.catalog_server()
        old_body = catalog([model("old")], "v0")
        old_record = json.dumps({"catalogVersion": "v0", "etag": '"old"', "origin": "remote",
                                 "sourceUrl": server.base + "/api/v1/ai/models.json"})
        count = 1
        while len(catalog([model("m%d" % index) for index in range(count)], "v1")) <= 4096:
            count += 1
        body = catalog([model("m%d" % index) for index in range(count)], "v1")
        self.assertLessEqual(len(body), 8192)
        server.serve("/api/v1/ai/models.json", body, '"t"')
        record_copy = self.home / "record-copy.json"

        def fresh_cache():
            self.cache.mkdir()

        def old_pair():
            self.cache.mkdir()
            (self.cache / "models.json").write_bytes(old_body)
            (self.cache / "sync-meta.json").write_text(old_record)
            record_copy.write_text(old_record)

        cases = (("the body fills the disk", fresh_cache, 'mount -t tmpfs -o size=8k tmpfs "$ZEMB_CACHE"', {}),
                 ("the record is a mount point", old_pair,
                  'mount --bind "$RECORD" "$ZEMB_CACHE/sync-meta.json"',
                  {"models.json": old_body, "sync-meta.json": old_record.encode()}))
        unshare = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-rm"]
        for name, prepare, mount, expected in cases:
            with self.subTest(name):
                if self.cache.exists():
                    shutil.rmtree(self.cache)
                prepare()
                script = (mount + ' || exit 97; "$@"; code=$?; '
                          'for f in $(ls -A "$ZEMB_CACHE"); do echo "LEFT $f $(sha256sum < "$ZEMB_CACHE/$f")" >&2; done; '
                          'exit $code')
                command = unshare + ["sh", "-c", script, "sh", PROBE, "catalog", "sync", "--force",
                                     "--cache", str(self.cache)]
                done = subprocess.run(command, env=dict(self.environment, ZEMB_CACHE=str(self.cache),
                                                        RECORD=str(record_copy)),
                                      capture_output=True, text=True, timeout=120)
                if done.returncode == 97 or (done.returncode != 0 and not done.stdout):
                    self.skipTest("this machine allows no private mounts: " + done.stderr.strip())
                line = json.loads(done.stdout.splitlines()[0])
                self.assertEqual((done.returncode, line["updated"]), (1, False))
                self.assertTrue(line["error"].startswith("The catalog was not saved: "), line)
                # What the cache held inside the namespace: the files it had before, unchanged.
                left = sorted(entry.split()[1:3] for entry in done.stderr.splitlines() if entry.startswith("LEFT "))
                self.assertEqual(left, sorted([file, hashlib.sha256(data).hexdigest()]
                                              for file, data in dict(expected, **{"models.json.lock": b""}).items()))

    def swap_faults(self, plan):
        # The probe with its swaps failed or ended as the plan says (see ZembSwapFaults.cpp).
        options = os.environ.get("ASAN_OPTIONS", "")
        return {"LD_PRELOAD": SWAP_FAULTS, "ZEMB_TEST_SWAP_PLAN": plan,
                "ASAN_OPTIONS": (options + ":" if options else "") + "verify_asan_link_order=0"}

    def temporaries(self):
        return sorted(name for name in os.listdir(self.cache) if name.endswith(".tmp"))

    def test_a_program_killed_between_the_two_swaps_leaves_no_catalog_to_use(self):
        # The body is swapped in first, then the record: killed in between, the new body sits
        # beside the old record, which names the old body. The next reader takes no catalog
        # and the next sync fetches it whole, then sweeps the dead writer's temporary file.
        server = self.catalog_server()
        old_body, body = catalog([model("old")], "v1"), catalog([model("new")], "v2")
        server.serve("/api/v1/ai/models.json", old_body, '"tag-1"')
        self.assertEqual(self.run_probe("sync")[0], 0)
        record = (self.cache / "sync-meta.json").read_bytes()
        self.assertEqual(json.loads(record)["bodySHA256"], hashlib.sha256(old_body).hexdigest())
        server.serve("/api/v1/ai/models.json", body, '"tag-2"')
        done = subprocess.run([PROBE, "catalog", "sync", "--force", "--cache", str(self.cache)],
                              env=dict(self.environment, **self.swap_faults("pass,kill")),
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, -9, done.stderr)
        self.assertEqual(((self.cache / "models.json").read_bytes(), (self.cache / "sync-meta.json").read_bytes()),
                         (body, record))
        # The old body and the new record wait in their temporary files.
        left = {name.split(".")[1]: (self.cache / name).read_bytes() for name in self.temporaries()}
        self.assertEqual(left["models"], old_body)
        self.assertEqual(json.loads(left["sync-meta"])["bodySHA256"], hashlib.sha256(body).hexdigest())

        code, lines = self.run_probe("current")
        self.assertEqual((code, lines[0]["meta"]["origin"]), (0, "bundled"))
        self.assertNotIn("new", lines[0]["document"]["models"])
        self.assertNotIn("old", lines[0]["document"]["models"])
        # Not forced, and the old record's check was just now: the missing catalog is due.
        code, lines = self.run_probe("sync")
        self.assertEqual((code, lines[0]["updated"], lines[0]["document"]["models"]), (0, True, ["new"]))
        self.assertIsNone(header(server.requests()[-1], "If-None-Match"))
        self.assertEqual(json.loads((self.cache / "sync-meta.json").read_text())["bodySHA256"],
                         hashlib.sha256(body).hexdigest())
        self.assertEqual(self.temporaries(), [])
        self.assertEqual(self.run_probe("current")[1][0]["meta"]["catalogVersion"], "v2")

    def test_a_failed_swap_back_keeps_the_old_body(self):
        # The record's swap fails and so does the body's swap back: the old body stays in its
        # temporary file (the error says where), the pair reads as no catalog, and the next
        # save removes that file, as its writer has ended.
        server = self.catalog_server()
        old_body, body = catalog([model("old")], "v1"), catalog([model("new")], "v2")
        server.serve("/api/v1/ai/models.json", old_body, '"tag-1"')
        self.run_probe("sync")
        record = (self.cache / "sync-meta.json").read_bytes()
        server.serve("/api/v1/ai/models.json", body, '"tag-2"')
        code, lines = self.run_probe("sync", "--force", **self.swap_faults("pass,16,5"))
        self.assertEqual((code, lines[0]["updated"]), (1, False))
        self.assertTrue(lines[0]["error"].startswith("The catalog was not saved: "), lines[0])
        [left] = self.temporaries()
        self.assertIn("the old contents of %s are kept in %s" % (self.cache / "models.json", self.cache / left),
                      lines[0]["error"])
        self.assertEqual(((self.cache / left).read_bytes(), (self.cache / "sync-meta.json").read_bytes()),
                         (old_body, record))
        self.assertEqual(self.run_probe("current")[1][0]["meta"]["origin"], "bundled")
        code, lines = self.run_probe("sync")
        self.assertEqual((code, lines[0]["updated"]), (0, True))
        self.assertEqual(self.temporaries(), [])

    def test_only_dead_writers_temporaries_are_swept(self):
        # A killed writer's leftovers go with the next save; a writer that holds the lock
        # keeps its own, and a save that cannot get the lock says so and changes nothing.
        server = self.catalog_server()
        server.serve("/api/v1/ai/models.json", catalog([model("a")], "v1"), '"tag-1"')
        self.cache.mkdir()
        dead = [self.cache / ".models.json.0F8FAD5B-D9CB-469F-A165-70867728950E.tmp",
                self.cache / ".sync-meta.json.7C9E6679-7425-40DE-944B-E07FC1F90AE7.tmp"]
        other = self.cache / ".models.json.backup.tmp"
        for path in dead + [other]:
            path.write_bytes(b'{"cut')
        self.assertEqual(self.run_probe("sync")[0], 0)
        self.assertEqual(self.temporaries(), [other.name])

        with open(self.cache / "models.json.lock", "rb") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            dead[0].write_bytes(b"a live writer's")
            code, lines = self.run_probe("sync", "--force")
            self.assertEqual(code, 1)
            self.assertEqual(lines[0]["error"], "The catalog was not saved: Another program kept models.json.lock locked")
            self.assertEqual(dead[0].read_bytes(), b"a live writer's")
        self.assertEqual(self.run_probe("sync", "--force")[0], 0)
        self.assertEqual(self.temporaries(), [other.name])

    def test_a_read_never_waits_out_a_writer(self):
        # Another program holds the lock with a mismatched pair on disk, as if stopped between
        # its two swaps: a read takes the fallback and says why while the lock is still held,
        # and a save waits for the lock as before, landing once the writer lets go.
        server = self.catalog_server()
        server.serve("/api/v1/ai/models.json", catalog([model("old")], "v1"), '"tag-1"')
        self.assertEqual(self.run_probe("sync")[0], 0)
        (self.cache / "models.json").write_bytes(catalog([model("new")], "v2"))
        notice = "The catalog was being written by another program: the kit's fallback catalog is used."
        holder = LockHolder(self.cache / "models.json.lock")
        try:
            code, lines = self.run_probe("current")
            self.assertTrue(holder.holding())
            self.assertEqual((code, lines[0]["meta"]["origin"], lines[0].get("notice")), (0, "bundled", notice))
            self.assertNotIn("new", lines[0]["document"]["models"])
            self.assertNotIn("old", lines[0]["document"]["models"])

            server.serve("/api/v1/ai/models.json", catalog([model("new")], "v2"), '"tag-2"')
            sync = subprocess.Popen([*ENDS_WITH_TEST, PROBE, "catalog", "sync", "--cache", str(self.cache)],
                                    env=self.environment, stdout=subprocess.PIPE, text=True)
            try:
                # The read is over once the request comes in; the writer still holds the lock.
                while len(server.requests()) < 2 and sync.poll() is None:
                    time.sleep(0.01)
                self.assertEqual(len(server.requests()), 2)
                self.assertTrue(holder.holding())
                holder.release()
                output, _ = sync.communicate(timeout=120)
            finally:
                if sync.poll() is None:
                    sync.kill()
                    sync.wait()
        finally:
            holder.release()
        line = json.loads(output)
        self.assertEqual((sync.returncode, line["updated"], line["document"]["models"]), (0, True, ["new"]), line)
        self.assertNotIn("notice", line)
        self.assertEqual(self.run_probe("current")[1][0], {
            "document": line["document"], "meta": line["meta"]})

    def test_addresses(self):
        server = self.catalog_server()
        server.serve("/api/v1/ai/models.json", catalog([model("a")], "v1"), '"tag-1"')
        refused = "The catalog address is refused: it must be https, or http to this computer."
        for address, error in (("http://catalog.example/x.json", refused),
                               ("ftp://127.0.0.1/x.json", refused),
                               ("not a URL", refused),
                               # Bytes that are not UTF-8 could never go into the record.
                               (server.base + "/api/v1/ai/models.json?x=\udcff", "The catalog address is not UTF-8 text.")):
            with self.subTest(address=address):
                code, lines = self.run_probe("sync", "--force", ZEMBRAKOR_AI_MODELS_URL=address)
                self.assertEqual((code, lines[0]["updated"], lines[0].get("error")), (1, False, error))
                self.assertEqual(server.requests(), [])
                self.assertFalse(self.cache.exists() and os.listdir(self.cache))
        defaults = self.home / ".config/Zembrakor/ruv.idazezodu.zembkit-dev.json"
        defaults.parent.mkdir(parents=True)
        defaults.write_text(json.dumps({"ruv.idazezodu.aiModelsURL": "http://127.0.0.1:9/unused.json"}))
        code, lines = self.run_probe("sync", "--force")
        self.assertTrue(lines[0]["updated"])
        self.assertEqual(len(server.requests()), 1)


    def test_time_to_live_has_a_ceiling_and_a_check_in_the_future_counts_as_now(self):
        server = self.catalog_server()
        server.serve("/api/v1/ai/models.json", catalog([model("a")], "v1", ttl=2**63 - 1), '"tag-1"')
        self.run_probe("sync")
        # A week at most: eight days after the last check the catalog is asked again.
        self.check_before(8 * 86400)
        self.run_probe("sync")
        self.assertEqual(len(server.requests()), 2)
        self.check_before(-365 * 86400)  # a year ahead
        utc_now = lambda: datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None, microsecond=0)
        called = utc_now()
        code, lines = self.run_probe("sync")
        returned = utc_now()
        self.assertEqual((code, lines[0]["updated"]), (0, False))
        self.assertEqual(len(server.requests()), 2)
        # The record now holds the time of that call, so the time to live runs from there.
        checked = datetime.datetime.strptime(self.meta()["lastCheckedAt"], "%Y-%m-%dT%H:%M:%SZ")
        self.assertLessEqual(called, checked)
        self.assertLessEqual(checked, returned)
        self.check_before(8 * 86400)
        self.run_probe("sync")
        self.assertEqual(len(server.requests()), 3)

    def test_a_check_centuries_ago_counts_as_due(self):
        # Before about 1734 the age no longer fits 64-bit nanoseconds; before 1678 the date
        # has no time point at all. Either way the catalog is asked again.
        server = self.catalog_server()
        server.serve("/api/v1/ai/models.json", catalog([model("a")], "v1"), '"tag-1"')
        self.run_probe("sync")
        asked = 1
        for stamp in ("1733-12-31T23:59:59Z", "1700-01-01T00:00:00Z", "1678-01-02T00:00:00Z",
                      "1677-12-31T23:59:59Z", "0001-01-01T00:00:00Z"):
            with self.subTest(stamp=stamp):
                meta = self.meta()
                meta["lastCheckedAt"] = stamp
                (self.cache / "sync-meta.json").write_text(json.dumps(meta))
                code, lines = self.run_probe("sync")
                self.assertEqual(code, 0, lines)
                asked += 1
                self.assertEqual(len(server.requests()), asked)
                self.assertRegex(self.meta()["lastCheckedAt"], STAMP)
                self.assertGreater(self.meta()["lastCheckedAt"], "2000")

    def test_the_record_keeps_no_credentials_and_is_private(self):
        server = self.catalog_server()
        server.serve("/api/v1/ai/models.json", catalog([model("a")], "v1"), '"tag-1"')
        port = server.base.rsplit(":", 1)[1]
        address = ("http://reader:pw-41x@127.0.0.1:%s/api/v1/ai/models.json"
                   "?api_key=k-77q&v=2&Access-Token=t-90z&X-Amz-Signature=s-12w&sig=g-5&keep#frag=f-3") % port
        stored = ("http://127.0.0.1:%s/api/v1/ai/models.json"
                  "?api_key=&v=2&Access-Token=&X-Amz-Signature=&sig=&keep") % port
        for arguments in (("sync",), ("sync", "--force"), ("sync",)):  # a 200, then a 304 after 300 s
            code, lines = self.run_probe(*arguments, ZEMBRAKOR_AI_MODELS_URL=address)
            self.assertEqual(code, 0, lines)
            text = (self.cache / "sync-meta.json").read_text()
            for secret in ("reader", "pw-41x", "k-77q", "t-90z", "s-12w", "g-5", "f-3"):
                self.assertNotIn(secret, text)
            self.assertEqual(json.loads(text)["sourceUrl"], stored)
            self.assertEqual(lines[0]["meta"]["sourceUrl"], stored)
            self.check_before(400)
        # The request itself still carried them.
        self.assertEqual(server.requests()[0]["path"],
                         "/api/v1/ai/models.json?api_key=k-77q&v=2&Access-Token=t-90z&X-Amz-Signature=s-12w"
                         "&sig=g-5&keep")
        self.assertEqual(len(server.requests()), 3)
        for name in ("models.json", "sync-meta.json"):
            self.assertEqual(stat.S_IMODE((self.cache / name).stat().st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(self.cache.stat().st_mode), 0o700)
        # An address without credentials is kept as given.
        plain = server.base + "/api/v1/ai/models.json?v=2&keyword"
        self.run_probe("sync", "--force", ZEMBRAKOR_AI_MODELS_URL=plain)
        self.assertEqual(self.meta()["sourceUrl"], plain)

    def test_a_trickled_catalog_ends_by_the_whole_request_limit(self):
        # One byte every 50 ms keeps the idle limit away; the whole body would take hours.
        server = self.catalog_server()
        body = catalog([model("m%d" % index) for index in range(40)], "v1")
        server.reply("/api/v1/ai/models.json", {"body": body.decode("utf-8"), "trickle": 0.05})
        code, lines = self.run_probe("sync", "--force")
        self.assertEqual((code, lines[0]["updated"]), (1, False))
        self.assertIn("error", lines[0])
        self.assertFalse((self.cache / "models.json").exists())

    def test_an_etag_that_is_not_utf8_fails_the_sync_and_stores_nothing(self):
        server = self.catalog_server()
        server.serve("/api/v1/ai/models.json", catalog([model("a")], "v1"), "\"\u00ff\"")
        code, lines = self.run_probe("sync", "--force")
        self.assertEqual(code, 1)
        self.assertEqual((lines[0]["updated"], lines[0]["error"]),
                         (False, "The catalog server's ETag is not UTF-8 text."))
        self.assertFalse((self.cache / "models.json").exists())
        self.assertFalse((self.cache / "sync-meta.json").exists())
        code, lines = self.run_probe("store-refresh", "--force", "--no-discover")
        self.assertEqual(code, 1)
        self.assertEqual([line.get("field") for line in lines], ["isSyncing", "document", "meta", "document", "meta",
                                                                 "isSyncing", None])
        self.assertNotIn("etag", lines[4]["value"])
        self.assertEqual(lines[6], {"error": "The catalog server's ETag is not UTF-8 text."})
        self.assertEqual(os.listdir(self.cache) if self.cache.exists() else [], [])


class Records(CatalogCase):
    def test_validate_and_current(self):
        good = self.home / "good.json"
        good.write_bytes(catalog([model("a"), model("b")]))
        self.assertEqual(self.run_probe("validate", str(good), cache=False)[0], 0)
        broken = json.loads(good.read_text())
        broken["models"][1]["requiresApiKey"] = 1
        broken["models"][1]["supportsTemperature"] = 1
        (self.home / "bad.json").write_text(json.dumps(broken))
        code, lines = self.run_probe("validate", str(self.home / "bad.json"), cache=False)
        self.assertEqual((code, lines[0]["valid"], lines[0]["key"]), (1, False, "models[1].supportsTemperature"))
        self.cache.mkdir()
        (self.cache / "models.json").write_bytes(catalog([model("a")], "cached"))
        code, lines = self.run_probe("current")
        self.assertEqual(lines[0]["meta"], {"catalogVersion": "cached", "origin": "localCache",
                                            "sourceUrl": "https://www.zembrakor.example/api/v1/ai/models.json"})


class Discovery(CatalogCase):
    def test_discover_and_store_refresh(self):
        ollama, lmstudio = self.server("ollama"), self.server("lmstudio")
        ollama.reply("/api/tags", {"body": '{"models":[{"name":"llama3.2","size":2019393189},{"name":""},'
                                           '{"name":"x","size":"5"},{"name":"y","size":1e300}]}'})
        lmstudio.reply("/v1/models", {"json": {"data": [{"id": "qwen"}]}})
        code, lines = self.run_probe("discover", "--ollama", ollama.base + "/", "--lmstudio", lmstudio.base + "/v1")
        self.assertEqual([(line["id"], line.get("sizeBytes"), line["displayName"]) for line in lines],
                         # Matched to the kit's shipped catalog and named after it.
                         [("ollama/llama3.2", 2019393189, "Llama 3.2 3B"), ("ollama/x", None, "x (Ollama)"),
                          ("ollama/y", None, "y (Ollama)"), ("lmstudio/qwen", None, "qwen (LM Studio)")])
        server = self.catalog_server()
        server.serve("/api/v1/ai/models.json", catalog([model("a")], "v1"), '"tag-1"')
        code, lines = self.run_probe("store-refresh", "--ollama", ollama.base, "--lmstudio", lmstudio.base + "/v1")
        self.assertEqual([line["field"] for line in lines],
                         ["isSyncing", "document", "meta", "document", "meta", "discoveredLocalModels", "isSyncing"])
        self.assertEqual(lines[3]["value"]["models"], ["a"])
        self.assertEqual(len(lines[5]["value"]), 4)
        code, lines = self.run_probe("store-refresh", "--no-discover", "--ollama", ollama.base)
        self.assertEqual([line["field"] for line in lines], ["isSyncing", "document", "meta", "document", "meta",
                                                             "isSyncing"])
        self.assertEqual(len(ollama.requests()), 2)


    def test_trickling_local_servers_end_by_the_whole_request_limit(self):
        ollama, lmstudio = self.server("ollama"), self.server("lmstudio")
        listing = json.dumps({"models": [{"name": "slow", "size": 1}], "padding": "x" * 100000})
        ollama.reply("/api/tags", {"body": listing, "trickle": 0.05})
        lmstudio.reply("/v1/models", {"json": {"data": [{"id": "qwen"}]}})
        code, lines = self.run_probe("discover", "--ollama", ollama.base, "--lmstudio", lmstudio.base + "/v1")
        self.assertEqual((code, [line["id"] for line in lines]), (0, ["lmstudio/qwen"]))
        server = self.catalog_server()
        server.serve("/api/v1/ai/models.json", catalog([model("a")], "v1"), '"tag-1"')
        code, lines = self.run_probe("store-refresh", "--ollama", ollama.base, "--lmstudio", lmstudio.base + "/v1")
        self.assertEqual([line["field"] for line in lines],
                         ["isSyncing", "document", "meta", "document", "meta", "discoveredLocalModels", "isSyncing"])
        self.assertEqual([entry["id"] for entry in lines[5]["value"]], ["lmstudio/qwen"])

    def test_sizes_beyond_64_bits_are_left_out_on_both_sides(self):
        ollama = self.server("ollama")
        ollama.reply("/api/tags", {"body": '{"models":[{"name":"low","size":-9223372036854775809},'
                                           '{"name":"high","size":9223372036854775808},'
                                           '{"name":"lowest","size":-9223372036854775808}]}'})
        code, lines = self.run_probe("discover", "--ollama", ollama.base, "--lmstudio", "http://127.0.0.1:9/v1")
        self.assertEqual([(line["id"], line.get("sizeBytes")) for line in lines],
                         [("ollama/low", None), ("ollama/high", None), ("ollama/lowest", -9223372036854775808)])


if __name__ == "__main__":
    PROBE, SWAP_FAULTS = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
