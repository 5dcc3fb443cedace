#!/usr/bin/env python3
"""Idle cost at a click wait, in a real window, side by side with ONScripter.

The same work for both engines: a 1280x720 picture, one line of text and a click wait with an
animated mark (ours: main.iet with a pulsing mark; ONScripter: its 3-cell cursor from
cursor0.bmp). Each case runs in an Xvfb of its own (1280x720x24); after a settling time the CPU
time (user + system, from /proc/PID/stat) of the program and of its X server is read over the
measuring time. The cases take turns for a few rounds and the medians are compared as ratios.

Also measured the same way: how bench_present pushes a 1280x720 frame whose 24x24 square
changes 60 times a second, through the window surface or a streaming texture, by the rectangle
or whole.

Needs Xvfb, onscripter and the IPA Gothic font (scripts/bootstrap) and a build with the
kadrell executable and bench_present.

  bench/idle/idle.py [--build DIR] [--rounds N] [--settle S] [--measure S] [--only A,B,...]
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FONT = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
ONSCRIPTER = "/usr/games/onscripter"
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    """User + system time of a process (all its threads) in clock ticks."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def start_xvfb():
    """An Xvfb on a free display; returns (process, display)."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x720x24", "-nolisten", "tcp"],
        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def measure(command, settle, seconds):
    """CPU percent of one core, (program, X server), over `seconds` after `settle`."""
    xvfb, display = start_xvfb()
    environment = dict(os.environ, DISPLAY=display)
    program = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        time.sleep(settle)
        if program.poll() is not None:
            raise RuntimeError(f"{command[0]} ended early with status {program.returncode}")
        before = (cpu_ticks(program.pid), cpu_ticks(xvfb.pid), time.monotonic())
        time.sleep(seconds)
        after = (cpu_ticks(program.pid), cpu_ticks(xvfb.pid), time.monotonic())
    finally:
        stop(program)
        stop(xvfb)
    elapsed = after[2] - before[2]
    return tuple(100.0 * (after[i] - before[i]) / TICKS / elapsed for i in (0, 1))


def our_game(folder, settings, pulsing):
    os.makedirs(folder)
    for name in ("bg.png", "mark.png"):
        shutil.copy(os.path.join(HERE, name), folder)
    with open(os.path.join(HERE, "main.iet"), encoding="utf-8") as script:
        text = script.read()
    if not pulsing:
        text = "".join(line for line in text.splitlines(True) if not line.startswith("[lytween"))
    with open(os.path.join(folder, "main.iet"), "w", encoding="utf-8") as script:
        script.write(text)
    with open(os.path.join(folder, "system.ini"), "w") as ini:
        ini.write("[WINDOWS]\nWIDTH=1280\nHEIGHT=720\nCHARSET=UTF-8\n")
        for key, value in settings.items():
            ini.write(f"{key}={value}\n")
    return folder


def onscripter_game(folder, cursor):
    os.makedirs(folder)
    shutil.copy(os.path.join(HERE, "bg.png"), folder)
    shutil.copy(os.path.join(HERE, "onscripter-0.txt"), os.path.join(folder, "0.txt"))
    shutil.copy(FONT, os.path.join(folder, "default.ttf"))
    if cursor:
        for name in ("cursor0.bmp", "cursor1.bmp"):
            shutil.copy(os.path.join(HERE, "cursor0.bmp"), os.path.join(folder, name))
    return folder


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--settle", type=float, default=5)
    parser.add_argument("--measure", type=float, default=10)
    parser.add_argument("--only", default="", help="comma-separated case names")
    options = parser.parse_args()

    kadrell = os.path.join(options.build, "src", "kadrell")
    present = os.path.join(options.build, "bench", "platform", "bench_present")
    for needed in (kadrell, present, ONSCRIPTER, FONT, shutil.which("Xvfb") or "/nonexistent"):
        if not os.path.exists(needed):
            sys.exit(f"idle.py: {needed} is missing (scripts/bootstrap, then build)")

    work = tempfile.mkdtemp(prefix="kadrell-idle-")
    games = {
        "ours pulsing": our_game(os.path.join(work, "pulse"), {"POWER_SAVING": 0}, True),
        "ours pulsing, software forced": our_game(
            os.path.join(work, "pulse-fsr"), {"POWER_SAVING": 0, "FORCE_SOFTWARE_RENDER": 1}, True),
        "ours pulsing, POWER_SAVING=1": our_game(os.path.join(work, "pulse-ps"), {"POWER_SAVING": 1}, True),
        "ours still": our_game(os.path.join(work, "still"), {"POWER_SAVING": 0}, False),
    }
    cases = {name: [kadrell, folder] for name, folder in games.items()}
    cases["onscripter cursor"] = [ONSCRIPTER, "-r", onscripter_game(os.path.join(work, "ons"), True)]
    cases["onscripter still"] = [ONSCRIPTER, "-r", onscripter_game(os.path.join(work, "ons-still"), False)]
    seconds = str(options.settle + options.measure + 5)
    for way in ("surface", "texture", "surface-whole", "texture-whole"):
        cases["present " + way] = [present, way, seconds]
    if options.only:
        wanted = options.only.split(",")
        cases = {name: command for name, command in cases.items() if name in wanted}

    results = {name: [] for name in cases}
    try:
        for round_number in range(options.rounds):
            for name, command in cases.items():
                program, server = measure(command, options.settle, options.measure)
                results[name].append((program, server))
                print(f"round {round_number + 1} {name:32s} program {program:5.2f} %  "
                      f"X {server:5.2f} %  total {program + server:5.2f} %", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("\nmedians (percent of one core)")
    total = {}
    for name, samples in results.items():
        program = statistics.median(s[0] for s in samples)
        server = statistics.median(s[1] for s in samples)
        total[name] = statistics.median(s[0] + s[1] for s in samples)
        print(f"  {name:32s} program {program:5.2f}  X {server:5.2f}  total {total[name]:5.2f}")

    def ratio(ours, theirs, goal=None):
        if ours in total and theirs in total and total[theirs] > 0:
            text = f"  {ours} / {theirs}: {total[ours] / total[theirs]:.2f}x"
            print(text + (f" (goal <= {goal}x)" if goal else ""))

    print("\nratios")
    ratio("ours pulsing", "onscripter cursor", 1.0)
    ratio("ours pulsing, software forced", "onscripter cursor", 1.0)
    ratio("ours pulsing, POWER_SAVING=1", "onscripter cursor")
    ratio("ours still", "onscripter still", 0.3)
    ratio("ours still", "onscripter cursor")
    ratio("present surface", "present texture")
    ratio("present surface", "present surface-whole")
    ratio("present texture", "present texture-whole")


if __name__ == "__main__":
    main()
