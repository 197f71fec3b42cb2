#!/usr/bin/env python3
"""A server farm: two nginx machines hold the same file behind a round-robin front, each tagging it its
own way (ETag and Last-Modified differ, as they do when servers tag by inode or deploy time, or behind
CDN edges). Every request to the front, a kept-alive connection's included, goes to the next machine.

Our engine (zef-fetch, 4 segments) runs until it delivers, as the program's session would run it
again, within --deadline seconds: without keys (no whole-file check: the download must not mix the
machines' copies) and with the maker's key (the signature checks the whole file, so every machine's
part may be used). curl, aria2c and axel run once each for comparison. For every run: the wall time,
the engine runs it took, and the bytes both machines sent over the file's size (their access logs'
body bytes, the signature file left out). Every output is compared with the served file.

Both machines and the front are one loopback nginx; --rate holds each answer of a machine to a rate
(nginx's limit_rate; "0": none), so that what a closed answer costs is what a real path carries before
its close, not what loopback's socket buffers take at once. Everything stays on 127.0.0.1.

Run through bench/farm.sh, which installs nginx, minisign and the peers and builds zef-fetch.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peers import (HOST, MIB, TIMED_OUT, free_port, fresh_folder, proxy_env, run_measured, stop_nginx,  # noqa: E402
                   tools, write_random_file)

NAME = "farm.bin"


class Farm:
    """Machines A and B and the front, in one nginx. `proxy_env` makes a tool fetch the product host
    through the front. Each machine logs "<body bytes sent> <uri>" to its own access log."""

    def __init__(self, work, root_a, root_b, rate):
        self.work = work
        self.ports = {"a": free_port(), "b": free_port()}
        self.front = free_port()
        self.logs = {m: os.path.join(work, f"access-{m}.log") for m in self.ports}
        ngx = os.path.join(work, "ngx")
        os.makedirs(ngx, exist_ok=True)
        limit = f"limit_rate {rate};" if rate not in ("", "0") else ""
        machines = "".join(
            f"""  server {{ listen 127.0.0.1:{port}; server_name {HOST}; {limit}
    access_log {self.logs[m]} sent; location / {{ root {root}; }} }}
""" for (m, port), root in zip(self.ports.items(), (root_a, root_b)))
        self.pid_file = os.path.join(work, "nginx.pid")
        conf = os.path.join(work, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""daemon on; master_process off; worker_processes 1;
pid {self.pid_file}; error_log {work}/error.log;
events {{ worker_connections 512; }}
http {{
  access_log off;
  client_body_temp_path {ngx}/body; proxy_temp_path {ngx}/proxy;
  fastcgi_temp_path {ngx}/fastcgi; uwsgi_temp_path {ngx}/uwsgi; scgi_temp_path {ngx}/scgi;
  default_type application/octet-stream; sendfile on; tcp_nopush on;
  log_format sent '$body_bytes_sent $uri';
{machines}  upstream farm {{ server 127.0.0.1:{self.ports["a"]}; server 127.0.0.1:{self.ports["b"]}; }}
  server {{
    listen 127.0.0.1:{self.front}; server_name {HOST};
    # Passed through as it comes, as a load balancer does: a closed client closes the machine's answer.
    location / {{ proxy_pass http://farm; proxy_buffering off; proxy_set_header Host $host; }}
  }}
}}
""")
        subprocess.run(["nginx", "-p", work, "-c", conf, "-e", os.path.join(work, "error.log")], check=True)

    def proxy_env(self):
        env = proxy_env(self.front)
        env.pop("ZEF_FETCH_SIGNING_KEYS", None)
        return env

    def sent(self):
        """Body bytes the machines sent for the file so far, and how many answers."""
        total = answers = 0
        for log in self.logs.values():
            if not os.path.exists(log):
                continue
            with open(log) as f:
                for line in f:
                    parts = line.split()
                    if len(parts) == 2 and parts[1] == "/" + NAME:
                        total += int(parts[0])
                        answers += 1
        return total, answers

    def stop(self):
        stop_nginx(self.pid_file)


