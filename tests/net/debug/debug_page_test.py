#!/usr/bin/python3
"""The debug page in headless Chromium against a headless run of the engine: the page shows a
variable the game set, its filter finds a Japanese value in a UTF-8 and in a Shift_JIS game,
and Lua typed into its console (sent with the token the page reads from the game) changes a
variable.

usage: debug_page_test.py KADRELL_EXECUTABLE DEBUG_UI_FOLDER
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import websocket  # Debian: python3-websocket

from debug_test_support import free_port, get, start_game, stop, wait_until


class DevTools:
    """Just enough of the Chrome DevTools protocol: calls and their results."""

    def __init__(self, url):
        self.socket = websocket.create_connection(url, timeout=10, suppress_origin=True)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise AssertionError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result.get("result", {}).get("value")

    def type_text(self, text):
        self.call("Input.insertText", text=text)

    def press_enter(self):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key="Enter", code="Enter",
                      windowsVirtualKeyCode=13, nativeVirtualKeyCode=13,
                      **({"text": "\r"} if kind == "keyDown" else {}))


def cell_of(variable):
    return ("(document.querySelector('#variables tr[data-name=\"%s\"] td.value') || {}).textContent"
            % variable)


def check_game(kadrell, ui_folder, charset, encoding, with_console):
    """Runs a game in `charset`, its script written in `encoding`, and checks the page on it.
    Returns 77 when this build has no Lua, else 0."""
    work = tempfile.mkdtemp(prefix="kadrell-debug-page-")
    processes = []
    try:
        game = os.path.join(work, "game")
        shutil.copytree(ui_folder, os.path.join(game, "ui"))
        port = free_port()
        processes.append(start_game(kadrell, game, charset, encoding,
                                    "[var name=f.hero data=Aki]\n[var name=f.place data=丘の上]\n"
                                    "[debug server=%d server_root=ui]\n[wait time=600000]\n" % port))
        base = "http://127.0.0.1:%d" % port
        wait_until("the debug server", lambda: get(base + "/var/f.hero") == "Aki")

        devtools_port = free_port()
        browser = subprocess.Popen(
            ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--remote-debugging-port=%d" % devtools_port, "--remote-allow-origins=*",
             "--user-data-dir=" + os.path.join(work, "profile"), base + "/"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(browser)

        def page_target():
            listing = get("http://127.0.0.1:%d/json/list" % devtools_port)
            pages = [t for t in json.loads(listing or "[]") if t.get("type") == "page"]
            return pages[0]["webSocketDebuggerUrl"] if pages else None

        devtools = DevTools(wait_until("Chromium", page_target))
        shown = wait_until("the page to show f.hero", lambda: devtools.evaluate(cell_of("f.hero")))
        assert shown == "Aki", "the page shows f.hero as %r" % shown

        # The filter hides the other variables.
        devtools.evaluate("document.getElementById('filter').focus()")
        devtools.type_text("place")
        wait_until("the filter", lambda: devtools.evaluate(
            "document.querySelectorAll('#variables tbody tr').length === 1 && " + cell_of("f.place") + " === '丘の上'"))
        devtools.evaluate("const f = document.getElementById('filter'); f.value = ''; "
                          "f.dispatchEvent(new Event('input'))")
        if not with_console:
            print("%s: the page showed f.hero = Aki and found f.place = 丘の上" % charset)
            return 0

        # A Lua command typed into the console changes the variable.
        devtools.evaluate("document.getElementById('lua-function').focus()")
        devtools.type_text("rename")
        devtools.evaluate("document.getElementById('lua-input').focus()")
        devtools.type_text("function rename(e) e:tag({'var', name = 'f.hero', data = 'Mika'}) end")
        devtools.press_enter()
        answered = wait_until("the console's answer", lambda: devtools.evaluate(
            "document.querySelector('#console-output .answer, #console-output .error') !== null"))
        answer = devtools.evaluate("document.querySelector('#console-output').innerText")
        if "Lua is not available" in answer:
            print("SKIP: this build has no Lua; the console answered: " + answer)
            return 77
        assert answered
        wait_until("the page to show the new f.hero", lambda: devtools.evaluate(cell_of("f.hero")) == "Mika")
        assert get(base + "/var/f.hero") == "Mika"
        print("the page showed f.hero = Aki, and the console's Lua made it Mika")
        return 0
    finally:
        stop(processes)
        shutil.rmtree(work, ignore_errors=True)


def main():
    kadrell, ui_folder = sys.argv[1], sys.argv[2]
    check_game(kadrell, ui_folder, "SHIFT_JIS", "cp932", with_console=False)
    return check_game(kadrell, ui_folder, "UTF-8", "utf-8", with_console=True)


if __name__ == "__main__":
    sys.exit(main())
