#!/usr/bin/env python3
"""A long headless run of the demo story: auto mode reads every page, the title and the choice
are passed by the script, the backlog fills and every scene is saved with it. Prints the
resident memory of a short run and of the whole run, the frames per second reached and the
size of the last save (a save that grows with the rounds carries something that piles up).

    bench/soak/soak.py [--kadrell BUILD/src/kadrell] [--frames 100000] [--early 1000]

Two figures for memory:
- peak resident set size (the kernel's maxrss) of a run cut at the first 1,000 frames against
  the whole run: a run that leaks grows with its length;
- resident memory sampled ten times a second during the whole run, its first tenth against its
  last tenth: a single peak also counts a passing spike, the samples show the trend.
Not part of scripts/test: it takes minutes.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEMO = ROOT / "games" / "demo" / "src"


def soak_game(target: pathlib.Path) -> None:
    """The demo with its two waits for the player replaced: the title starts the story, the
    choice takes the two ways in turn; auto mode turns the pages and each scene is saved."""
    shutil.copytree(DEMO, target, ignore=shutil.ignore_patterns("save"))
    script = (target / "main.iet").read_text(encoding="utf-8")

    def replace(old: str, new: str) -> None:
        nonlocal script
        if old not in script:
            sys.exit(f"the demo changed: cannot find {old!r} in main.iet")
        script = script.replace(old, new)

    replace("*title\n", "[exec command=automode mode=1]\n*title\n")
    replace("[setonclick id=ui.button label=start]\n[flip]\n[stop]",
            "[flip]\n[wait time=500]\n[jump label=start]")
    for scene in ("hill", "evening"):
        replace(f"[var name=f.scene data={scene}]\n",
                f"[var name=f.scene data={scene}]\n[save file=soak.dat]\n")
    replace("[link label=forest]▶ 森の小道を帰る[/link]\n[stop]",
            "[link label=forest]▶ 森の小道を帰る[/link]\n[wait time=500]\n"
            "[if estimate=$f.way<1][var name=f.way data=1][jump label=sea][/if]\n"
            "[var name=f.way data=0]\n[jump label=forest]")
    (target / "main.iet").write_text(script, encoding="utf-8")


def resident_kib(pid: int) -> int:
    """The process's resident set size now, 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run(kadrell: str, game: pathlib.Path, saves: pathlib.Path, frames: int, dump: pathlib.Path):
    start = time.monotonic()
    process = subprocess.Popen([kadrell, "--headless", "--frames", str(frames), "--save-dir", str(saves),
                                "--dump-vars", str(dump), "--log", str(saves / "log.txt"), str(game)],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = []
    reader = threading.Thread(target=lambda: output.append(process.stdout.read()))
    reader.start()
    samples = []
    # Looks for the end without reaping the process, so wait4 below still gets its usage.
    while os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
        if kib := resident_kib(process.pid):
            samples.append(kib)
        time.sleep(0.1)
    reader.join()
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"kadrell failed after {frames} frames:\n{output[0].decode(errors='replace')}")
    return usage.ru_maxrss, seconds, output[0], samples


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kadrell", default=str(ROOT / "build" / "src" / "kadrell"))
    parser.add_argument("--frames", type=int, default=100_000)
    parser.add_argument("--early", type=int, default=1_000)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="kadrell-soak-") as folder:
        folder = pathlib.Path(folder)
        game = folder / "game"
        soak_game(game)
        results = {}
        for frames in (args.early, args.frames):
            saves = folder / f"saves-{frames}"
            saves.mkdir()
            rss, seconds, output, samples = run(args.kadrell, game, saves, frames, saves / "vars.json")
            vars_text = (saves / "vars.json").read_text(encoding="utf-8")
            results[frames] = (rss, seconds)
            save = saves / "soak.dat"
            print(f"{frames:>7} frames: resident {rss / 1024:.1f} MiB, {seconds:.1f} s, "
                  f"{frames / seconds:.0f} frames/s, "
                  f"save: {f'{save.stat().st_size} bytes' if save.exists() else 'none'}")
            for name in ("f.rounds", "s.status.automode"):
                key = f'"{name}": '
                at = vars_text.find(key)
                if at >= 0:
                    print(f"          {name} = {vars_text[at + len(key):].split(',')[0].strip()}")
            if output:
                print(output.decode(errors="replace")[-2000:])
        early, late = results[args.early][0], results[args.frames][0]
        print(f"peak resident, whole run / first {args.early} frames: {late / early:.3f}")
        tenth = max(1, len(samples) // 10)
        first, last = max(samples[:tenth]), max(samples[-tenth:])
        print(f"resident sampled in the whole run ({len(samples)} samples): first tenth up to "
              f"{first / 1024:.1f} MiB, last tenth up to {last / 1024:.1f} MiB, ratio {last / first:.3f}")


if __name__ == "__main__":
    main()
