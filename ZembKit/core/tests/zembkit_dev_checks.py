"""Checks of `zembkit-dev` against the fake gateway (plain HTTP on loopback) and curl.

Usage: zembkit_dev_account_checks.py ZEMBKIT_DEV PROJECT_VERSION
Each check runs the built probe in a fresh temporary home and reads what it printed, the
account files and what the fake gateway received with Python's own json module.
"""
import base64
import errno
import hashlib
import json
import re
import os
import pathlib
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
VERSION = None
SUPPORT = pathlib.Path(__file__).resolve().parent / "support"
DEFAULT_KEY = "account-token https://api.zembrakor.example"


class FakeGateway:
    def __init__(self, folder):
        self.script = folder / "script.json"
        self.record = folder / "record.jsonl"
        self.script.write_text("{}")
        self.record.write_text("")
        self.process = subprocess.Popen(
            [*ENDS_WITH_TEST, sys.executable, "-u", str(SUPPORT / "fake_gateway.py"),
             str(self.script), str(self.record)],
            stdout=subprocess.PIPE, text=True)
        words = self.process.stdout.readline().split()
        assert words and words[0] == "LISTENING", words
        self.base = "http://127.0.0.1:%s" % words[1]

    def reply(self, route, reply):
        script = json.loads(self.script.read_text())
        script[route] = reply
        staged = self.script.with_suffix(".new")
        staged.write_text(json.dumps(script))
        staged.replace(self.script)

    def requests(self):
        return [json.loads(line) for line in self.record.read_text().splitlines() if line]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        self.process.stdout.close()


def header(request, name):
    for key, value in request["headers"]:
        if key.lower() == name.lower():
            return value
    return None


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


class ProbeCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="zemb-probe-")
        self.home = pathlib.Path(self.folder.name)
        self.support = self.home / ".local/share"
        self.primary = self.support / "Zembrakor/account.json"
        self.legacy = self.support / "com.zembrakSEO.zembrakSEO/account.json"
        self.environment = {key: value for key, value in os.environ.items()
                            if key not in ("ZEMBRAKOR_API_URL", "ZEMBRAKOR_ACCOUNT_DIR", "ZEMBRAKSEO_ACCOUNT_DIR")}
        self.environment.update(HOME=str(self.home), XDG_DATA_HOME=str(self.support),
                                XDG_CONFIG_HOME=str(self.home / ".config"))
        self.gateway = None

    def tearDown(self):
        if self.gateway:
            self.gateway.stop()
        self.folder.cleanup()

    def start_gateway(self):
        self.gateway = FakeGateway(self.home)
        self.environment["ZEMBRAKOR_API_URL"] = self.gateway.base
        return self.gateway

    def run_probe(self, *arguments, **environment):
        merged = dict(self.environment)
        merged.update(environment)
        done = subprocess.run([PROBE, "account", *arguments], env=merged, capture_output=True, text=True,
                              timeout=120)
        lines = [json.loads(line) for line in done.stdout.splitlines() if line]
        return done.returncode, lines

    def key(self):
        return "account-token " + self.gateway.base if self.gateway else DEFAULT_KEY

    def hand_to_another_user(self, path):
        if os.geteuid() == 0:
            os.chown(path, 65534, 65534)
            return
        # Not root: an owner from the user's subordinate ids, through a user namespace.
        done = subprocess.run(["unshare", "--map-root-user", "--map-auto", "chown", "1:1", str(path)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            self.skipTest("no user namespace with a second user: " + done.stderr.strip())


class TokenFiles(ProbeCase):
    def test_save_writes_both_private_files(self):
        code, lines = self.run_probe("save-token", " tok \n")
        self.assertEqual((code, lines), (0, [{"saved": True}]))
        for path in (self.primary, self.legacy):
            self.assertEqual(json.loads(path.read_text()), {DEFAULT_KEY: "tok"})
            self.assertEqual(stat.S_IMODE(path.stat().st_mode), 0o600)
            self.assertEqual(stat.S_IMODE(path.parent.stat().st_mode), 0o700)
            self.assertEqual([name for name in os.listdir(path.parent) if name.startswith(".account.")], [])
        self.assertEqual(self.run_probe("saved-token"), (0, [{"token": "tok"}]))

    def test_environment_folders(self):
        own = self.home / "own"
        code, _ = self.run_probe("save-token", "tok", ZEMBRAKOR_ACCOUNT_DIR=str(own))
        self.assertEqual(code, 0)
        self.assertEqual(json.loads((own / "account.json").read_text()), {DEFAULT_KEY: "tok"})
        self.assertFalse(self.primary.exists() or self.legacy.exists())
        second = self.home / "second"
        code, _ = self.run_probe("save-token", "tok", ZEMBRAKOR_ACCOUNT_DIR=" ", ZEMBRAKSEO_ACCOUNT_DIR=str(second))
        self.assertEqual(code, 0)
        self.assertTrue(self.primary.exists() and self.legacy.exists())
        self.assertFalse(second.exists())

    def test_blank_token_and_unwritable_folder_save_nothing(self):
        self.run_probe("save-token", "old")
        sums = (sha256(self.primary), sha256(self.legacy))
        code, lines = self.run_probe("save-token", " \n ")
        self.assertEqual(code, 1)
        self.assertFalse(lines[0]["saved"])
        self.assertEqual((sha256(self.primary), sha256(self.legacy)), sums)
        (self.home / "plain").write_text("")
        code, lines = self.run_probe("save-token", "tok", ZEMBRAKOR_ACCOUNT_DIR=str(self.home / "plain/sub"))
        self.assertEqual(code, 1)
        self.assertEqual(lines, [{"saved": False, "error": "The token was not saved in %s: %s."
                                  % (self.home / "plain/sub", os.strerror(errno.ENOTDIR))}])

    def test_blank_primary_value_reads_the_legacy_token(self):
        self.primary.parent.mkdir(parents=True)
        self.legacy.parent.mkdir(parents=True)
        self.primary.write_text(json.dumps({DEFAULT_KEY: "  "}))
        self.legacy.write_text(json.dumps({DEFAULT_KEY: "legacy"}))
        self.assertEqual(self.run_probe("saved-token"), (0, [{"token": "legacy"}]))

    def test_clear_keeps_files_without_the_key_untouched(self):
        self.run_probe("save-token", "tok")
        self.legacy.write_text(json.dumps({"other": "x"}))
        before = self.legacy.stat()
        self.assertEqual(self.run_probe("clear-token"), (0, [{"cleared": True}]))
        after = self.legacy.stat()
        self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))
        self.assertEqual(json.loads(self.primary.read_text()), {})


    def test_a_save_never_replaces_what_it_could_not_read(self):
        # Another application's token in a file this program cannot read: kept as it was, and
        # the save says the token was not kept.
        own = self.home / "own"
        own.mkdir()
        account = own / "account.json"
        other = json.dumps({"other app": "keep"})

        def another_users():
            account.write_text(other)
            self.hand_to_another_user(account)

        def linked():
            (self.home / "target.json").write_text(other)
            account.symlink_to(self.home / "target.json")

        not_plain, not_texts = "it is not a plain file of this user", "it is not a JSON object of texts"
        for name, place, reason in (("another user's file", another_users, not_plain),
                                    ("a member that is not text", lambda: account.write_text('{"other app": 5}'),
                                     not_texts),
                                    ("a symbolic link", linked, not_plain)):
            with self.subTest(name):
                if account.is_symlink() or account.exists():
                    account.unlink()
                place()
                before = account.read_text()
                code, lines = self.run_probe("save-token", "tok", ZEMBRAKOR_ACCOUNT_DIR=str(own))
                error = "The token was not saved in %s: %s." % (account, reason)
                self.assertEqual((code, lines), (1, [{"saved": False, "error": error}]))
                self.assertEqual(account.read_text(), before)
                self.assertEqual([n for n in os.listdir(own) if n.endswith(".tmp")], [])
        self.assertTrue(account.is_symlink())

    def test_a_token_in_a_file_the_reader_refuses_is_named(self):
        # A file over 1 MiB or another user's may hold a token that this program neither
        # reads nor changes: a sign-out or clear says so, naming the file, and leaves it.
        own = self.home / "own"
        own.mkdir()
        account = own / "account.json"
        large = json.dumps({DEFAULT_KEY: "tok", "padding": "x" * (1024 * 1024)})
        cases = (("over 1 MiB", lambda: account.write_text(large), "it is too large"),
                 ("another user's", lambda: (account.write_text(json.dumps({DEFAULT_KEY: "tok"})),
                                             self.hand_to_another_user(account)),
                  "it is not a plain file of this user"))
        for name, place, reason in cases:
            with self.subTest(name):
                if account.exists():
                    account.unlink()
                place()
                before = account.read_bytes()
                warning = "A token may remain in %s, a file this program cannot change: %s." % (account, reason)
                for command, done in (("clear-token", "cleared"), ("sign-out", "signedOut")):
                    self.assertEqual(self.run_probe(command, ZEMBRAKOR_ACCOUNT_DIR=str(own)),
                                     (0, [{done: True, "warning": warning}]))
                self.assertEqual(account.read_bytes(), before)
        # A file the reader takes gets no warning once its token is gone.
        account.unlink()
        self.run_probe("save-token", "tok", ZEMBRAKOR_ACCOUNT_DIR=str(own))
        self.assertEqual(self.run_probe("sign-out", ZEMBRAKOR_ACCOUNT_DIR=str(own)), (0, [{"signedOut": True}]))

    def test_each_message_says_where_the_token_is(self):
        # The states of the two files, each with what a save, a read and a removal print and
        # where the new token and an earlier one really are afterwards: a token the user is
        # told was not saved is in no file, and no message names a file that holds no token
        # (a lock file) or prints a token.
        legacy_dir = self.legacy.parent
        primary_lock = self.primary.parent / "account.json.lock"
        unshare = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-rm"]
        # The primary folder read-only, as a copied or mounted folder without its lock file.
        read_only = unshare + ["sh", "-c", 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" '
                               '|| exit 97; exec "$@"', str(self.primary.parent)]

        def refused(path, text):
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)

        def earlier_token():
            self.assertEqual(self.run_probe("save-token", "tok-old")[0], 0)
            primary_lock.unlink()

        not_texts = "it is not a JSON object of texts"
        not_saved = "The token was not saved in %s: %s." % (self.primary, not_texts)
        may_remain = "A token may remain in %s, a file this program cannot change: %s."
        lock_unusable = "its lock file %s cannot be used: %s" % (primary_lock, os.strerror(errno.EROFS))
        cases = (
            # name, preparation, wrapper, save's line, token read, where tok-new is,
            # clear's line, where tok-old is after the clear
            ("fine", lambda: None, [], {"saved": True}, "tok-new", ["primary", "legacy"],
             {"cleared": True}, []),
            ("primary refused, no legacy", lambda: refused(self.primary, "{oops"), [],
             {"saved": False, "error": not_saved}, None, [],
             {"cleared": True, "warning": may_remain % (self.primary, not_texts)}, []),
            ("primary refused, an earlier token in the legacy file",
             lambda: (refused(self.primary, "{oops"),
                      refused(self.legacy, json.dumps({DEFAULT_KEY: "tok-old"}))), [],
             {"saved": False, "error": not_saved}, "tok-old", [],
             {"cleared": True, "warning": may_remain % (self.primary, not_texts)}, []),
            ("legacy refused", lambda: refused(self.legacy, "[1]"), [], {"saved": True}, "tok-new", ["primary"],
             {"cleared": True, "warning": may_remain % (self.legacy, not_texts)}, []),
            ("both refused", lambda: (refused(self.primary, "{oops"), refused(self.legacy, "[1]")), [],
             {"saved": False, "error": not_saved}, None, [],
             {"cleared": True, "warning": " ".join([may_remain % (self.primary, not_texts),
                                                    may_remain % (self.legacy, not_texts)])}, []),
            ("read-only folder", earlier_token, read_only,
             {"saved": False, "error": "The token was not saved in %s: %s." % (self.primary, lock_unusable)},
             "tok-old", [],
             {"cleared": False, "error": "Not signed out: the token is still on this computer, in %s: %s."
                                         % (self.primary, lock_unusable)}, ["primary"]),
        )
        for name, prepare, wrap, saved, read, new_in, cleared, old_in in cases:
            with self.subTest(name):
                for folder in (self.primary.parent, legacy_dir):
                    shutil.rmtree(folder, ignore_errors=True)
                prepare()

                def probe(*arguments):
                    done = subprocess.run(wrap + [PROBE, "account", *arguments], env=self.environment,
                                          capture_output=True, text=True, timeout=120)
                    if done.returncode == 97:
                        self.skipTest("this machine allows no private mounts: " + done.stderr.strip())
                    for token in ("tok-new", "tok-old"):
                        if arguments[0] != "saved-token":
                            self.assertNotIn(token, done.stdout + done.stderr)
                    return [json.loads(line) for line in done.stdout.splitlines() if line]

                def holding(token):
                    return [label for label, path in (("primary", self.primary), ("legacy", self.legacy))
                            if path.is_file() and token in path.read_text(errors="replace")]

                self.assertEqual(probe("save-token", "tok-new"), [saved])
                self.assertEqual(probe("saved-token"), [{"token": read}])
                self.assertEqual(holding("tok-new"), new_in)
                self.assertEqual(probe("clear-token"), [cleared])
                self.assertEqual(holding("tok-old"), old_in)
                self.assertEqual(holding("tok-new"), [])

    def test_twenty_programs_saving_at_once_keep_every_token(self):
        # Each for its own gateway, so each under its own key in one shared file.
        own = self.home / "own"
        processes = []
        try:
            for index in range(20):
                environment = dict(self.environment, ZEMBRAKOR_ACCOUNT_DIR=str(own),
                                   ZEMBRAKOR_API_URL="https://gw%d.example" % index)
                processes.append(subprocess.Popen([*ENDS_WITH_TEST, PROBE, "account", "save-token", "tok-%d" % index],
                                                  env=environment, stdout=subprocess.PIPE, text=True))
            outcomes = [(process.communicate(timeout=120)[0], process.returncode) for process in processes]
        finally:
            for process in processes:
                if process.poll() is None:
                    process.kill()
                    process.wait()
        self.assertEqual(outcomes, [('{"saved":true}\n', 0)] * 20)
        self.assertEqual(json.loads((own / "account.json").read_text()),
                         {"account-token https://gw%d.example" % index: "tok-%d" % index for index in range(20)})


