#!/usr/bin/env python3
"""The HTML report as a person sees it: varnel-sim.exe writes it over the demo market
under Wine, headless Chromium opens it from disk, and the rendered page is checked: one
bar per top block with its tally, the top block's code, the over-representation chart,
the diff chart, the table sorted by the page's script (so its Content-Security-Policy
lets the script run) and whole without scripts, and no request leaving the file. A
screenshot of each page stays in WORK_DIR for a person to look at.

usage: html_browser.py WINE_RUN SIM_EXE PLUGIN_DLL SAMPLE_DATA_SCRIPT WORK_DIR
Chromium is found on PATH as chromium (or chromium-browser), or at $VARNEL_CHROMIUM.
"""
import base64
import csv
import hashlib
import html.parser
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

wine_run, sim, plugin, sample_data, work = sys.argv[1:6]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL (html): " + message)


def chromium():
    for candidate in (os.environ.get("VARNEL_CHROMIUM"), shutil.which("chromium"), shutil.which("chromium-browser")):
        if candidate:
            return candidate
    sys.exit("FAIL (html): no chromium on PATH (scripts/setup.sh installs Debian's package)")


def browse(page, *extra):
    """Runs headless Chromium on a file:// page with a fresh profile; its stdout."""
    profile = tempfile.mkdtemp(prefix="varnel-chromium-")
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to start as root without it
    try:
        done = subprocess.run([chromium()] + flags + list(extra) + ["file://" + os.path.abspath(page)],
                              capture_output=True, text=True, timeout=180)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    if done.returncode != 0:
        fail("chromium exit status %d on %s: %s" % (done.returncode, page, done.stderr[-2000:]))
    return done.stdout


class Dom(html.parser.HTMLParser):
    """The elements of a dumped DOM as (tag, attributes, text inside) with their parents'
    ids, enough to find a chart's bars and their labels."""

    def __init__(self, text):
        super().__init__()
        self.elements, self.stack = [], []
        self.feed(text)

    VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}

    def handle_starttag(self, tag, attrs):
        element = {"tag": tag, "attrs": dict(attrs), "text": "", "ids": [e["attrs"].get("id") for e in self.stack]}
        self.elements.append(element)
        if tag not in self.VOID:
            self.stack.append(element)

    def handle_endtag(self, tag):
        if any(e["tag"] == tag for e in self.stack):
            while self.stack.pop()["tag"] != tag:
                pass

    def handle_data(self, data):
        for element in self.stack:
            element["text"] += data

    def find(self, tag, inside=None, **attrs):
        return [e for e in self.elements if e["tag"] == tag and (inside is None or inside in e["ids"])
                and all(e["attrs"].get(k.rstrip("_").replace("_", "-")) == v for k, v in attrs.items())]


def page_requests(net_log):
    """The URLs the page itself asked for: requests whose network isolation key is the
    file:// page's. The browser's own background requests carry other keys."""
    log = json.load(open(net_log))
    types = {v: k for k, v in log["constants"]["logEventTypes"].items()}
    urls = []
    for event in log["events"]:
        params = event.get("params", {})
        if types.get(event["type"]) == "URL_REQUEST_START_JOB" and "file://" in params.get("network_isolation_key", ""):
            urls.append(params.get("url", ""))
    return urls