def deliver(argv, env, folder, out, served, deadline):
    """Runs `argv` again (keeping its folders, as a session continues) until it delivers or the deadline
    passes: (seconds, runs, delivered and identical, the last run's peak KiB)."""
    start = time.monotonic()
    runs = rss = 0
    while True:
        left = deadline - (time.monotonic() - start)
        if left <= 0:
            return time.monotonic() - start, runs, False, rss
        _, _, rss, code, _, _ = run_measured(argv, env, folder, timeout=left)
        runs += 1
        if code == 0:
            same = subprocess.run(["cmp", "-s", out, served]).returncode == 0
            return time.monotonic() - start, runs, same, rss
        if code == TIMED_OUT:
            return time.monotonic() - start, runs, False, rss


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--fetch", default="build/bench/zef-fetch")
    p.add_argument("--size", type=int, default=48, help="MiB of the installer (default 48)")
    p.add_argument("--rate", default="16m", help="each machine's answers held to this rate (limit_rate; "
                                                 "default 16m; 0: none)")
    p.add_argument("--runs", type=int, default=3, help="deliveries of each variant of ours (default 3)")
    p.add_argument("--deadline", type=float, default=120, help="seconds a delivery may take (default 120)")
    p.add_argument("--peers", default="curl,aria2c,axel", help="among curl, wget, aria2c, axel; once each")
    p.add_argument("--work", default=None, help="folder for the files (default: a new one under /tmp)")
    a = p.parse_args()

    fetch = os.path.abspath(a.fetch)
    if not os.access(fetch, os.X_OK):
        sys.exit(f"build {a.fetch} first")
    work = tempfile.mkdtemp(prefix="zef-farm-", dir=a.work)
    farm = None
    try:
        root_a, root_b = os.path.join(work, "a"), os.path.join(work, "b")
        os.makedirs(root_a)
        os.makedirs(root_b)
        served = os.path.join(root_a, NAME)
        write_random_file(served, a.size * MIB)
        # A copy of its own on machine B, stamped an hour later: another ETag, another Last-Modified.
        shutil.copyfile(served, os.path.join(root_b, NAME))
        stamp = os.stat(served).st_mtime
        os.utime(os.path.join(root_b, NAME), (stamp + 3600, stamp + 3600))
        keys = os.path.join(work, "maker")
        subprocess.run(["minisign", "-G", "-W", "-p", keys + ".pub", "-s", keys + ".key"], check=True,
                       stdout=subprocess.DEVNULL)
        with open(keys + ".pub") as f:
            public = f.read().splitlines()[1]
        subprocess.run(["minisign", "-S", "-s", keys + ".key", "-m", served], check=True, stdout=subprocess.DEVNULL)
        shutil.copyfile(served + ".minisig", os.path.join(root_b, NAME + ".minisig"))

        farm = Farm(work, root_a, root_b, a.rate)
        env = farm.proxy_env()
        # The times of accepted signatures go to a registry file of the scratch folder, not the user's.
        env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        url = f"http://{HOST}/{NAME}"
        size = a.size * MIB
        rate = "unthrottled" if a.rate in ("", "0") else f"{a.rate} per answer"
        print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}; {a.size} MiB on two "
              f"machines behind a round-robin front, {rate}; deadline {a.deadline:.0f} s; files under {work}",
              flush=True)

        all_tools = tools(fetch)
        variants = [("zef-fetch, no whole-file check", env)] * a.runs + \
                   [("zef-fetch, the maker's signature", dict(env, ZEF_FETCH_SIGNING_KEYS=public))] * a.runs
        variants += [(all_tools[x].name, env) for x in a.peers.split(",") if x in all_tools]
        folder = os.path.join(work, "run")
        rows = []
        for name, run_env in variants:
            tool = all_tools["zef"] if name.startswith("zef-fetch") else next(
                t for t in all_tools.values() if t.name == name)
            fresh_folder(folder)
            before, answers_before = farm.sent()
            argv = tool.make_argv(url, folder)
            seconds, runs, ok, rss = deliver(argv, run_env, folder, tool.output_name(folder, NAME), served,
                                             a.deadline if name.startswith("zef-fetch") else a.deadline / 4)
            after, answers_after = farm.sent()
            ratio = (after - before) / size
            rows.append((name, seconds, runs, ok, ratio, answers_after - answers_before, rss))
            print(f"  {name}: {'delivered, identical' if ok else 'NOT delivered'} in {seconds:.2f} s, "
                  f"{runs} run(s), {ratio:.2f}x the file served in {answers_after - answers_before} answers, "
                  f"{rss // 1024} MiB", flush=True)

        print("\n| tool | delivered | seconds (median) | engine runs | served / file (median, max) |")
        print("|---|---|---:|---:|---:|")
        for name in dict.fromkeys(r[0] for r in rows):
            mine = [r for r in rows if r[0] == name]
            done = sum(1 for r in mine if r[3])
            print(f"| {name} | {done} of {len(mine)} | {statistics.median(r[1] for r in mine):.2f} | "
                  f"{'-'.join(str(x) for x in sorted({r[2] for r in mine}))} | "
                  f"{statistics.median(r[4] for r in mine):.2f}, {max(r[4] for r in mine):.2f} |")
    finally:
        if farm:
            farm.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
