"""The network cases of bench/peers.py: connections that drop or stall, and paths with a delay and a
rate per connection. Each tool run meets a fresh server (bench/fault_server.py) or relay
(bench/path_relay.py), so every tool sees the same connection order and, for one seed, the same
sequence of cut answers."""

import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1024 * 1024


class Helper:
    """A helper process (server or relay) that prints "port N" when it listens and writes its stats
    file when ended with SIGTERM."""

    def __init__(self, argv, work, name):
        self.stats_path = os.path.join(work, f"{name}.stats.json")
        if os.path.exists(self.stats_path):
            os.remove(self.stats_path)
        self.log = open(os.path.join(work, f"{name}.log"), "a")
        self.proc = subprocess.Popen([sys.executable] + argv + ["--stats", self.stats_path],
                                     stdout=subprocess.PIPE, stderr=self.log, text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline() if ready else ""
        if not line.startswith("port "):
            self.proc.kill()
            self.proc.wait()
            sys.exit(f"{argv[0]} did not start (see {self.log.name})")
        self.port = int(line.split()[1])

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        try:
            with open(self.stats_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}


def parse_rate(text):
    text = text.strip().lower()
    if text in ("0", "none", "unlimited"):
        return None
    units = {"k": 1024, "m": MIB, "g": 1024 * MIB}
    return float(text[:-1]) * units[text[-1]] if text[-1:] in units else float(text)


def rate_label(rate):
    return "unthrottled" if rate is None else f"{rate / MIB:g} MiB/s"


def rates_text(rates):
    return ", ".join(rate_label(parse_rate(r)) for r in rates.split(","))


def cases(a):
    """key -> (title, MiB, kind, fault mode or None, rates)."""
    even = ",".join([a.path_even_rate] * 4)
    share = "a third" if a.cut_every == 3 else f"1 in {a.cut_every}"
    return {
        "flaky": (f"flaky {a.flaky} MiB: {share} of answers (1 MiB or more) closed once within their first 3 MiB; "
                  f"connections {rates_text(a.flaky_rates)} (the rest)", a.flaky, "fault", "flaky", a.flaky_rates),
        "stalled": (f"stalled {a.flaky} MiB: {share} of answers (1 MiB or more) left open and silent once within "
                    f"their first 3 MiB; connections {rates_text(a.flaky_rates)} (the rest)", a.flaky, "fault",
                    "stalled", a.flaky_rates),
        "path": (f"path {a.path} MiB: {a.delay_ms:g} ms one way; connections {rates_text(a.path_rates)} by the "
                 f"order they open",
                 a.path, "relay", None, a.path_rates),
        "patheven": (f"patheven {a.path} MiB: {a.delay_ms:g} ms one way; every connection "
                     f"{rates_text(a.path_even_rate)}", a.path, "relay", None, even),
    }


def capacity_bound(size_mib, rates):
    """What four connections at the path's rates could do at best: the file over the sum of the
    relay's four rate slots."""
    values = [parse_rate(r) for r in rates.split(",")]
    four = [values[min(i, len(values) - 1)] for i in range(4)]
    return size_mib * MIB / sum(four)


def most_at_once(connections):
    """The most relayed connections open at one time."""
    events = sorted([(c["opened"], 1) for c in connections] +
                    [(c["closed"] if c["closed"] is not None else float("inf"), -1) for c in connections])
    most = now = 0
    for _, step in events:
        now += step
        most = max(most, now)
    return most


def status_text(code, same):
    from peers import TIMED_OUT
    if code == TIMED_OUT:
        return "timed out"
    if code != 0:
        return f"failed ({code})"
    return "ok" if same else "differs"


def one_network_run(tool, key, case, seed, a, work, root, nginx_port, keep):
    from peers import HOST, fresh_folder, run_measured
    title, size, kind, mode, rates = case
    served = os.path.join(root, f"{key}.bin")
    if kind == "fault":
        helper = Helper([os.path.join(HERE, "fault_server.py"), "--file", served, "--mode", mode, "--seed",
                         str(seed), "--rates", rates, "--cut-every", str(a.cut_every),
                         "--lifetime", str(a.timeout + 120)], work, "fault_server")
        url = f"http://{HOST}/net/{key}.bin"
    else:
        helper = Helper([os.path.join(HERE, "path_relay.py"), "--upstream", f"127.0.0.1:{nginx_port}",
                         "--rates", rates, "--delay-ms", str(a.delay_ms), "--lifetime", str(a.timeout + 120)],
                        work, "path_relay")
        url = f"http://{HOST}/full/{key}.bin"
    env = dict(os.environ, http_proxy=f"http://127.0.0.1:{helper.port}/")
    for name in ("HTTP_PROXY", "no_proxy", "NO_PROXY"):
        env.pop(name, None)
    folder = os.path.join(work, "run")
    fresh_folder(folder)
    try:
        wall, cpu, rss, code, err, bytes_in = run_measured(tool.make_argv(url, folder), env, folder, a.timeout)
    finally:
        stats = helper.stop()
    out = tool.output_name(folder, os.path.basename(url))
    same = code == 0 and subprocess.run(["cmp", "-s", out, served]).returncode == 0
    log = os.path.join(folder, "tmp", "zefdownloader.log")
    if keep and os.path.exists(log):
        short = tool.name.split()[0].replace(",", "")
        shutil.copy(log, os.path.join(keep, f"{key}-seed{seed}-{short}.log"))
    shutil.rmtree(folder, ignore_errors=True)
    if kind == "fault":
        served_bytes, cuts, conns = stats.get("body_bytes"), stats.get("cuts"), stats.get("connections")
    else:
        served_bytes = sum(c["down"] for c in stats.get("connections", []))
        cuts = None
        conns = f"{len(stats.get('connections', []))} ({most_at_once(stats.get('connections', []))} at once)"
    return {"tool": tool.name, "seed": seed, "status": status_text(code, same), "wall": wall, "cpu": cpu,
            "rss": rss, "bytes_in": bytes_in, "served": served_bytes, "size": size * MIB, "cuts": cuts,
            "connections": conns, "stderr": err.strip()[-300:],
            "relay": stats.get("connections") if kind == "relay" else None}


def run_network_cases(chosen, a, all_tools, peers, work, root, nginx_port):
    """Runs the chosen network cases; prints each run, then the tables."""
    specs = cases(a)
    keep = os.path.abspath(a.keep_logs) if a.keep_logs else None
    if keep:
        os.makedirs(keep, exist_ok=True)
    names = ["zef"] + [x for x in peers if x in ("aria2c", "aria2c-k1m", "axel", "base")]
    results = {}
    for key in chosen:
        runs = results.setdefault(key, [])
        for r in range(a.seeds):
            seed = r + 1
            order = names[r % len(names):] + names[:r % len(names)]
            for name in order:
                got = one_network_run(all_tools[name], key, specs[key], seed, a, work, root, nginx_port, keep)
                got["name"] = name
                runs.append(got)
                served = f"{got['served'] / got['size']:.2f}x served" if got["served"] is not None else ""
                cuts = f", {got['cuts']} cut" if got["cuts"] is not None else ""
                print(f"  {key} seed {seed}: {got['tool']}: {got['status']} in {got['wall']:.3f} s, "
                      f"{got['cpu']:.2f} s CPU, {got['rss'] // 1024} MiB, {served}, {got['connections']} "
                      f"connections{cuts}", flush=True)
                if got["relay"] and name == "zef":
                    # What each connection carried, at its rate, and when it was open (from the first).
                    t0 = got["relay"][0]["opened"]
                    print("    " + "; ".join(
                        f"{rate_label(c['rate'])}: {c['down'] / MIB:.1f} MiB, {c['opened'] - t0:.2f}-"
                        f"{(c['closed'] or 0) - t0:.2f} s, {c.get('idle', 0):.2f} s idle" for c in got["relay"]),
                          flush=True)
                if got["status"] != "ok" and got["stderr"]:
                    print(f"    {got['stderr'][-200:]}", flush=True)
    return results


def fmt(values, form="{:.3f}"):
    return form.format(statistics.median(values)) if values else "-"


def ratio_text(ratios, runs):
    """The median ratio, saying over how many seeds when not over all (the others had a failed side)."""
    if not ratios or len(ratios) == runs:
        return fmt(ratios, "{:.2f}")
    return f"{statistics.median(ratios):.2f} ({len(ratios)} of {runs})"


def print_network_tables(chosen, a, results):
    specs = cases(a)
    print()
    print("| case | tool | finished (median end of the others) | wall s | CPU s | peak MiB | ours/peer wall |"
          " served / file | bytes in s |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for key in chosen:
        runs = results[key]
        names = []
        for r in runs:
            if r["name"] not in names:
                names.append(r["name"])
        names = [n for n in names if n != "zef"] + ["zef"]
        ours = {r["seed"]: r for r in runs if r["name"] == "zef"}
        for name in names:
            mine = [r for r in runs if r["name"] == name]
            ok = [r for r in mine if r["status"] == "ok"]
            ratios = []
            if name != "zef":
                for r in ok:
                    z = ours.get(r["seed"])
                    if z and z["status"] == "ok":
                        ratios.append(z["wall"] / r["wall"])
            served = [r["served"] / r["size"] for r in mine if r["served"] is not None]
            ins = [r["bytes_in"] for r in ok if r["bytes_in"] is not None]
            finished = f"{len(ok)}/{len(mine)}"
            failed = [r["wall"] for r in mine if r["status"] != "ok"]
            if failed:
                finished += f" (not at {fmt(failed, '{:.1f}')} s)"
            print(f"| {specs[key][0]} | {mine[0]['tool']} | {finished} | {fmt([r['wall'] for r in ok])} | "
                  f"{fmt([r['cpu'] for r in ok])} | {fmt([r['rss'] / 1024 for r in ok], '{:.1f}')} | "
                  f"{ratio_text(ratios, len(mine))} | {fmt(served, '{:.2f}')} | {fmt(ins)} |")
    print()
    print("Each run (seed: the faults' seed in flaky and stalled, the round elsewhere):")
    print()
    print("| case | seed | tool | result | wall s | served / file | answers cut | connections |")
    print("|---|---:|---|---|---:|---:|---:|---:|")
    for key in chosen:
        for r in sorted(results[key], key=lambda r: (r["seed"], r["name"] != "zef", r["name"])):
            served = f"{r['served'] / r['size']:.2f}" if r["served"] is not None else ""
            cuts = "" if r["cuts"] is None else r["cuts"]
            print(f"| {key} | {r['seed']} | {r['tool']} | {r['status']} | {r['wall']:.3f} | {served} | {cuts} | "
                  f"{r['connections']} |")
    for key in chosen:
        if specs[key][2] != "relay":
            continue
        bound = capacity_bound(specs[key][1], specs[key][4])
        parts = []
        for name in dict.fromkeys(r["name"] for r in results[key]):
            walls = [r["wall"] for r in results[key] if r["name"] == name and r["status"] == "ok"]
            label = next(r["tool"] for r in results[key] if r["name"] == name)
            parts.append(f"{label} {statistics.median(walls) / bound:.2f}x" if walls else f"{label} -")
        print(f"\ncapacity bound of {key}: {bound:.3f} s (the file over the sum of four connections' rates, "
              f"before any round trip); median wall against it: {', '.join(parts)}")