def run_sim(folder, *args):
    env = dict(os.environ, SOURCE_DATE_EPOCH="1766650000")
    done = subprocess.run([wine_run, "./varnel-sim.exe"] + list(args), cwd=folder, env=env, capture_output=True,
                          timeout=300, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        fail("varnel-sim %s: exit status %d: %s" % (" ".join(args), done.returncode,
                                                     done.stderr.decode(errors="replace")))
    return done.stdout.decode(errors="replace")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


shutil.rmtree(work, ignore_errors=True)
market = os.path.join(work, "market")
os.makedirs(market)
subprocess.run(["bash", sample_data, market], check=True)
shutil.copy(sim, os.path.join(market, "varnel-sim.exe"))
shutil.copy(plugin, os.path.join(market, "Varnel1.dll"))

# The demo's report, and its numbers as the CSV gives them. Over the eight blocks of the
# sample chance explains every tally at the usual level of q; at 0.5 one block stands out.
rows = list(csv.DictReader(io.StringIO(run_sim(market, "--csv", "--stats", "--html", "report.html", "--q", "0.5"))))
page = os.path.join(market, "report.html")
net_log = os.path.join(work, "net-log.json")
dom = Dom(browse(page, "--dump-dom", "--log-net-log=" + net_log))

# One bar per block that holds a stock, in tally order, each with its tally and size.
held = [r for r in rows if float(r["tally"]) > 0]
bars = dom.find("g", inside="tallies-1", class_="bar")
if [b["attrs"]["data-block"] for b in bars] != [r["block"] for r in held][:15]:
    fail("tally bars %s, expected %s" % ([b["attrs"]["data-block"] for b in bars], [r["block"] for r in held]))
for bar, row in zip(bars, held):
    if bar["attrs"]["data-tally"] != row["tally"] or row["tally"] + " of " + row["size"] not in bar["text"]:
        fail("bar of %s reads %r, expected tally %s of %s" % (row["block"], bar["text"], row["tally"], row["size"]))
if not bars or rows[0]["block"] not in bars[0]["text"]:
    fail("the first bar does not name the top block %s" % rows[0]["block"])
if len(dom.find("rect", inside="tallies-1", class_="tally")) != len(bars):
    fail("not one tally rect per bar")

# The over-represented blocks: those whose lift is above 1 and q below the level, least
# likely first.
over = sorted((r for r in rows if r["lift"] and float(r["lift"]) > 1 and r["q"] and float(r["q"]) < 0.5),
              key=lambda r: (float(r["p"]), -float(r["lift"]), r["block"]))
if not over:
    fail("no block of the sample has q below 0.5: %s" % rows)
over_bars = dom.find("g", inside="over-1", class_="bar")
if [b["attrs"]["data-block"] for b in over_bars] != [r["block"] for r in over][:15]:
    fail("over-represented bars %s, expected %s" % ([b["attrs"]["data-block"] for b in over_bars],
                                                     [r["block"] for r in over]))
if not dom.find("line", inside="over-1", class_="market"):
    fail("no market line in the over-representation chart")

# The table: every block, sorted by the page's own script (it ran, so the policy's hash
# is the script's).
tables = dom.find("table", id="tallies")
if not tables or tables[0]["attrs"].get("data-sortable") != "on":
    fail("the sorting script did not run: %s" % (tables[0]["attrs"] if tables else "no table"))
if len(dom.find("tr", inside="tallies")) != len(rows) + 1:
    fail("the table has %d rows, expected %d" % (len(dom.find("tr", inside="tallies")) - 1, len(rows)))

# The header names the version of the plug-in that gave the tallies, read from its resource.
with open(page, encoding="utf-8") as f:
    if not re.search(r"<dt>Plug-in version</dt><dd>[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+</dd>", f.read()):
        fail("the header does not give the plug-in's file version")

# Nothing leaves the file: the policy forbids every fetch, and the page asked for nothing
# but files. A page that does fetch shows in the same log, so the check is not blind.
policy = [m for m in dom.find("meta") if m["attrs"].get("http-equiv") == "Content-Security-Policy"]
if not policy or not policy[0]["attrs"]["content"].startswith("default-src 'none';"):
    fail("no Content-Security-Policy forbidding every fetch: %s" % policy)
with open(page, encoding="utf-8") as f:
    script = re.search(r"<script>(.*?)</script>", f.read(), re.S).group(1)
digest = "'sha256-%s'" % base64.b64encode(hashlib.sha256(script.encode()).digest()).decode()
if policy and digest not in policy[0]["attrs"]["content"]:
    fail("the policy does not name the script's hash %s (kSortScriptHash in report/html.cpp)" % digest)
leaving = [u for u in page_requests(net_log) if not u.startswith(("file:", "data:"))]
if leaving:
    fail("the page fetched %s" % leaving)
control = os.path.join(work, "control.html")
with open(control, "w") as f:
    f.write('<!DOCTYPE html><title>control</title><img src="http://127.0.0.1:9/x.png">')
browse(control, "--dump-dom", "--log-net-log=" + os.path.join(work, "control-net-log.json"))
if "http://127.0.0.1:9/x.png" not in page_requests(os.path.join(work, "control-net-log.json")):
    fail("the net log check does not see a page's fetch")

# Without scripts: the same charts and the whole table, only not sortable. (The browser's
# own switch for scripts also stops --dump-dom, so a copy whose policy allows no script
# stands in: the browser then refuses to run it.)
no_script = os.path.join(work, "no-script.html")
with open(page, encoding="utf-8") as f:
    text = f.read()
with open(no_script, "w", encoding="utf-8") as f:
    f.write(re.sub(r"script-src '[^']*'", "script-src 'none'", text))
still = Dom(browse(no_script, "--dump-dom"))
if len(still.find("g", inside="tallies-1", class_="bar")) != len(bars) or \
        len(still.find("tr", inside="tallies")) != len(rows) + 1 or \
        still.find("table", id="tallies")[0]["attrs"].get("data-sortable") is not None:
    fail("the page without scripts is not the same report")

shot = os.path.join(work, "report.png")
browse(page, "--screenshot=" + shot, "--window-size=1200,2400", "--hide-scrollbars")
if png_size(shot) != (1200, 2400) or os.path.getsize(shot) < 20000:
    fail("screenshot %s: %s, %d bytes" % (shot, png_size(shot), os.path.getsize(shot) if os.path.exists(shot) else 0))

# Two slots and --diff: a diverging bar for each block whose tally changed.
with open(os.path.join(market, "week.txt"), "w") as f:
    f.write("SH600105\r\nSH600113\r\nSH600114\r\nSZ000307\r\nSH600116\r\n")
diff_rows = list(csv.DictReader(io.StringIO(run_sim(market, "--stocks", "stocks.txt", "--stocks", "week.txt",
                                                    "--diff", "1,2", "--csv", "--html", "diff.html", "--q", "1"))))
diff_dom = Dom(browse(os.path.join(market, "diff.html"), "--dump-dom"))
diff_bars = diff_dom.find("g", inside="diff-chart", class_="bar")
if [b["attrs"]["data-block"] for b in diff_bars] != [r["block"] for r in diff_rows]:
    fail("diff bars %s, expected %s" % ([b["attrs"]["data-block"] for b in diff_bars], [r["block"] for r in diff_rows]))
for bar, row in zip(diff_bars, diff_rows):
    if bar["attrs"]["data-change"] != row["change"].lstrip("+"):
        fail("diff bar of %s: change %s, expected %s" % (row["block"], bar["attrs"]["data-change"], row["change"]))
ups = len(diff_dom.find("rect", inside="diff-chart", class_="up"))
if ups != sum(1 for r in diff_rows if r["change"].startswith("+")):
    fail("%d bars to the right, expected one per block that gained" % ups)
if not diff_dom.find("svg", id="tallies-2") or not diff_dom.find("svg", id="over-2"):
    fail("no charts for slot 2")
browse(os.path.join(market, "diff.html"), "--screenshot=" + os.path.join(work, "diff.png"), "--window-size=1200,3200",
       "--hide-scrollbars")

if failures:
    sys.exit(1)
print("PASS (html): screenshots in %s and %s" % (shot, os.path.join(work, "diff.png")))
