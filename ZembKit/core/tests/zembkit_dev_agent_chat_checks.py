"""Checks of `zembkit-dev value-json` and `zembkit-dev agent` against the fake model server
(plain HTTP on loopback).

Usage: zembkit_dev_agent_chat_checks.py ZEMBKIT_DEV
Each check runs the built probe in a fresh temporary home and reads what it printed and
what the fake received.
"""
import itertools
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

from zembkit_dev_chat_checks import FakeModels, header

PROBE = None
LIMIT_TEXT = "Reached maximum tool steps for this turn. Ask a follow-up to continue."


def chat(content, tool_calls=None):
    message = {"role": "assistant", "content": content}
    if tool_calls is not None:
        message["tool_calls"] = tool_calls
    return {"json": {"choices": [{"message": message}]}}


def call(name, arguments, id="c1"):
    return {"id": id, "type": "function", "function": {"name": name, "arguments": arguments}}


class AgentProbe(unittest.TestCase):
    rounds = itertools.count()

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="zemb-agent-chat-probe-")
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

    def reply(self, route, reply):
        # A changed script restarts the fake's reply sequences.
        self.fake.reply("_round", next(self.rounds))
        self.fake.reply(route, reply)

    def run_probe(self, *arguments, stdin=""):
        done = subprocess.run([PROBE, *arguments], env=self.environment, input=stdin, capture_output=True,
                              text=True, timeout=120)
        return done.returncode, [json.loads(line) for line in done.stdout.splitlines() if line], done.stdout

    def test_value_json(self):
        cases = [
            ('{"number":{"_0":0.0001}}', 0,
             {"stringValue": "0.0001", "boolValue": None, "intValue": 0, "foundation": 0.0001}),
            ('{"string":{"_0":"+42"},"other":1}', 0,
             {"stringValue": "+42", "boolValue": False, "intValue": 42, "foundation": "+42"}),
        ]
        for form, code, line in cases:
            with self.subTest(form=form):
                self.assertEqual(self.run_probe("value-json", stdin=form)[:2], (code, [line]))
        code, lines, _ = self.run_probe("value-json", stdin='{"string":{"_0":"a"},"bool":{"_0":true}}')
        self.assertEqual(code, 1)
        self.assertIn("Invalid number of keys found, expected one.", lines[0]["error"])
        # Nesting beyond the kit's limit is refused before anything is built; values nesting
        # deeper than their own limit within it are a decoding error.
        refusals = [
            ('{"array":{"_0":[' * 20000 + '{"null":{}}' + ']}}' * 20000, "JSON nests deeper than 128 levels"),
            ("[" * 4_000_000, "JSON nests deeper than 128 levels"),
            ('{"array":{"_0":[' * 30 + '{"null":{}}' + ']}}' * 29, "not JSON"),
        ]
        for form, error in refusals:
            with self.subTest(error=error, size=len(form)):
                code, lines, _ = self.run_probe("value-json", stdin=form)
                self.assertEqual((code, lines), (1, [{"error": error}]))

    def test_ollama_tool_step_then_answer(self):
        self.reply("/api/chat", {"sequence": [
            {"json": {"message": {"role": "assistant", "content": "",
                                  "tool_calls": [{"function": {"name": "search", "arguments": {"query": "maps"}}}]}}},
            {"json": {"message": {"role": "assistant", "content": " Found maps. "}}}]})
        before = len(self.fake.requests())
        code, lines, _ = self.run_probe("agent", "--provider", "ollamaLocal", "--endpoint",
                                        self.fake.local + "/api/chat", "--model", "llama", "--tool", "search",
                                        "Find maps")
        self.assertEqual(code, 0)
        self.assertEqual([set(line) for line in lines], [{"step"}, {"reply"}])
        self.assertEqual(lines[0]["step"]["summary"], "search(query=maps)")
        self.assertEqual(lines[0]["step"]["ok"], True)
        self.assertEqual(lines[1]["reply"], "Found maps.")
        requests = self.fake.requests()[before:]
        self.assertEqual(len(requests), 2)
        last = json.loads(requests[1]["body"])["messages"][-1]
        self.assertEqual((last["role"], last["content"]), ("tool", "Results for maps: none."))
        self.assertIsNone(header(requests[0], "Authorization"))

    def test_secret_arguments_never_printed(self):
        self.reply("/v1/chat/completions", {"sequence": [
            chat("", [call("secret", '{"api_key":"sk-live-123"}')]), chat("Stored it.")], "check_tool_ids": True})
        code, lines, text = self.run_probe("agent", "--provider", "openAI", "--endpoint",
                                           self.fake.cloud + "/v1/chat/completions", "--key", "k", "--tool", "secret",
                                           "Keep my key")
        self.assertEqual(code, 0)
        self.assertEqual(lines[0]["step"]["summary"], "secret(api_key=••••)")
        self.assertNotIn("sk-live-123", text)
        self.assertEqual(lines[-1], {"reply": "Stored it."})

    def test_ends_of_a_turn(self):
        keeps_calling = chat("", [call("human", "{}")])
        cases = [
            ("human", [], keeps_calling,
             {"reply": "Please solve the check in the browser, then ask me to continue."}, 0),
            ("echo", ["--max-steps", "0"], chat("", [call("echo", '{"text":"a"}')]), {"reply": LIMIT_TEXT}, 0),
            ("echo", [], {"status": 401, "json": {"error": {"message": "bad key"}}},
             {"error": "HTTP 401: bad key", "kind": "httpError"}, 1),
        ]
        for tool, extra, reply, last, code in cases:
            with self.subTest(tool=tool, extra=extra):
                self.reply("/v1/chat/completions", reply)
                before = len(self.fake.requests())
                done, lines, _ = self.run_probe("agent", "--provider", "openAI", "--endpoint",
                                                self.fake.cloud + "/v1/chat/completions", "--key", "k", "--tool",
                                                tool, *extra, "Go")
                self.assertEqual(done, code)
                self.assertEqual(lines[-1], last)
                self.assertEqual(len(self.fake.requests()) - before, 1)


if __name__ == "__main__":
    PROBE = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
