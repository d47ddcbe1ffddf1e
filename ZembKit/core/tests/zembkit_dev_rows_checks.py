"""Checks of `zembkit-dev rows` and `zembkit-dev select`: the model rows of the AI settings
card and the configuration a chosen row writes, from catalog and local-model files the checks
write themselves.

Usage: zembkit_dev_rows_checks.py ZEMBKIT_DEV
Each run happens in a fresh temporary home with a gateway base of the check's own.
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

PROBE = None
GATEWAY = "https://gw.example/v1/ai/chat/completions"
OPENAI = "https://api.openai.com/v1/chat/completions"
CAPABILITIES = ["toolCalling", "parallelToolCalling", "vision", "reasoning", "structuredOutputs", "jsonMode",
                "streaming", "systemPrompt", "promptCaching", "webSearch", "computerUse", "codeExecution",
                "pdfInput", "audioInput", "audioOutput"]


def provider(ident, api_format="openai", base=None, path="/chat/completions"):
    return {"id": ident, "name": ident, "shortName": ident, "deployment": "cloud", "apiFormat": api_format,
            "defaultBaseUrl": base if base is not None else "https://api.%s.example/v1" % ident,
            "chatPath": path, "modelsPath": "/models", "authType": "bearer", "authHeader": "Authorization",
            "requiresApiKey": True, "apiKeyPrefix": "", "website": "", "apiKeyUrl": "", "docsUrl": "",
            "status": "active", "accentColor": "#FFFFFF", "sortOrder": 0,
            "description": {"tr": "", "en": ""}}


def model(ident, provider_id, api_id=None, deployment="cloud", sort_order=0, **extra):
    spec = {"id": ident, "providerId": provider_id, "apiModelId": api_id or ident.split("/")[-1], "aliases": [],
            "displayName": ident, "family": "family", "vendor": "vendor", "tier": "small",
            "deployment": deployment, "status": "active", "contextWindow": 128000, "maxOutputTokens": 4096,
            "defaultMaxOutputTokens": 1024, "defaultTemperature": 0.7, "supportsTemperature": True,
            "usesMaxCompletionTokens": False, "modalities": {"input": ["text"], "output": ["text"]},
            "capabilities": {key: False for key in CAPABILITIES}, "reasoningEffortLevels": [],
            "recommendedFor": [], "tags": [], "sortOrder": sort_order,
            "summary": {"tr": "özet", "en": "summary"}, "strengths": {"tr": [], "en": []},
            "limitations": {"tr": [], "en": []}}
    spec.update(extra)
    return spec


def catalog(models, providers=()):
    return {"schemaVersion": 1, "catalogVersion": "t", "updatedAt": "2026-12-01T00:00:00Z", "ttlSeconds": 3600,
            "source": "test", "providers": list(providers), "models": models}


class RowsCase(unittest.TestCase):
    def setUp(self):
        self.folder_object = tempfile.TemporaryDirectory(prefix="zemb-rows-")
        self.folder = pathlib.Path(self.folder_object.name)
        self.environment = {key: value for key, value in os.environ.items()
                            if key not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
        self.environment.update({"HOME": str(self.folder), "XDG_CONFIG_HOME": str(self.folder / "config"),
                                 "XDG_DATA_HOME": str(self.folder / "data"), "LANG": "C.UTF-8",
                                 "ZEMBRAKOR_API_URL": "https://gw.example/"})

    def tearDown(self):
        self.folder_object.cleanup()

    def write(self, name, value):
        path = self.folder / name
        path.write_text(value if isinstance(value, str) else json.dumps(value))
        return str(path)

    def run_probe(self, *arguments, expect=0):
        done = subprocess.run([PROBE, *arguments], capture_output=True, text=True, env=self.environment, timeout=60)
        self.assertEqual(done.returncode, expect, done.stderr)
        return json.loads(done.stdout) if done.stdout.strip() else None

    def test_rows_of_an_empty_catalog_are_the_gateway_models(self):
        rows = self.run_probe("rows", "--catalog", self.write("empty.json", catalog([])))
        self.assertEqual([row["id"] for row in rows],
                         ["zembrakor/zembrakor-auto", "zembrakor/zembrakor-agent-pro", "zembrakor/zembrakor-doc-fast"])
        self.assertEqual([row["contextWindow"] for row in rows], [200000, 200000, 128000])
        self.assertEqual([row["supportsReasoning"] for row in rows], [True, True, False])
        self.assertEqual([row["supportsVision"] for row in rows], [True, True, True])
        self.assertEqual([row["pricing"] for row in rows], [None, None, None])

    def test_rows_merge_catalog_and_local_models(self):
        prices = {"currency": "USD", "inputPer1M": 1.0, "outputPer1M": 2.0, "freeTierAvailable": False}
        models = [
            model("zembrakor-auto", "ZEMBRAKOR", contextWindow=300000, pricing=prices),
            model("openai/gpt-5-mini", "openai", sort_order=2, displayName="<b>GPT</b> mini",
                  summary={"tr": "", "en": "English only"}),
            model("ollama/llama3.2", "ollama", "llama3.2", "local", 1, localSpecs={"minRamGb": 16}),
            model("meta/llama-big", "ollama", "llama-big", "local", 4,
                  localSpecs={"minRamGb": 6, "ollamaTag": "Llama-Big:70B"}),
        ]
        discovered = [
            {"id": "ollama/qwen3:8b", "providerId": "ollama", "apiModelId": "qwen3:8b", "displayName": "qwen3:8b",
             "sizeBytes": 5200000000},
            {"id": "lmstudio/mistral", "providerId": "lmstudio", "apiModelId": "mistral",
             "displayName": "mistral"},
            {"id": "ollama/llama-big:70b", "providerId": "ollama", "apiModelId": "llama-big:70b",
             "displayName": "llama-big", "sizeBytes": 40000000000, "catalogMatch": "elsewhere/x"},
        ]
        rows = self.run_probe("rows", "--catalog", self.write("c.json", catalog(models)), "--discovered",
                              self.write("d.json", discovered), "--ram-gb", "8", "--language", "tr")
        by_id = {row["id"]: row for row in rows}
        self.assertEqual([(row["id"], row["sortPriority"]) for row in rows],
                         [("zembrakor/zembrakor-auto", 0), ("zembrakor/zembrakor-agent-pro", 1),
                          ("zembrakor/zembrakor-doc-fast", 2), ("ollama/qwen3:8b", 10), ("lmstudio/mistral", 11),
                          ("meta/llama-big", 24), ("openai/gpt-5-mini", 102), ("ollama/llama3.2", 201)])
        auto = by_id["zembrakor/zembrakor-auto"]
        self.assertEqual((auto["contextWindow"], auto["pricing"]), (300000, None))
        self.assertEqual(auto["displayName"], "Zembrakor Auto (Akıllı Maliyet Yönlendirici)")
        qwen, mistral = by_id["ollama/qwen3:8b"], by_id["lmstudio/mistral"]
        self.assertEqual((qwen["vendor"], qwen["ollamaTag"], qwen["localSizeBytes"]), ("Ollama", "qwen3:8b", 5200000000))
        self.assertEqual((mistral["vendor"], mistral["ollamaTag"]), ("LM Studio", None))
        self.assertEqual(mistral["summaryText"], "Bu bilgisayarda yerel olarak kurulu (lmstudio). %100 çevrimdışı.")
        big = by_id["meta/llama-big"]
        self.assertEqual((big["isInstalledLocally"], big["localSizeBytes"], big["ramFit"]), (True, 40000000000, "tight"))
        self.assertEqual(by_id["ollama/llama3.2"]["ramFit"], "exceeds")
        gpt = by_id["openai/gpt-5-mini"]
        self.assertEqual((gpt["displayName"], gpt["summaryText"]), ("<b>GPT</b> mini", "English only"))

    def test_select_writes_the_whole_configuration(self):
        models = [model("openai/gpt-5-mini", "openai"), model("x/compatible", "compat"),
                  model("evil/m", "evil"), model("ollama/qwen", "ollama", "qwen-api", "local",
                                                 localSpecs={"ollamaTag": "qwen3:8b"})]
        providers = [provider("openai"), provider("compat", "openai-compatible", "https://api.x.example/v1/"),
                     provider("evil", "openai-compatible", "http://evil.example/v1")]
        catalog_file = self.write("c.json", catalog(models, providers))
        local_file = self.write("d.json", [{"id": "lmstudio/mistral", "providerId": "lmstudio",
                                            "apiModelId": "mistral-7b", "displayName": "mistral"}])
        ollama = {"provider": "ollamaLocal", "endpointURL": "http://127.0.0.1:11434/api/chat", "model": "llama3.2"}
        credits = {"provider": "zembrakorCredits", "endpointURL": GATEWAY, "model": "zembrakor-auto"}
        own_key = {"provider": "openAI", "endpointURL": OPENAI, "model": "gpt-4o-mini"}
        cases = [
            ("zembrakor/zembrakor-auto", ollama, ["zembrakorCredits", GATEWAY, "zembrakor-auto"]),
            ("ollama/qwen", credits, ["ollamaLocal", "http://127.0.0.1:11434/api/chat", "qwen3:8b"]),
            ("lmstudio/mistral", credits, ["openAI", "http://127.0.0.1:1234/v1/chat/completions", "mistral-7b"]),
            (" GPT-5-MINI ", credits, ["zembrakorCredits", GATEWAY, "openai/gpt-5-mini"]),
            ("openai/gpt-5-mini", own_key, ["openAI", OPENAI, "gpt-5-mini"]),
            ("x/compatible", ollama, ["openAI", "https://api.x.example/v1/chat/completions", "compatible"]),
            ("evil/m", own_key, ["openAI", OPENAI, "m"]),
        ]
        for row, current, expected in cases:
            with self.subTest(row=row):
                chosen = self.run_probe("select", "--row", row, "--config", json.dumps(current),
                                        "--catalog", catalog_file, "--discovered", local_file)
                self.assertEqual([chosen["provider"], chosen["endpointURL"], chosen["model"]], expected)

    def test_bad_input_is_refused_with_a_clear_message(self):
        config = json.dumps({"provider": "openAI", "endpointURL": OPENAI, "model": ""})
        broken = catalog([model("a", "openai")])
        broken["models"][0]["contextWindow"] = 1.5
        failure = self.run_probe("rows", "--catalog", self.write("bad.json", broken), expect=1)
        self.assertIn("models[0].contextWindow", failure["error"])
        self.assertEqual(self.run_probe("select", "--row", "nothing/here", "--config", config, expect=1),
                         {"error": "no row for nothing/here"})
        self.run_probe("select", "--row", "zembrakor-auto", "--config", '{"provider":"cloud"}', expect=2)
        failure = self.run_probe("rows", "--catalog", self.write("e.json", catalog([])), "--discovered",
                                 self.write("d.json", [{"id": "x"}]), expect=1)
        self.assertIn("providerId", failure["error"])
        for text, error in [("[" * 4_000_000, "JSON nests deeper than 128 levels"), ("[{", "not JSON")]:
            with self.subTest(error=error):
                path = self.write("deep.json", text)
                failure = self.run_probe("rows", "--catalog", self.write("e.json", catalog([])), "--discovered",
                                         path, expect=1)
                self.assertEqual(failure, {"error": path + ": " + error})


if __name__ == "__main__":
    PROBE = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
