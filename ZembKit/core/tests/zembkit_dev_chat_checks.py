"""Checks of `zembkit-dev chat` and `zembkit-dev config` against the fake model server
(plain HTTP on loopback for all three origins).

Usage: zembkit_dev_chat_checks.py ZEMBKIT_DEV PROJECT_VERSION
Each check runs the built probe in a fresh temporary home and reads what it printed and
what the fake received.
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

# What a check starts is killed when the check ends, however it ends: otherwise a server left
# running holds the output ctest reads until its time limit.
ENDS_WITH_TEST = ["setpriv", "--pdeathsig", "KILL", "--"]

PROBE = None
VERSION = None
SUPPORT = pathlib.Path(__file__).resolve().parent / "support"


class FakeModels:
    def __init__(self, folder):
        self.script = folder / "script.json"
        self.record = folder / "record.jsonl"
        self.script.write_text("{}")
        self.record.write_text("")
        self.process = subprocess.Popen(
            [*ENDS_WITH_TEST, sys.executable, "-u", str(SUPPORT / "fake_model_server.py"),
             str(self.script), str(self.record)],
            stdout=subprocess.PIPE, text=True)
        words = self.process.stdout.readline().split()
        assert words and words[0] == "LISTENING", words
        self.gateway, self.cloud, self.local = ("http://127.0.0.1:%s" % port for port in words[1:4])

    def reply(self, route, reply):
        script = json.loads(self.script.read_text())
        script[route] = reply
        staged = self.script.with_suffix(".new")
        staged.write_text(json.dumps(script))
        staged.replace(self.script)

    def requests(self):
        return [json.loads(line) for line in self.record.read_text().splitlines()
                if line and "event" not in json.loads(line)]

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


class ChatProbe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="zemb-chat-probe-")
        cls.home = pathlib.Path(cls.folder.name)
        cls.fake = FakeModels(cls.home)
        cls.environment = {key: value for key, value in os.environ.items()
                           if key not in ("ZEMBRAKOR_ACCOUNT_DIR", "ZEMBRAKSEO_ACCOUNT_DIR", "LANGUAGE", "LC_ALL")}
        cls.environment.update(HOME=str(cls.home), XDG_DATA_HOME=str(cls.home / ".local/share"),
                               XDG_CONFIG_HOME=str(cls.home / ".config"), ZEMBRAKOR_API_URL=cls.fake.gateway,
                               LANG="C.UTF-8")

    @classmethod
    def tearDownClass(cls):
        cls.fake.stop()
        cls.folder.cleanup()

    def run_probe(self, *arguments, **environment):
        merged = dict(self.environment)
        merged.update(environment)
        done = subprocess.run([PROBE, *arguments], env=merged, capture_output=True, text=True, timeout=120)
        lines = [json.loads(line) for line in done.stdout.splitlines() if line]
        return done.returncode, lines

    def test_config_default(self):
        code, lines = self.run_probe("config", "default", "zembrakorCredits", ZEMBRAKOR_API_URL="https://gw.example/")
        self.assertEqual((code, lines), (0, [{"provider": "zembrakorCredits",
                                              "endpointURL": "https://gw.example/v1/ai/chat/completions",
                                              "model": "zembrakor-auto"}]))
        self.assertEqual(self.run_probe("config", "default", "OpenAI")[0], 2)

    def test_gateway_reply_with_the_saved_token_and_its_balance(self):
        self.assertEqual(self.run_probe("account", "save-token", "tok-9")[0], 0)
        self.fake.reply("/v1/ai/chat/completions", {
            "json": {"choices": [{"message": {"content": " Merhaba "}}],
                     "zembrakor_billing": {"available_micros": 2500000}},
            "headers": {"X-Zembrak-Credits-Available": "2500"}})
        before = len(self.fake.requests())
        code, lines = self.run_probe("chat", "--provider", "zembrakorCredits", "--endpoint",
                                     self.fake.gateway + "/v1/ai/chat/completions", "--system", "Be brief.", "Hi")
        self.assertEqual(code, 0)
        self.assertEqual(lines, [{"balance": {"availableUSD": 2.5, "creditsAvailable": 2500.0}},
                                 {"reply": "Merhaba"}])
        request = self.fake.requests()[before]
        self.assertEqual(header(request, "Authorization"), "Bearer tok-9")
        self.assertEqual(header(request, "X-Zembrak-App"), "zembkit-dev/%s Linux" % VERSION)
        self.assertEqual(json.loads(request["body"]), {
            "model": "zembrakor-auto",
            "messages": [{"role": "system", "content": "Be brief."}, {"role": "user", "content": "Hi"}]})

    def test_streamed_deltas_and_a_failure(self):
        self.fake.reply("/v1/chat/completions", {"lines": [
            'data: {"choices":[{"delta":{"content":"Hel"}}]}', ": keepalive",
            'data: {"choices":[{"delta":{"content":"lo"}}]}', "data: [DONE]"]})
        code, lines = self.run_probe("chat", "--stream", "--provider", "openAI", "--endpoint",
                                     self.fake.local + "/v1/chat/completions", "--key", "k", "Hi")
        self.assertEqual((code, lines), (0, [{"delta": "Hel"}, {"delta": "lo"}, {"done": True}]))
        self.fake.reply("/api/chat", {"status": 402, "json": {"error": "APP_BUDGET_EXCEEDED", "app": "Foo"}})
        code, lines = self.run_probe("chat", "--provider", "ollamaLocal", "--endpoint", self.fake.local + "/api/chat",
                                     "Hi")
        self.assertEqual(code, 1)
        self.assertEqual(lines[0]["kind"], "appBudgetExceeded")
        self.assertTrue(lines[0]["error"].startswith("Foo reached its Zembrakor credit spending limit."))

    def test_a_stream_that_breaks_off_keeps_its_text_and_ends_incomplete(self):
        # Only an error that names an HTTP status shows one: the stream's own 200 is not its.
        for name, failure, error in (
                ("error object", ['data: {"error":{"message":"overloaded","code":529}}'],
                 {"error": "HTTP 529: overloaded", "status": 529}),
                ("error event", ["event: error", "data: rate limited", ""], {"error": "rate limited"}),
                ("error event in JSON", ["event: error", 'data: {"message":"quota used up"}', ""],
                 {"error": "quota used up"})):
            with self.subTest(name):
                self.fake.reply("/v1/chat/completions", {"lines": [
                    'data: {"choices":[{"delta":{"content":"Hel"}}]}', *failure,
                    'data: {"choices":[{"delta":{"content":"lo"}}]}', "data: [DONE]"]})
                code, lines = self.run_probe("chat", "--stream", "--provider", "openAI", "--endpoint",
                                             self.fake.local + "/v1/chat/completions", "--key", "k", "Hi")
                self.assertEqual(code, 1)
                self.assertEqual(lines[0], {"delta": "Hel"})
                self.assertEqual(lines[1:], [{"kind": "httpError", "incomplete": True, **error}])

    def test_an_error_member_without_an_error_is_no_error(self):
        for value in ("false", "0", "{}", '""', "null"):
            with self.subTest(value):
                self.fake.reply("/v1/chat/completions", {"lines": [
                    'data: {"choices":[{"delta":{"content":"Hel"}}]}', 'data: {"error": %s}' % value,
                    'data: {"choices":[{"delta":{"content":"lo"}}],"error":%s}' % value, "data: [DONE]"]})
                code, lines = self.run_probe("chat", "--stream", "--provider", "openAI", "--endpoint",
                                             self.fake.local + "/v1/chat/completions", "--key", "k", "Hi")
                self.assertEqual((code, lines), (0, [{"delta": "Hel"}, {"delta": "lo"}, {"done": True}]))


if __name__ == "__main__":
    PROBE, VERSION = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
