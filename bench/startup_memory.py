#!/usr/bin/env python3
"""Start-up time to first paint and memory of the whole process tree: the companion against the
stock WebKitGTK MiniBrowser showing the same page.

    bench/startup_memory.py [--runs N] [--binary build/starvane-companion]

First paint is the moment the window first shows the page's dark backdrop (polled every 10 ms);
memory is PSS summed over the process and all its descendants (UI, web and network processes),
read from /proc/<pid>/smaps_rollup a few seconds after first paint. Runs on a private Xvfb.
"""
import argparse
import functools
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
TITLE = "Starvane Companion"


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    tree, stack = [], [pid]
    while stack:
        current = stack.pop()
        tree.append(current)
        stack.extend(children.get(current, []))
    return tree


def pss_kib(pid):
    total = 0
    for member in descendants(pid):
        try:
            with open(f"/proc/{member}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def painted(x11_window, env):
    result = subprocess.run([x11_window, "painted", TITLE], env=env, capture_output=True, text=True)
    return result.returncode == 0 and int(result.stdout.strip() or 0) > 2000


def measure(command, env, x11_window, settle):
    home = tempfile.mkdtemp(prefix="sv-bench-")
    run_env = dict(env, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                   XDG_CACHE_HOME=f"{home}/cache")
    started = time.monotonic()
    errors = open(f"{home}/stderr", "w+")
    process = subprocess.Popen(command, env=run_env, stdout=subprocess.DEVNULL, stderr=errors)
    try:
        while not painted(x11_window, run_env):
            if process.poll() is not None:
                errors.seek(0)
                raise RuntimeError(f"{command[0]} exited with {process.returncode}: {errors.read()[-500:]}")
            if time.monotonic() - started > 30:
                raise RuntimeError(f"{command[0]} never painted")
            time.sleep(0.01)
        first_paint = time.monotonic() - started
        time.sleep(settle)
        return first_paint, pss_kib(process.pid)
    finally:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
        errors.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=4.0)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "starvane-companion"))
    parser.add_argument("--x11-window", default=os.path.join(ROOT, "build-test", "x11-window"))
    args = parser.parse_args()

    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    display = ":" + xvfb.stdout.readline().strip()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    env = dict(os.environ, DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=bus.stdout.readline().strip(),
               NO_AT_BRIDGE="1")

    # MiniBrowser cannot reach the companion's built-in scheme: it gets the same files over HTTP.
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=os.path.join(os.path.dirname(os.path.abspath(args.binary)), "dist"))
    handler.log_message = lambda *a: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    page = f"http://127.0.0.1:{server.server_address[1]}/index.html"

    subjects = {
        "companion": [args.binary],
        "MiniBrowser": [MINIBROWSER, "--geometry=400x370", page],
    }
    results = {name: [] for name in subjects}
    try:
        for run in range(args.runs):
            for name, command in subjects.items():
                results[name].append(measure(command, env, args.x11_window, args.settle))
                print(f"run {run + 1} {name}: first paint {results[name][-1][0] * 1000:.0f} ms, "
                      f"PSS {results[name][-1][1] / 1024:.1f} MiB", file=sys.stderr)
    finally:
        server.shutdown()
        bus.terminate()
        xvfb.terminate()

    medians = {name: (statistics.median(p for p, _ in rows), statistics.median(m for _, m in rows))
               for name, rows in results.items()}
    print(f"{'':12} {'first paint (ms)':>17} {'PSS (MiB)':>10}")
    for name, (paint, memory) in medians.items():
        print(f"{name:12} {paint * 1000:17.0f} {memory / 1024:10.1f}")
    ours, theirs = medians["companion"], medians["MiniBrowser"]
    print(f"ratio        {ours[0] / theirs[0]:17.2f} {ours[1] / theirs[1]:10.2f}   (companion / MiniBrowser, {args.runs} runs, medians)")


if __name__ == "__main__":
    main()
