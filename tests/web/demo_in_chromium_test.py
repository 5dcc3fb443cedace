#!/usr/bin/python3
"""The browser build end to end: the demo's web site, served by a plain static server on
127.0.0.1, plays in headless Chromium, clicked as the desktop engine is clicked headless:
the title, the story's pages, the choice and the ending it leads to each settle on the frame
the desktop engine draws at that moment, pixel for pixel.

usage: demo_in_chromium_test.py KADRELL_EXECUTABLE WEB_PACKAGE_SCRIPT GAME_DIR

Exits 77 (skipped) when the browser build has not been made (scripts/build-web).
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import websocket  # Debian: python3-websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net", "debug"))
from debug_test_support import free_port, get, wait_until  # noqa: E402

# The desktop run the browser follows: (frame, click at x, y or None, name of the frame shot
# just before the next click). The title's button, six clicks through the pages (the first
# two on the hill, then the evening), the link to the sea, and its ending's first page. Each
# shot is taken long after the text has finished appearing.
STEPS = [(0, None, "title")] + \
    [(frame, (400, 452) if frame == 40 else (400, 300), "page%d" % page)
     for page, frame in enumerate([40, 240, 440, 640, 840, 1040, 1240])] + \
    [(1440, (120, 462), "ending")]
SETTLED = 190  # frames after a click at which its shot is taken
# Colour levels a pixel may be off by. Blending in the browser runs the portable kernels and on
# the desktop the AVX2 ones where the CPU has them, and their rounding differs by up to 3 levels
# on translucent pixels (the message window, text edges); anything misdrawn is off by far more.
TOLERANCE = 3

# Clicks the canvas at the game's pixel (x, y), wherever the page has placed and scaled it.
CLICK_AT = """(() => {
  const box = document.getElementById("canvas").getBoundingClientRect();
  return [box.left + (X + 0.5) * box.width / 800, box.top + (Y + 0.5) * box.height / 600];
})()"""


class DevTools:
    """Just enough of the Chrome DevTools protocol: calls, their results and console lines."""

    def __init__(self, url):
        self.socket = websocket.create_connection(url, timeout=30, suppress_origin=True)
        self.next_id = 0
        self.console = []

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("method") == "Runtime.consoleAPICalled":
                self.console.append(" ".join(str(a.get("value", a.get("description", "")))
                                             for a in message["params"]["args"]))
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise AssertionError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise AssertionError("page script failed: " + json.dumps(result["exceptionDetails"]))
        return result.get("result", {}).get("value")


# Compares the game's canvas with the shot named NAME.png beside the page; both read through a
# 2D canvas.
COMPARE = """(async () => {
  const game = document.getElementById("canvas");
  if (!game || !game.width || !game.height) return null; // still loading
  const reference = new Image();
  reference.src = "NAME.png";
  await reference.decode();
  const pixels = (source, width, height) => {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    context.drawImage(source, 0, 0);
    return context.getImageData(0, 0, width, height).data;
  };
  const want = pixels(reference, reference.width, reference.height);
  const got = pixels(game, game.width, game.height);
  let differing = 0, worst = 0;
  if (game.width === reference.width && game.height === reference.height) {
    for (let i = 0; i < want.length; i += 4) {
      let d = 0;
      for (let c = 0; c < 3; ++c) d = Math.max(d, Math.abs(want[i + c] - got[i + c]));
      if (d > 0) ++differing;
      worst = Math.max(worst, d);
    }
  }
  return {width: game.width, height: game.height, wantWidth: reference.width,
          wantHeight: reference.height, differing: differing, worst: worst,
          elapsed: performance.now()};
})()"""


def main():
    kadrell, web_package, game = sys.argv[1], sys.argv[2], sys.argv[3]
    source_tree = os.path.dirname(os.path.dirname(os.path.abspath(web_package)))
    if not os.path.exists(os.path.join(source_tree, "build-web", "src", "kadrell.wasm")):
        print("SKIP: the browser build is not there; scripts/build-web makes it")
        return 77
    work = tempfile.mkdtemp(prefix="kadrell-web-")
    processes = []
    try:
        site = os.path.join(work, "site")
        subprocess.run([web_package, game, site], check=True, stdout=subprocess.DEVNULL)
        events = "".join("%d click %d %d\n" % (frame, click[0], click[1])
                         for frame, click, _ in STEPS if click)
        with open(os.path.join(work, "events.txt"), "w") as file:
            file.write(events)
        shots = ",".join("%d:%s" % (frame + (SETTLED if click else 30),
                                    os.path.join(site, name + ".png"))
                         for frame, click, name in STEPS)
        subprocess.run([kadrell, "--headless", "--frames", str(STEPS[-1][0] + SETTLED + 1),
                        "--events", os.path.join(work, "events.txt"), "--shot", shots,
                        "--save-dir", os.path.join(work, "saves"), game],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        port = free_port()
        processes.append(subprocess.Popen(
            [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", site,
             str(port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        base = "http://127.0.0.1:%d/" % port
        wait_until("the web server", lambda: get(base + "files.json"), seconds=60)

        devtools_port = free_port()
        processes.append(subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--use-angle=swiftshader",
             "--disable-background-networking", "--no-first-run", "--window-size=800,600",
             "--remote-debugging-port=%d" % devtools_port, "--remote-allow-origins=*",
             "--user-data-dir=" + os.path.join(work, "profile"), "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        def page_target():
            listing = get("http://127.0.0.1:%d/json/list" % devtools_port)
            pages = [t for t in json.loads(listing or "[]") if t.get("type") == "page"]
            return pages[0]["webSocketDebuggerUrl"] if pages else None

        devtools = DevTools(wait_until("Chromium", page_target, seconds=60))
        devtools.call("Runtime.enable")
        devtools.call("Page.enable")
        devtools.call("Page.navigate", url=base)

        for _, click, name in STEPS:
            if click:
                x, y = devtools.evaluate(CLICK_AT.replace("X", str(click[0])).replace("Y", str(click[1])))
                # A frame or more apart, as a player's hand is: the engine sees each state.
                for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
                    devtools.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                                  clickCount=0 if kind == "mouseMoved" else 1)
                    time.sleep(0.1)
            last = {}

            def settled():
                result = devtools.evaluate(COMPARE.replace("NAME", name))
                if result:
                    last.update(result)
                return result and result["width"] == result["wantWidth"] and \
                    result["height"] == result["wantHeight"] and result["worst"] <= TOLERANCE

            try:
                wait_until(name + " to match the desktop frame", settled, seconds=120)
            except AssertionError:
                shot = devtools.call("Page.captureScreenshot", format="png")
                kept = os.path.join(tempfile.gettempdir(), "kadrell-web-%s.png" % name)
                with open(kept, "wb") as file:
                    file.write(base64.b64decode(shot["data"]))
                print("last comparison: %s; the page is in %s" % (json.dumps(last), kept))
                print("page console:\n  " + "\n  ".join(devtools.console[-30:]))
                raise
            print("%s: as on the desktop (%dx%d, %d pixels off by at most %d), %.0f ms after the "
                  "page began loading" % (name, last["width"], last["height"], last["differing"],
                                          last["worst"], last["elapsed"]))
        return 0
    finally:
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