class GatewayCalls(ProbeCase):
    def test_profile_request(self):
        gateway = self.start_gateway()
        gateway.reply("GET /v1/me", {"json": {"email": "a@b.example", "held_micros": 1, "available_micros": 2}})
        self.run_probe("save-token", "tok")
        code, lines = self.run_probe("profile")
        self.assertEqual(code, 0)
        self.assertEqual(lines[0]["profile"]["email"], "a@b.example")
        self.assertEqual(lines[0]["profile"]["balance_micros"], 3)
        request, = gateway.requests()
        self.assertEqual((request["method"], request["path"]), ("GET", "/v1/me"))
        self.assertEqual(header(request, "Authorization"), "Bearer tok")
        self.assertEqual(header(request, "X-Zembrak-App"), "zembkit-dev/%s Linux" % VERSION)

    def test_failures(self):
        gateway = self.start_gateway()
        code, lines = self.run_probe("profile")
        self.assertEqual((code, lines[0]["kind"]), (1, "notSignedIn"))
        self.assertEqual(gateway.requests(), [])
        self.run_probe("save-token", "tok")
        cases = [
            ({"status": 401}, {"kind": "unauthorized"}),
            ({"status": 500, "body": "down"}, {"kind": "serverError", "status": 500, "error": "HTTP 500: down"}),
            ({"status": 302, "headers": {"Location": "/v1/ai/models"}}, {"kind": "serverError", "status": 302}),
            ({"body": "not json"}, {"kind": "decoding"}),
            ({"repeat": ["x", 5000000]}, {"kind": "transport", "error": "Response too large"}),
        ]
        for reply, expected in cases:
            with self.subTest(reply=str(reply)[:40]):
                gateway.reply("GET /v1/me", reply)
                count = len(gateway.requests())
                code, lines = self.run_probe("profile")
                self.assertEqual(code, 1)
                self.assertEqual({key: lines[0][key] for key in expected}, expected)
                self.assertEqual(len(gateway.requests()), count + 1)

    def test_budgets(self):
        gateway = self.start_gateway()
        self.run_probe("save-token", "tok")
        gateway.reply("PUT /v1/app-budgets", {"json": {"budget": {"app": "My App", "monthly_limit_credits": 50}}})
        code, lines = self.run_probe("save-budget", " My App ", "--daily", "0", "--monthly", "50")
        self.assertEqual(code, 0)
        self.assertEqual(lines[0]["budget"]["monthly_limit_credits"], 50)
        self.assertEqual(json.loads(gateway.requests()[-1]["body"]),
                         {"app": "My App", "daily_limit_credits": None, "monthly_limit_credits": 50})
        self.run_probe("save-budget", "A", "--threshold", "0")
        self.assertIsNone(json.loads(gateway.requests()[-1]["body"])["low_balance_threshold_credits"])
        count = len(gateway.requests())
        code, lines = self.run_probe("save-budget", "  ")
        self.assertEqual((code, lines[0]["status"], lines[0]["error"]), (1, 400, "HTTP 400: Missing app identifier."))
        self.assertEqual(len(gateway.requests()), count)
        for app, path in (("My App/x", "/v1/app-budgets/My%20App%2Fx"), ("..", "/v1/app-budgets/%2E%2E")):
            gateway.reply("DELETE " + path, {"status": 204})
            self.assertEqual(self.run_probe("delete-budget", app), (0, [{"deleted": True}]))
            self.assertEqual(gateway.requests()[-1]["path"], path)

    def test_sign_out_without_the_gateway_forgets_the_token(self):
        gateway = self.start_gateway()
        self.run_probe("save-token", "tok")
        gateway.stop()
        self.assertEqual(self.run_probe("sign-out"), (0, [{"signedOut": True}]))
        for path in (self.primary, self.legacy):
            self.assertEqual(json.loads(path.read_text()), {})


