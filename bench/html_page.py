#!/usr/bin/env python3
"""Opens tavrenik's HTML pages in headless chromium and times what a person
waits for: the page's first complete frame after it is opened, the filter
box (from the keystroke's end of the 150 ms pause to the next frame), and
the "problems only" switch (click to next frame). Each figure is the main
thread's time: while it runs, the page does not answer.

usage: html_page.py CHROMIUM PAGE [PAGE ...]   (prints one line per page)
"""
import json
import os
import select
import subprocess
import sys
import tempfile
import time
import urllib.parse


class Browser:
    def __init__(self, chromium):
        self.profile = tempfile.mkdtemp(prefix="tavrenik-html-bench-")
        to_r, to_w = os.pipe()
        from_r, from_w = os.pipe()

        def child_fds():
            os.dup2(to_r, 3)
            os.dup2(from_w, 4)

        self.proc = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-extensions", "--host-resolver-rules=MAP * ~NOTFOUND", "--window-size=1280,900",
             "--user-data-dir=" + self.profile, "--remote-debugging-pipe", "about:blank"],
            pass_fds=(3, 4), preexec_fn=child_fds, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_r)
        os.close(from_w)
        self.out, self.inp, self.buf, self.id, self.events = to_w, from_r, b"", 0, []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", page=True)

    def read(self, deadline):
        while b"\0" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.inp], [], [], left)[0]:
                raise TimeoutError("chromium did not answer")
            chunk = os.read(self.inp, 1 << 20)
            if not chunk:
                raise EOFError("chromium closed its pipe")
            self.buf += chunk
        message, self.buf = self.buf.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, page=False, timeout=300):
        self.id += 1
        message = {"id": self.id, "method": method, "params": params or {}}
        if page:
            message["sessionId"] = self.session
        os.write(self.out, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            reply = self.read(deadline)
            if reply.get("id") == self.id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]
            if "method" in reply:
                self.events.append(reply["method"])

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, page=True)
        if "exceptionDetails" in result:
            raise RuntimeError(json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def open(self, path):
        self.events.clear()
        start = time.monotonic()
        self.call("Page.navigate", {"url": "file://" + urllib.parse.quote(os.path.abspath(path))}, page=True)
        deadline = time.monotonic() + 300
        while "Page.loadEventFired" not in self.events:
            reply = self.read(deadline)
            if "method" in reply:
                self.events.append(reply["method"])
        # The load event comes before the first frame: wait for one more.
        self.evaluate(NEXT_FRAME)
        return (time.monotonic() - start) * 1000

    def close(self):
        try:
            self.call("Browser.close", timeout=10)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


NEXT_FRAME = "new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)))"

# Filter: the time from the end of the pause to the frame after the filter
# ran. Problems only: from the click to the next frame.
MEASURE = """(async () => {
  const d = document, q = d.getElementById('q'), po = d.getElementById('po'), n = d.getElementById('n');
  const frame = () => new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
  const out = {lines: d.querySelectorAll('#tree li').length};
  for (const [name, text] of [['filterFirst', QUERY], ['filterAgain', 'kernel32'], ['filterClear', '']]) {
    const before = n.textContent;
    q.value = text;
    q.dispatchEvent(new Event('input'));
    const t0 = performance.now();
    await new Promise(r => setTimeout(r, 150));
    await frame();
    out[name] = performance.now() - t0 - 150;
    if (name === 'filterFirst') out.matches = n.textContent;
  }
  let t0 = performance.now();
  po.click();
  await frame();
  out.problemsOn = performance.now() - t0;
  out.problemsShown = [...d.querySelectorAll('#tree .l')].filter(e => e.checkVisibility()).length;
  t0 = performance.now();
  po.click();
  await frame();
  out.problemsOff = performance.now() - t0;
  return out;
})()"""


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    chromium, pages = sys.argv[1], sys.argv[2:]
    print(f"{'page':44} {'MiB':>6} {'lines':>7} | {'open ms':>8} {'filter ms':>9} {'again ms':>9} "
          f"{'clear ms':>9} {'problems ms':>11} {'off ms':>7}")
    for page in pages:
        browser = Browser(chromium)
        try:
            opened = browser.open(page)
            # A module from the middle of the run, by its name.
            figures = browser.evaluate(MEASURE.replace("QUERY", json.dumps(os.environ.get("QUERY", "m04999.dll"))))
        finally:
            browser.close()
        size = os.path.getsize(page) / (1 << 20)
        print(f"{os.path.basename(os.path.dirname(page)) + '/' + os.path.basename(page):44} {size:6.1f} "
              f"{figures['lines']:7d} | {opened:8.0f} {figures['filterFirst']:9.0f} {figures['filterAgain']:9.0f} "
              f"{figures['filterClear']:9.0f} {figures['problemsOn']:11.0f} {figures['problemsOff']:7.0f}"
              f"   ({figures['matches']}; problems only shows {figures['problemsShown']} lines)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
