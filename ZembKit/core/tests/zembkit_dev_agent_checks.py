"""Checks of `zembkit-dev bridge` and `zembkit-dev page` against the fake agent-browser service.

Usage: zembkit_dev_agent_checks.py ZEMBKIT_DEV
Each check runs the built probe with HOME in a fresh temporary folder and reads what it
printed and what the fake service received with Python's own json module.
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
SUPPORT = pathlib.Path(__file__).resolve().parent / "support"
TOKEN = "abcdefghijklmnop"


class FakeService:
    def __init__(self, folder):
        self.script = folder / "script.json"
        self.record = folder / "record.jsonl"
        self.script.write_text("{}")
        self.record.write_text("")
        self.process = subprocess.Popen(
            [*ENDS_WITH_TEST, sys.executable, "-u", str(SUPPORT / "fake_agent_browser.py"),
             str(self.script), str(self.record)],
            stdout=subprocess.PIPE, text=True)
        words = self.process.stdout.readline().split()
        assert words and words[0] == "LISTENING", words
        self.port = words[1]

    def reply(self, route, reply):
        script = json.loads(self.script.read_text())
        script[route] = reply
        staged = self.script.with_suffix(".new")
        staged.write_text(json.dumps(script))
        staged.replace(self.script)

    def requests(self):
        return [json.loads(line) for line in self.record.read_text().splitlines() if line]

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


def header(request, name):
    for key, value in request["headers"]:
        if key.lower() == name.lower():
            return value
    return None


class AgentCommands(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="zemb-dev-agent-")
        root = pathlib.Path(self.folder.name)
        self.home = root / "home"
        token = self.home / ".zembagentbrowser" / "token"
        token.parent.mkdir(parents=True)
        token.write_text(TOKEN + "\n")
        token.chmod(0o600)
        self.fake = FakeService(root)

    def tearDown(self):
        self.fake.stop()
        self.folder.cleanup()

    def run_probe(self, *arguments, port=True):
        command = [PROBE] + list(arguments[:1]) + (["--port", self.fake.port] if port else []) + list(arguments[1:])
        environment = dict(os.environ, HOME=str(self.home))
        return subprocess.run(command, env=environment, capture_output=True, text=True, timeout=120)

    def lines(self, result):
        return [json.loads(line) for line in result.stdout.splitlines() if line]

    def test_health_and_call(self):
        result = self.run_probe("bridge", "health")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.lines(result), [{"running": True, "version": "fake"}])

        self.fake.reply("POST /api/agent/open", {"json": {"opened": 1}})
        result = self.run_probe("bridge", "call", "api/agent/open", "--method", "POST", "--body", '{"url":"https://a.example"}')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.lines(result), [{"opened": 1}])
        request = self.fake.requests()[-1]
        self.assertEqual((request["method"], request["path"]), ("POST", "/api/agent/open"))
        self.assertEqual(header(request, "Authorization"), "Bearer " + TOKEN)
        self.assertEqual(json.loads(request["body"]), {"url": "https://a.example"})

        self.fake.reply("/api/gone", {"status": 404, "json": {"error": "gone"}})
        result = self.run_probe("bridge", "call", "/api/gone")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.lines(result), [{"code": 404, "domain": "ZembAgentBrowserBridge", "error": "gone"}])

    def test_lookup_waits_for_its_release_and_open(self):
        self.fake.reply("/api/agent/snapshot", {"json": {"compactText": "PAGE: Docs"}})
        result = self.run_probe("bridge", "lookup", "https://docs.example/", "--agent", "dev-1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.lines(result), [{"text": "PAGE: Docs"}])
        # The program ended only after the release reached the service.
        paths = [request["path"] for request in self.fake.requests()]
        self.assertEqual(paths, ["/api/agent/open", "/api/agent/snapshot", "/api/agent/release"])
        self.assertEqual(json.loads(self.fake.requests()[-1]["body"]), {"agentId": "dev-1", "deleteProfile": True})

        result = self.run_probe("bridge", "lookup", "file:///etc/passwd", "--agent", "dev-1")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.lines(result), [{"code": 400, "domain": "ZembAgentBrowserBridge",
                                               "error": "Only http and https addresses can be opened."}])

        result = self.run_probe("bridge", "open", "https://docs.example/", "--agent", "dev-2", "--front")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.lines(result), [{"opened": True}])
        opened = self.fake.requests()[-2]
        self.assertEqual(json.loads(opened["body"]), {"agentId": "dev-2", "url": "https://docs.example/",
                                                      "focus": True, "aiClient": "rivavivu"})
        self.assertEqual(len(self.fake.requests()), 6)

    def test_page_commands(self):
        result = self.run_probe("page", "script", "fill", "#m", 'a"b\nc', "--label", "Reply", port=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("(function() {\n"))
        self.assertIn('\n  const TARGET = "#m";\n  const VALUE = "a\\"b\\nc";\n  const BADGE = "Reply";\n', result.stdout)

        snapshot = pathlib.Path(self.folder.name) / "snapshot.json"
        snapshot.write_text(json.dumps({"isDiff": False, "url": "u", "elements": ["@e1 [button] \"Send\""]}))
        result = self.run_probe("page", "format", str(snapshot), port=False)
        self.assertEqual(result.stdout, 'PAGE: (untitled) | u\nREFS (1):\n@e1 [button] "Send"\n')

        result = self.run_probe("page", "risky", "@e1", "--text", "Pay now", port=False)
        self.assertEqual(self.lines(result), [{"risky": True}])

        # The watchers a host installs in every new document come from the same place as the rest.
        result = self.run_probe("page", "script", "document-start", port=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("(function() {\n"))
        self.assertTrue(result.stdout.endswith("\n  return JSON.stringify(startWatching());\n})();\n"))
        self.assertIn("function watchPage()", result.stdout)
        # And the function a host calls with each closed shadow root.
        result = self.run_probe("page", "script", "shadow-root", port=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("function() {\n"))
        self.assertTrue(result.stdout.endswith("\n  return JSON.stringify(adoptShadowRoot(this));\n}\n"))

        result = self.run_probe("page", "script", "scroll", port=False)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage: zembkit-dev page", result.stderr)


if __name__ == "__main__":
    PROBE = sys.argv.pop(1)
    unittest.main()