class Addresses(ProbeCase):
    def test_gateway_candidates(self):
        cases = [("http://gw.example", "https://api.zembrakor.example"),
                 ("http://127.0.0.1:9", "http://127.0.0.1:9"),
                 (" https://gw.example// ", "https://gw.example"),
                 ("   ", "https://api.zembrakor.example")]
        for value, expected in cases:
            with self.subTest(value=value):
                self.assertEqual(self.run_probe("gateway", ZEMBRAKOR_API_URL=value), (0, [{"gateway": expected}]))

    def test_portal_pages(self):
        cases = [(("topup", "--language", "tr"), "https://p.example/kredi"),
                 (("topup",), "https://p.example/en/credits"),
                 (("budgets", "--language", "tr"), "https://p.example/kullanim"),
                 (("budgets",), "https://p.example/en/usage")]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.run_probe("page", *arguments, "--portal", "https://p.example/"),
                                 (0, [{"url": expected}]))

    def test_usage_errors(self):
        for arguments in (("nonsense",), ("page", "elsewhere"), ("save-budget", "A", "--daily", "lots"), ()):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.run_probe(*arguments)[0], 2)

    def test_help_prints_the_usage(self):
        # Every group takes it in place of its command word too.
        for arguments in (("--help",), ("-h",), ("catalog", "--help"), ("chat", "--help"), ("bridge", "--help"),
                          ("account", "profile", "--help"), ("account", "--help"), ("store", "--help"),
                          ("signin", "-h"), ("page", "--help"), ("page", "script", "--help"), ("pkce", "--help"),
                          ("loopback", "--help"), ("rows", "--help"), ("agent", "--help"), ("value-json", "--help"),
                          ("config", "--help")):
            with self.subTest(arguments=arguments):
                done = subprocess.run([PROBE, *arguments], env=self.environment, capture_output=True, text=True,
                                      timeout=120)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertTrue(done.stdout.startswith("usage: zembkit-dev "), done.stdout)


