"""Times the page snapshot script in headless chromium on two generated pages.

Usage: agent_snapshot_bench.py ZEMBKIT_DEV [RUNS]
       agent_snapshot_bench.py --scripts SCRIPTS_JS [RUNS]
The second form builds the scripts from a ZembWebPageAgentScripts.js as the kit does (its
"helpers" section and the script's own), with no program built: another tree's scripts are timed
on the same pages.
The large page holds 10,000 elements (buttons, links, inputs, rows of text, a third of them
hidden) and a password typed in, which one row in a hundred repeats (so masking is part of
the cost). The churned page is small, but its watchers (the document-start script, as a host
runs it) saw 10,000 password fields come, get a value of their own typed in and go before
the first read, as a single-page application that rebuilds its login form does, and before
each read a new value is typed into its password field. On each page
the snapshot script runs RUNS times (5 by default), each run timed with performance.now()
after the page's first layout; the first run is the cold one (on the churned page it also
reads the watcher's 10,000 changes). Goal: every run under 500 ms.
"""
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile


# Sets the page up, then times RUNS snapshots, each after `before_read`.
RUNNER = """
window.__snapshotScript = %(script)s;
%(document_start)s
(function () {
%(setup)s
  // A host runs the script on a page already laid out: the first layout is not its cost.
  const layoutStart = performance.now();
  document.body.offsetHeight;
  const layout = performance.now() - layoutStart;
  const times = [];
  let nodes = 0;
  for (let i = 0; i < %(runs)d; i++) {
%(before_read)s
    const start = performance.now();
    nodes = JSON.parse((0, eval)(window.__snapshotScript)).nodeCount;
    times.push(performance.now() - start);
  }
  const out = document.createElement('pre');
  out.id = 'bench';
  out.textContent = JSON.stringify({times: times, layout: layout, nodes: nodes, elements: document.querySelectorAll('body *').length});
  document.body.appendChild(out);
})();
"""


def runner(script, runs, setup, before_read="", document_start=None):
    return RUNNER % {"script": json.dumps(script), "runs": runs, "setup": setup, "before_read": before_read,
                     "document_start": "(0, eval)(%s);" % json.dumps(document_start) if document_start else ""}


def churned_page(runs, script, document_start):
    setup = """
  const form = document.getElementById('form');
  for (let i = 0; i < 10000; i++) {
    const field = document.createElement('input');
    field.type = 'password';
    form.appendChild(field);
    field.value = 'churned secret ' + i;
    field.dispatchEvent(new Event('input', {bubbles: true}));
    field.remove();
  }
  const password = form.querySelector('input');"""
    # A new value before each read: the reader's patterns cannot all be kept.
    before_read = """
    password.value = 'typed anew ' + i;
    password.dispatchEvent(new Event('input', {bubbles: true}));"""
    rows = "".join('<div role="row">Row %d with some text</div>' % i for i in range(100))
    return runner(script, runs, setup, before_read, document_start), \
        "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Churn</title></head><body>" \
        "<form id='form'><input type='password' aria-label='Password'></form>%s" \
        "<script src='runner.js'></script></body></html>" % rows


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
    setup = """
  const secret = document.getElementById('secret');
  secret.value = 'hunter22x';
  secret.dispatchEvent(new Event('input', {bubbles: true}));"""
    return runner(script, runs, setup), \
        "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Bench</title></head><body>" \
        "<input type='password' id='secret' aria-label='Password'>%s" \
        "<script src='runner.js'></script></body></html>" % "".join(rows)


def timed(name, runner, html):
    with tempfile.TemporaryDirectory(prefix="zemb-snapshot-bench-") as folder:
        root = pathlib.Path(folder)
        (root / "runner.js").write_text(runner)
        (root / "page.html").write_text(html)
        command = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--password-store=basic",
                   "--window-size=1000,800", "--user-data-dir=" + str(root / "profile")]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        command += ["--dump-dom", (root / "page.html").as_uri()]
        dom = subprocess.run(command, capture_output=True, text=True, timeout=600).stdout
    found = re.search(r'<pre id="bench">(.*?)</pre>', dom)
    if not found:
        sys.exit("no timing came back from chromium for the %s page" % name)
    result = json.loads(found.group(1))
    times = result["times"]
    print("%s page: elements %d, element lines %d, first layout %.1f ms (not counted)"
          % (name, result["elements"], result["nodes"], result["layout"]))
    print("  snapshot ms: " + ", ".join("%.1f" % t for t in times))
    print("  cold %.1f ms, best %.1f ms, median %.1f ms (goal < 500 ms)"
          % (times[0], min(times), sorted(times)[len(times) // 2]))
    return max(times) < 500


# The scripts as ZembWebPageAgentBridge builds them from the sections of its scripts file.
def built_from(path):
    sections = {}
    for part in pathlib.Path(path).read_text().split("// @section ")[1:]:
        name, _, body = part.partition("\n")
        sections[name.strip()] = body

    def build(constants, section, function):
        lines = "".join("  const %s = %s;\n" % (name, value) for name, value in constants)
        return "(function() {\n%s%s%s  return JSON.stringify(%s());\n})();\n" % (
            lines, sections["helpers"], sections[section], function)

    return (build([("MAX_NODES", "200"), ("MAX_TEXT", "16000"), ("MODE", '"all"'), ("DIFF", "false")], "snapshot", "snapshotPage"),
            build([], "watch", "startWatching"))


def main():
    if len(sys.argv) < 2 or (sys.argv[1] == "--scripts" and len(sys.argv) < 3):
        sys.exit(__doc__)
    if sys.argv[1] == "--scripts":
        snapshot, document_start = built_from(sys.argv[2])
        rest = sys.argv[3:]
    else:
        def script(*words):
            return subprocess.run([sys.argv[1], "page", "script", *words], capture_output=True, text=True, check=True).stdout

        snapshot = script("snapshot", "--max-nodes", "200", "--max-text", "16000")
        document_start = script("document-start")
        rest = sys.argv[2:]
    runs = int(rest[0]) if rest else 5

    large = timed("large", *page(runs, snapshot))
    churned = timed("churned", *churned_page(runs, snapshot, document_start))
    sys.exit(0 if large and churned else 1)


if __name__ == "__main__":
    main()
