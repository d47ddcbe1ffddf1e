"""Photographs the agent's highlight ring with headless chromium, for review.

Usage: agent_highlight_screenshots.py ZEMBKIT_DEV OUTPUT_FOLDER
Writes agent-highlight-fill.png (a fill of a textarea, badge "AI · Draft") and
agent-highlight-click.png (a click on a send button, badge "AI · Send"). Each page runs the
script that `zembkit-dev page script …` prints once it has loaded; chromium takes the picture
right after, well inside the ring's 1.25 s.
"""
import os
import pathlib
import subprocess
import sys
import tempfile

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Compose</title>
<style>
  body { margin: 0; background: #0d1117; color: #e6edf3; font: 14px sans-serif; }
  .card { margin: 48px auto; width: 520px; padding: 28px; background: #161b22; border-radius: 14px; }
  h1 { font-size: 17px; margin: 0 0 20px; }
  label { display: block; color: #8b949e; margin-bottom: 6px; }
  textarea { width: 100%; box-sizing: border-box; height: 110px; background: #0d1117; color: #e6edf3;
             border: 1px solid #30363d; border-radius: 8px; padding: 10px; font: 14px sans-serif; }
  .row { display: flex; justify-content: flex-end; gap: 10px; margin-top: 16px; }
  button { padding: 8px 18px; border-radius: 8px; border: 1px solid #30363d; background: #21262d; color: #e6edf3; }
  button.send { background: #1f6feb; border-color: #1f6feb; }
</style></head>
<body><div class="card">
  <h1>Reply to Ayşe</h1>
  <label for="reply">Message</label>
  <textarea id="reply"></textarea>
  <div class="row"><button>Discard</button><button class="send" id="send">Send</button></div>
</div>
<script src="action.js"></script></body></html>
"""


def shoot(probe, folder, name, script_arguments, output):
    script = subprocess.run([probe, "page", "script"] + script_arguments, capture_output=True, text=True,
                            check=True).stdout
    work = folder / name
    work.mkdir()
    (work / "page.html").write_text(PAGE, encoding="utf-8")
    # Run once the page is laid out, as an agent acting on it would. The window is taller than
    # the picture needs: headless chromium takes its frame off the page while the script runs.
    (work / "action.js").write_text("window.addEventListener('load', () => requestAnimationFrame(() => {\n" + script
                                    + "}));\n", encoding="utf-8")
    command = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--password-store=basic",
               "--hide-scrollbars", "--window-size=640,540", "--user-data-dir=" + str(work / "profile"),
               "--screenshot=" + str(output)]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    command.append((work / "page.html").as_uri())
    subprocess.run(command, capture_output=True, check=True, timeout=300)
    print(output)


def main():
    probe, output = sys.argv[1], pathlib.Path(sys.argv[2]).resolve()
    output.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zemb-highlight-") as folder:
        root = pathlib.Path(folder)
        shoot(probe, root, "fill", ["fill", "#reply", "Thanks, Ayşe! Thursday at 10 works for me."],
              output / "agent-highlight-fill.png")
        shoot(probe, root, "click", ["click", "#send"], output / "agent-highlight-click.png")


if __name__ == "__main__":
    main()