class Pkce(ProbeCase):
    def run_tool(self, *arguments):
        done = subprocess.run([PROBE, *arguments], env=self.environment, capture_output=True, text=True, timeout=60)
        return done.returncode, [json.loads(line) for line in done.stdout.splitlines() if line]

    def test_challenge_matches_openssl(self):
        verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"
        self.assertEqual(self.run_tool("pkce", "challenge", verifier),
                         (0, [{"challenge": "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"}]))

    def test_random_values(self):
        # Distinct over separate runs: a generator seeded by a constant or by the clock's
        # second repeats within these; more runs would only cost process starts.
        values = set()
        for _ in range(20):
            code, lines = self.run_tool("pkce", "random", "32")
            self.assertEqual(code, 0)
            self.assertRegex(lines[0]["value"], r"^[A-Za-z0-9_-]{43}$")
            values.add(lines[0]["value"])
        self.assertEqual(len(values), 20)
        self.assertEqual(len(self.run_tool("pkce", "random", "16")[1][0]["value"]), 22)
        self.assertEqual(self.run_tool("pkce", "random", "0")[1][0]["value"], "")


class Loopback(ProbeCase):
    def start_wait(self, *extra):
        process = subprocess.Popen([*ENDS_WITH_TEST, PROBE, "loopback", "wait", "--state", "S", *extra],
                                   env=self.environment, stdout=subprocess.PIPE, text=True)
        words = process.stdout.readline().split()
        self.assertEqual(words[0], "LISTENING")
        return process, int(words[1])

    def curl(self, port, target):
        done = subprocess.run(["curl", "-s", "-i", "--max-time", "30", "http://127.0.0.1:%d%s" % (port, target)],
                              capture_output=True, timeout=60)
        return done.stdout

    def finish(self, process):
        output = process.stdout.read()
        process.wait()
        process.stdout.close()
        return process.returncode, [json.loads(line) for line in output.splitlines() if line]

    def test_callbacks_with_curl(self):
        process, port = self.start_wait()
        self.assertTrue(self.curl(port, "/favicon.ico").startswith(b"HTTP/1.1 204 No Content"))
        amber = self.curl(port, "/FAVICON.ICO")
        self.assertIn(b"#ffb84d", amber)
        missing = self.curl(port, "/?state=S")
        head, body = missing.split(b"\r\n\r\n", 1)
        self.assertTrue(head.startswith(b"HTTP/1.1 400 Bad Request"))
        self.assertEqual(len(body), 621)
        self.assertIn(b"Content-Length: 621", head)
        self.assertIn(b"Missing authorization code", self.curl(port, "/?code&state=S"))
        connected = self.curl(port, "/?code=%20abc%0A&state=S")
        self.assertIn("✓ Zembrakor Account Connected".encode(), connected)
        self.assertEqual(self.finish(process), (0, [{"code": "abc"}]))

    def test_declined_and_mismatched(self):
        # A declined callback of this sign-in ends it; one with another state (any local
        # program may send it) is answered and the wait goes on for the genuine one.
        cases = [("/?error=x&error_description=a%3Cb%3E%26%22c%22&state=S", b"a&lt;b&gt;&amp;&quot;c&quot;",
                  (1, [{"error": 'a<b>&"c"', "kind": "signInFailed"}])),
                 ("/?code=a&state=s", b"Connection verification failed", (0, [{"code": "c"}])),
                 ("/?code=a", b"Connection verification failed", (0, [{"code": "c"}]))]
        for target, page, outcome in cases:
            with self.subTest(target=target):
                process, port = self.start_wait()
                self.assertIn(page, self.curl(port, target))
                if outcome[0] == 0:
                    self.assertIn("✓ Zembrakor Account Connected".encode(), self.curl(port, "/?code=c&state=S"))
                self.assertEqual(self.finish(process), outcome)

    def test_time_out(self):
        process, _ = self.start_wait("--timeout", "0")
        code, lines = self.finish(process)
        self.assertEqual((code, lines[0]["kind"]), (1, "signInTimedOut"))
        self.assertEqual(lines[0]["error"], "Browser sign-in timed out. Please try connecting again.")


