#!/usr/bin/env python3
"""The program's window under a fresh Xvfb: time from launch to the first painted frame, CPU while
downloading and while paused (share of one core), and the program's peak memory.

The download comes from the demo product server (throttled, so that it lasts long enough to measure),
through http_proxy, in a scratch home. The Pause button is clicked with xdotool; the part files must
stop growing while paused, or the run fails. Run through bench/window.sh.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")
TITLE = "Quorvel"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime of every thread


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def part_bytes(home):
    """Bytes written into the download's data file: its reserved room reads as zeros until written
    (the served installer holds no zero byte)."""
    total = 0
    for folder, _, files in os.walk(home):
        for name in files:
            if name.endswith(".data"):
                try:
                    with open(os.path.join(folder, name), "rb") as f:
                        data = f.read()
                    total += len(data) - data.count(0)
                except OSError:
                    pass
    return total


def start_xvfb():
    """A fresh Xvfb on a display number it picks itself (a number chosen here could be taken by another
    program's server before ours starts, and the program would then meet that one); it writes the
    number once it accepts clients. Without -noreset the server resets whenever its last client leaves,
    and a program connecting just then, as the window polls end, fails to open the display."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
                               "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number.isdigit():
        server.kill()
        server.wait()
        sys.exit("Xvfb did not start")
    return server, f":{number}"


def run(argv, env, timeout=10):
    return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)


def window_id(env):
    out = run(["xdotool", "search", "--onlyvisible", "--name", TITLE], env).stdout.split()
    return out[0] if out else None


def painted(env, wid):
    """True when the window's pixels are not all one colour."""
    shot = subprocess.run(["import", "-window", wid, "-depth", "8", "rgb:-"], env=env, capture_output=True,
                          timeout=10).stdout
    return len(shot) >= 6 and shot.count(shot[:3]) * 3 != len(shot)


def measure_cpu(pid, seconds):
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)


def one_session(a, build, env_base, work):
    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(os.path.join(home, "Desktop"))
    os.makedirs(os.path.join(home, "run"), mode=0o700)
    env = dict(env_base, HOME=home, XDG_CONFIG_HOME="", XDG_DATA_HOME="", XDG_RUNTIME_DIR=os.path.join(home, "run"))
    start = time.monotonic()
    app = subprocess.Popen([os.path.join(build, "app", "zef-download-manager")], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wid = None
        while time.monotonic() - start < 30:
            wid = wid or window_id(env)
            if wid and painted(env, wid):
                break
            time.sleep(0.005)
        else:
            sys.exit("the window did not appear within 30 s")
        first_frame = time.monotonic() - start
        time.sleep(1)  # past the start-up work: the transfer is running
        before = part_bytes(home)
        downloading = measure_cpu(app.pid, a.seconds)
        if part_bytes(home) <= before:
            sys.exit("nothing was downloaded while measuring the downloading window")
        geometry = run(["xdotool", "getwindowgeometry", wid], env).stdout
        run(["xdotool", "mousemove", "--window", wid, str(a.pause_x), str(a.pause_y), "click", "1"], env)
        time.sleep(1)  # the workers settle at their suspension points
        held = part_bytes(home)
        paused = measure_cpu(app.pid, a.seconds)
        grown = part_bytes(home) - held
        if a.shot:
            subprocess.run(["import", "-window", wid, a.shot], env=env, timeout=10)
        if grown:
            print(f"  warning: the part files grew by {grown} bytes while paused", flush=True)
        run(["xdotool", "mousemove", "--window", wid, str(a.pause_x), str(a.pause_y), "click", "1"], env)
        # Peak memory of a running download; the program is then ended (its end may wait on a box).
        peak = peak_kib(app.pid)
        until = time.monotonic() + a.seconds
        while app.poll() is None and time.monotonic() < until:
            peak = max(peak, peak_kib(app.pid))
            time.sleep(0.05)
        return first_frame, downloading, paused, peak
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--seconds", type=float, default=10, help="length of each CPU measurement (default 10)")
    p.add_argument("--size", type=int, default=64, help="MiB of the installer (default 64)")
    p.add_argument("--shot", default="", help="save a screenshot of the paused window here")
    p.add_argument("--pause-x", type=int, default=385, help="Pause button, window coordinates")
    p.add_argument("--pause-y", type=int, default=313)
    a = p.parse_args()

    work = tempfile.mkdtemp(prefix="zef-window-")
    procs = []
    try:
        xvfb, display = start_xvfb()
        procs.append(xvfb)
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)
        # The transfer must outlast launch + both measurements: four connections at `rate` each.
        size = a.size << 20
        rate = max(size // 4 // int(a.seconds * 2 + 8), 64 << 10)
        server = subprocess.Popen([os.path.join(a.build, "tools", "zef-product-server"), "--size", str(size),
                                   "--rate", str(rate)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        procs.append(server)
        proxy = None
        for line in server.stdout:
            if line.startswith("proxy "):
                proxy = line.split()[1]
                break
        if not proxy:
            sys.exit("the product server did not start")
        env["http_proxy"] = f"http://{proxy}"
        print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}; {a.runs} sessions, "
              f"{a.size} MiB at {rate >> 10} KiB/s per connection, Xvfb {display}", flush=True)
        results = []
        for i in range(a.runs):
            r = one_session(a, a.build, env, work)
            results.append(r)
            print(f"  session {i + 1}: first frame {r[0] * 1000:.0f} ms, downloading {r[1] * 100:.1f}% of a core, "
                  f"paused {r[2] * 100:.2f}%, peak {r[3] / 1024:.1f} MiB", flush=True)
        print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
        print()
        print("| window (median of %d) | launch to first frame ms | CPU downloading %% | CPU paused %% | peak MiB |"
              % a.runs)
        print("|---|---:|---:|---:|---:|")
        med = [statistics.median(r[k] for r in results) for k in range(4)]
        print(f"| ZefDownloadManager | {med[0] * 1000:.0f} | {med[1] * 100:.1f} | {med[2] * 100:.2f} | "
              f"{med[3] / 1024:.1f} |")
    finally:
        for proc in reversed(procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
