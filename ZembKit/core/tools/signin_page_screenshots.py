"""Renders the browser sign-in's result pages with headless chromium, for review.

Usage: signin_page_screenshots.py ZEMBKIT_DEV OUTPUT_FOLDER
Each page is the listener's real answer (zembkit-dev loopback wait or signin browser
against the fake gateway), fetched with curl, then photographed by chromium.
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import urllib.parse

SUPPORT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "support"


def body_of(response):
    return response.split(b"\r\n\r\n", 1)[1]


def curl(port, target):
    return subprocess.run(["curl", "-s", "-i", "--max-time", "30", "http://127.0.0.1:%d%s" % (port, target)],
                          capture_output=True, check=True, timeout=60).stdout


def loopback_page(probe, environment, target):
    process = subprocess.Popen([probe, "loopback", "wait", "--state", "S", "--timeout", "60"], env=environment,
                               stdout=subprocess.PIPE, text=True)
    port = int(process.stdout.readline().split()[1])
    page = body_of(curl(port, target))
    process.stdout.read()
    process.wait()
    process.stdout.close()
    return page


def refused_code_page(probe, environment, folder):
    script = folder / "script.json"
    record = folder / "record.jsonl"
    script.write_text(json.dumps({"POST /v1/connect/token": {"status": 400, "body": "invalid_grant"}}))
    record.write_text("")
    gateway = subprocess.Popen([sys.executable, "-u", str(SUPPORT / "fake_gateway.py"), str(script), str(record)],
                               stdout=subprocess.PIPE, text=True)
    gateway_port = gateway.stdout.readline().split()[1]
    merged = dict(environment, ZEMBRAKOR_API_URL="http://127.0.0.1:" + gateway_port)
    process = subprocess.Popen([probe, "signin", "browser", "--no-open"], env=merged, stdout=subprocess.PIPE,
                               text=True)
    url = json.loads(process.stdout.readline())["connectURL"]
    query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(url).query))
    port = int(query["redirect_uri"].rsplit(":", 1)[1])
    page = body_of(curl(port, "/?code=old&state=" + query["state"]))
    process.stdout.read()
    process.wait()
    process.stdout.close()
    gateway.terminate()
    gateway.wait()
    gateway.stdout.close()
    return page


def main():
    probe, output = sys.argv[1], pathlib.Path(sys.argv[2])
    output.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zemb-signin-shots-") as name:
        folder = pathlib.Path(name)
        environment = dict(os.environ, HOME=name, XDG_DATA_HOME=name + "/data", XDG_CONFIG_HOME=name + "/config",
                           LANGUAGE="en", LANG="C.UTF-8")
        turkish = dict(environment, LANGUAGE="tr")
        pages = {
            "signin-connected-en": loopback_page(probe, environment, "/?code=abc&state=S"),
            "signin-connected-tr": loopback_page(probe, turkish, "/?code=abc&state=S"),
            "signin-code-invalid": refused_code_page(probe, environment, folder),
            "signin-declined-escaped": loopback_page(
                probe, environment, "/?error=x&error_description=a%3Cb%3E%26%22c%22&state=S"),
            "signin-verification-failed": loopback_page(probe, environment, "/?code=a&state=s"),
            "signin-missing-code": loopback_page(probe, environment, "/?state=S"),
        }
        for name_, page in pages.items():
            html = folder / (name_ + ".html")
            html.write_bytes(page)
            subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                            "--window-size=800,420", "--screenshot=" + str(output / (name_ + ".png")),
                            html.as_uri()], check=True, capture_output=True, timeout=120)
            print(output / (name_ + ".png"))


if __name__ == "__main__":
    main()