class SignIn(ProbeCase):
    def test_browser_without_opening(self):
        gateway = self.start_gateway()
        gateway.reply("POST /v1/connect/token", {"json": {"access_token": "tok"}})
        process = subprocess.Popen([*ENDS_WITH_TEST, PROBE, "signin", "browser", "--no-open", "--portal",
                                    "https://p.example/"], env=self.environment, stdout=subprocess.PIPE, text=True)
        url = json.loads(process.stdout.readline())["connectURL"]
        match = re.fullmatch(r"https://p\.example/baglan\?redirect_uri=http://127\.0\.0\.1:(\d+)"
                             r"&code_challenge=([A-Za-z0-9_-]{43})&code_challenge_method=S256"
                             r"&state=([A-Za-z0-9_-]{22})&client=zembkit-dev/[^&]+%20Linux", url)
        self.assertIsNotNone(match, url)
        port, challenge, state = match.groups()
        page = subprocess.run(["curl", "-s", "-i", "--max-time", "30",
                               "http://127.0.0.1:%s/?code=c1&state=%s" % (port, state)],
                              capture_output=True, timeout=60).stdout
        self.assertTrue(page.startswith(b"HTTP/1.1 200 OK"))
        self.assertIn("✓ Zembrakor Account Connected".encode(), page)
        output = process.stdout.read()
        process.wait()
        process.stdout.close()
        self.assertEqual((process.returncode, json.loads(output)), (0, {"token": "tok"}))
        body = json.loads(gateway.requests()[0]["body"])
        self.assertEqual(body["code"], "c1")
        digest = hashlib.sha256(body["code_verifier"].encode()).digest()
        self.assertEqual(base64.urlsafe_b64encode(digest).decode().rstrip("="), challenge)
        self.assertEqual(json.loads(self.primary.read_text()), {self.key(): "tok"})

    def test_device_calls(self):
        gateway = self.start_gateway()
        gateway.reply("POST /v1/device/code", {"json": {
            "device_code": "D", "user_code": "U", "verification_uri": "https://p.example/v",
            "verification_uri_complete": "https://p.example/v?u=U", "expires_in": 30, "interval": 1}})
        code, lines = self.run_tool("signin", "device-start")
        self.assertEqual((code, lines[0]["start"]["device_code"]), (0, "D"))
        self.assertEqual(json.loads(gateway.requests()[-1]["body"]), {"client": "zembkit-dev Linux"})
        gateway.reply("POST /v1/device/token", [{"status": 400, "json": {"error": "authorization_pending"}},
                                                {"json": {"access_token": "tok"}}])
        self.assertEqual(self.run_tool("signin", "device-poll", "D"), (0, [{"result": "pending"}]))
        self.assertEqual(self.run_tool("signin", "device-poll", "D"), (0, [{"result": "approved", "token": "tok"}]))
        self.assertEqual(json.loads(self.primary.read_text()), {self.key(): "tok"})

    def run_tool(self, *arguments):
        done = subprocess.run([PROBE, *arguments], env=self.environment, capture_output=True, text=True, timeout=60)
        return done.returncode, [json.loads(line) for line in done.stdout.splitlines() if line]


