"""What the browser tests of the debug server share: free ports, waiting, plain requests and a
headless run of the engine with its debug server."""
import os
import random
import socket
import subprocess
import time
import urllib.request


def free_port():
    """A free port within the debug tag's range (1024-49151)."""
    while True:
        port = random.randint(20000, 49151)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                pass


def wait_until(what, check, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def get(url):
    try:
        with urllib.request.urlopen(url, timeout=2) as answer:
            return answer.read().decode()
    except OSError:
        return None


def start_game(kadrell, game, charset, encoding, script):
    """Writes system.ini and main.iet into `game` and runs it headless; returns the process."""
    with open(os.path.join(game, "system.ini"), "w") as ini:
        ini.write("[WINDOWS]\nCHARSET=%s\nWIDTH=320\nHEIGHT=240\n" % charset)
    with open(os.path.join(game, "main.iet"), "w", encoding=encoding) as main:
        main.write(script)
    return subprocess.Popen([kadrell, "--headless", "--frames", "7200", game],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop(processes):
    for process in reversed(processes):
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
