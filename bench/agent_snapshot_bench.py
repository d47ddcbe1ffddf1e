"""Times the page snapshot script in headless chromium on a generated 10,000-element page.

Usage: agent_snapshot_bench.py ZEMBKIT_DEV [RUNS]
The page holds 10,000 elements (buttons, links, inputs, rows of text, a third of them
hidden) and a password typed in, which one row in a hundred repeats (so masking is part of
the cost), and runs the snapshot script RUNS times (5 by default) right after loading,
timing each run with performance.now() after the page's first layout; the first run is the
cold one. Goal: every run under 500 ms.
"""
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile


def page(runs, script):
    rows = []
    for i in range(10000):
        kind = i % 6
        hidden = ' style="display:none"' if i % 3 == 2 else ""
        if kind == 0:
            rows.append('<button%s>Action %d</button>' % (hidden, i))
        elif kind == 1:
            rows.append('<a href="#item-%d"%s>Link %d</a>' % (i, hidden, i))
        elif kind == 2:
            rows.append('<input%s placeholder="Field %d" value="v%d">' % (hidden, i, i))
        elif kind == 3:
            said = " repeating hunter22x" if i % 100 == 3 else ""
            rows.append('<div role="row"%s>Row %d with some text%s</div>' % (hidden, i, said))
        elif kind == 4:
            rows.append('<span%s>Text %d</span>' % (hidden, i))
        else:
            rows.append('<p%s>Paragraph %d of the page</p>' % (hidden, i))
    runner = """
window.__snapshotScript = %s;
(function () {
  // A host runs the script on a page already laid out: the first layout is not its cost.
  const layoutStart = performance.now();
  document.body.offsetHeight;
  const layout = performance.now() - layoutStart;
  const secret = document.getElementById('secret');
  secret.value = 'hunter22x';
  secret.dispatchEvent(new Event('input', {bubbles: true}));
  const times = [];
  let nodes = 0;
  for (let i = 0; i < %d; i++) {
    const start = performance.now();
    nodes = JSON.parse((0, eval)(window.__snapshotScript)).nodeCount;
    times.push(performance.now() - start);
  }
  const out = document.createElement('pre');
  out.id = 'bench';
  out.textContent = JSON.stringify({times: times, layout: layout, nodes: nodes, elements: document.querySelectorAll('body *').length});
  document.body.appendChild(out);
})();
""" % (json.dumps(script), runs)
    return runner, "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Bench</title></head><body>" \
        "<input type='password' id='secret' aria-label='Password'>%s" \
        "<script src='runner.js'></script></body></html>" % "".join(rows)


def main():
    probe = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    script = subprocess.run([probe, "page", "script", "snapshot", "--max-nodes", "200", "--max-text", "16000"],
                            capture_output=True, text=True, check=True).stdout
    with tempfile.TemporaryDirectory(prefix="zemb-snapshot-bench-") as folder:
        root = pathlib.Path(folder)
        runner, html = page(runs, script)
        (root / "runner.js").write_text(runner)
        (root / "page.html").write_text(html)
        command = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--password-store=basic",
                   "--window-size=1000,800", "--user-data-dir=" + str(root / "profile")]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        command += ["--dump-dom", (root / "page.html").as_uri()]
        dom = subprocess.run(command, capture_output=True, text=True, timeout=300).stdout
    found = re.search(r'<pre id="bench">(.*?)</pre>', dom)
    if not found:
        sys.exit("no timing came back from chromium")
    result = json.loads(found.group(1))
    times = result["times"]
    print("page elements: %d, element lines: %d, first layout %.1f ms (not counted)"
          % (result["elements"], result["nodes"], result["layout"]))
    print("snapshot ms: " + ", ".join("%.1f" % t for t in times))
    print("cold %.1f ms, best %.1f ms, median %.1f ms (goal < 500 ms)"
          % (times[0], min(times), sorted(times)[len(times) // 2]))
    sys.exit(0 if max(times) < 500 else 1)


if __name__ == "__main__":
    main()