class WholeCallLimits(ProbeCase):
    def test_a_trickling_gateway_holds_no_call_past_its_limit(self):
        # Half a second a byte keeps every idle limit away; the bodies would take 5 minutes.
        gateway = self.start_gateway()
        for route in ("GET /v1/me", "POST /v1/connect/token"):
            gateway.reply(route, {"json": {"access_token": "t" * 600}, "trickle": 0.5})
        self.run_probe("save-token", "tok")
        processes = {}
        try:
            for name, arguments in (("profile", ["account", "profile"]), ("refresh", ["store", "refresh"]),
                                    ("signin", ["signin", "browser", "--no-open", "--timeout", "20",
                                                "--portal", "https://p.example/"])):
                processes[name] = subprocess.Popen([*ENDS_WITH_TEST, PROBE, *arguments], env=self.environment,
                                                   stdout=subprocess.PIPE, text=True)
            url = json.loads(processes["signin"].stdout.readline())["connectURL"]
            port, state = re.search(r"redirect_uri=http://127\.0\.0\.1:(\d+).*&state=([A-Za-z0-9_-]+)", url).groups()
            page = subprocess.run(["curl", "-s", "-i", "--max-time", "150",
                                   "http://127.0.0.1:%s/?code=c1&state=%s" % (port, state)],
                                  capture_output=True, timeout=170).stdout
            outputs = {name: process.communicate(timeout=150)[0] for name, process in processes.items()}
        finally:
            for process in processes.values():
                if process.poll() is None:
                    process.kill()
                    process.communicate()
        # The limit is 30 s a call: each call ends with its time-out, long before the trickled
        # bodies (5 minutes) would have come whole and the waits above give up.
        lines = {name: [json.loads(line) for line in text.splitlines() if line] for name, text in outputs.items()}
        for name in ("profile", "signin"):
            with self.subTest(name):
                self.assertEqual(processes[name].returncode, 1)
                self.assertEqual(lines[name][-1]["kind"], "transport")
                self.assertIn("timed out", lines[name][-1]["error"].lower())
        self.assertTrue(page.startswith(b"HTTP/1.1 400 Bad Request"), page[:100])
        self.assertEqual(processes["refresh"].returncode, 1)
        errors = [line["value"] for line in lines["refresh"] if line.get("field") == "lastError"]
        self.assertEqual(errors[-1:], ["The request timed out. Please try again."])
        self.assertEqual(json.loads(self.primary.read_text()), {self.key(): "tok"})


class Store(ProbeCase):
    def run_store(self, *arguments, **environment):
        merged = dict(self.environment)
        merged.update(environment)
        done = subprocess.run([PROBE, "store", *arguments], env=merged, capture_output=True, text=True, timeout=120)
        return done.returncode, [json.loads(line) for line in done.stdout.splitlines() if line]

    def test_pages_open_through_xdg_open(self):
        stub = self.home / "bin"
        stub.mkdir()
        record = self.home / "opened"
        (stub / "xdg-open").write_text('#!/bin/sh\nprintf "%%s\\n" "$@" >> %s\n' % record)
        (stub / "xdg-open").chmod(0o755)
        path = "%s:%s" % (stub, os.environ["PATH"])
        # xdg-open runs detached from the probe: wait for its line.
        def opened(count):
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                lines = record.read_text().splitlines() if record.exists() else []
                if len(lines) >= count:
                    return lines
                time.sleep(0.02)
            return record.read_text().splitlines() if record.exists() else []
        self.assertEqual(self.run_store("open", "topup", "--language", "tr", PATH=path)[0], 0)
        self.assertEqual(opened(1), ["https://portal.zembrakor.example/kredi"])
        self.assertEqual(self.run_store("open", "budgets", PATH=path)[0], 0)
        self.assertEqual(opened(2),
                         ["https://portal.zembrakor.example/kredi", "https://portal.zembrakor.example/en/usage"])

    def test_a_sign_out_on_a_full_disk_says_the_token_stays(self):
        # The account folder is a small tmpfs of a private mount namespace, filled up after
        # the token was saved: no program can write the file without the token any more.
        gateway = self.start_gateway()
        gateway.reply("POST /v1/logout", {"status": 204})
        account = self.home / "account"
        account.mkdir()
        script = (
            'mount -t tmpfs -o size=64k tmpfs "$ACCOUNT" || exit 97\n'
            'step() { name=$1; shift; "$@" > "$OUT/$name"; echo $? > "$OUT/$name.code"; }\n'
            'step save "$PROBE" account save-token tok\n'
            'dd if=/dev/zero of="$ACCOUNT/fill" bs=4096 2>/dev/null\n'
            'step account "$PROBE" account sign-out\n'
            'step clear "$PROBE" account clear-token\n'
            'step store "$PROBE" store sign-out\n'
            'step kept "$PROBE" account saved-token\n'
            'cp "$ACCOUNT/account.json" "$OUT/file.full"\n'
            'rm "$ACCOUNT/fill"\n'
            'step freed "$PROBE" account sign-out\n'
            'cp "$ACCOUNT/account.json" "$OUT/file.freed"\n')
        out = self.home / "out"
        out.mkdir()
        unshare = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-rm"]
        done = subprocess.run(unshare + ["sh", "-c", script],
                              env=dict(self.environment, ACCOUNT=str(account), OUT=str(out), PROBE=PROBE,
                                       ZEMBRAKOR_ACCOUNT_DIR=str(account)),
                              capture_output=True, text=True, timeout=120)
        if done.returncode == 97 or not (out / "save.code").exists():
            self.skipTest("this machine allows no private tmpfs: " + done.stderr.strip())

        def step(name):
            lines = [json.loads(line) for line in (out / name).read_text().splitlines() if line]
            return int((out / (name + ".code")).read_text()), lines

        self.assertEqual(step("save"), (0, [{"saved": True}]))
        error = ("Not signed out: the token is still on this computer, in %s: %s."
                 % (account / "account.json", os.strerror(errno.ENOSPC)))
        self.assertEqual(step("account"), (1, [{"signedOut": False, "error": error}]))
        self.assertEqual(step("clear"), (1, [{"cleared": False, "error": error}]))
        code, lines = step("store")
        self.assertEqual(code, 1)
        self.assertNotIn({"field": "isSignedIn", "value": False}, lines)
        self.assertIn({"field": "lastError", "value": error}, lines)
        self.assertEqual(step("kept"), (0, [{"token": "tok"}]))
        self.assertEqual(json.loads((out / "file.full").read_text()), {self.key(): "tok"})
        # With room again the same sign-out lands.
        self.assertEqual(step("freed"), (0, [{"signedOut": True}]))
        self.assertEqual(json.loads((out / "file.freed").read_text()), {})
        self.assertEqual([request["path"] for request in gateway.requests()], ["/v1/logout"] * 3)

    def test_a_pasted_token_and_the_account_file_it_finds(self):
        # A file of blanks holds no account and takes the token; a damaged one is kept, and
        # the user reads which file and why, so that they can mend it.
        gateway = self.start_gateway()
        gateway.reply("GET /v1/me", {"json": {"available_micros": 5000000}})
        gateway.reply("GET /v1/ai/models", {"json": {"credit_unit_micros": 1000, "providers": [], "aliases": []}})
        own = self.home / "own"
        own.mkdir()
        account = own / "account.json"
        cases = (("blanks", " \n\t", 0, None),
                 ("not JSON", '{"other app": "keep"',  1,
                  "The sign-in could not be saved in %s: it is not a JSON object of texts." % account),
                 ("a folder", None, 1,
                  "The sign-in could not be saved in %s: it is not a plain file of this user." % account))
        for name, content, expected_code, error in cases:
            with self.subTest(name):
                if account.is_dir():
                    account.rmdir()
                elif account.exists():
                    account.unlink()
                if content is None:
                    account.mkdir()
                else:
                    account.write_text(content)
                code, lines = self.run_store("paste", "tok", ZEMBRAKOR_ACCOUNT_DIR=str(own))
                self.assertEqual(code, expected_code, lines)
                self.assertIn({"result": expected_code == 0}, lines)
                if error is None:
                    self.assertEqual(json.loads(account.read_text()), {self.key(): "tok"})
                    continue
                self.assertIn({"field": "lastError", "value": error}, lines)
                if content is not None:
                    self.assertEqual(account.read_text(), content)

    def test_live_balance_and_refresh(self):
        code, lines = self.run_store("live-balance", "--usd", "1.5")
        self.assertEqual(code, 0)
        self.assertEqual([line.get("field") for line in lines[:3]], ["profile", "isSignedIn", "lastSyncedAt"])
        self.assertEqual(lines[0]["value"]["available_micros"], 1500000)
        self.assertTrue(lines[0]["value"]["low_balance"])
        self.assertEqual(lines[3], {"healthStatus": "warning"})
        gateway = self.start_gateway()
        gateway.reply("GET /v1/me", {"json": {"available_micros": 0}})
        gateway.reply("GET /v1/ai/models", {"json": {"credit_unit_micros": 1000, "providers": [], "aliases": []}})
        self.run_probe("save-token", "tok")
        code, lines = self.run_store("refresh")
        fields = [line["field"] for line in lines if "field" in line]
        self.assertEqual(fields, ["isRefreshing", "profile", "isSignedIn", "lastSyncedAt", "lastError",
                                  "activeAIProviders", "isRefreshing"])
        self.assertIn({"healthStatus": "critical"}, lines)

    def test_a_failed_refresh_exits_1(self):
        gateway = self.start_gateway()
        gateway.reply("GET /v1/me", {"status": 500, "json": {"error": "down"}})
        self.run_probe("save-token", "tok")
        for arguments in (("refresh",), ("refresh-if-stale", "0")):
            with self.subTest(arguments=arguments):
                code, lines = self.run_store(*arguments)
                self.assertEqual(code, 1)
                errors = [line["value"] for line in lines if line.get("field") == "lastError"]
                self.assertTrue(errors and errors[-1], lines)


if __name__ == "__main__":
    # zembkit_dev_checks.py PROBE VERSION [TestClass ...]: ctest runs each class on its own.
    PROBE, VERSION = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])
