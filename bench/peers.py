#!/usr/bin/env python3
"""Our engine (zef-fetch, 4 segments) against curl, wget, aria2c and axel, through one loopback nginx.

For every case each peer runs paired with our engine, back to back, the order alternating from pair to
pair, so load that drifts on a shared machine falls on both sides alike. Wall time is measured around
the process; CPU time (user + system) and peak memory (maximum resident set) come from the process's
own resource usage (wait4). Every output file is compared with the served file after its run.

The throttled cases hold each connection to one rate over all the requests it carries, through a TCP
front before nginx's HTTP server, so a tool gains nothing by making more requests on it; the
skewed case, made by each request's Range, is throttled per request by nginx's limit_rate.

The network cases run our engine, aria2c and axel in turn, once per seed, each tool against a fresh
server (or relay) so that every tool meets the same connection order and the same seeded faults:
flaky and stalled serve the file from bench/fault_server.py, which cuts a seeded share of its answers
once (the connection closed, or left open and silent); path and patheven go through
bench/path_relay.py, a relay before nginx with a one-way delay and a rate of its own for each
connection. Every run is bounded (--timeout): a tool that hangs is reported, not waited on.

Run through bench/peers.sh, which installs the peers and builds zef-fetch.
"""

import argparse
import base64
import hashlib
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import peers_network

HOST = "download.quorvel.example"
MIB = 1024 * 1024


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_random_file(path, size):
    block = 4 * MIB
    with open(path, "wb") as out:
        left = size
        while left > 0:
            n = min(block, left)
            out.write(os.urandom(n))
            left -= n


def repr_digest(path):
    """The Repr-Digest header value of a file: its SHA-256 as a structured-field byte sequence."""
    sha = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(4 * MIB), b""):
            sha.update(block)
    return "sha-256=:" + base64.b64encode(sha.digest()).decode() + ":"


STREAM_MODULE = "/usr/lib/nginx/modules/ngx_stream_module.so"


class Nginx:
    """nginx on 127.0.0.1 serving `root`: /full/ without a limit; /skew/ (when `fast` and `slow` are
    given) with nginx's limit_rate per request, `fast` for the request that starts at byte 0 and `slow`
    for every other; /full-digest/NAME as /full/NAME with a Repr-Digest header for each file of
    `digests` (file name -> header value).

    `port` reaches that server directly. With `limit`, `throttled_port` reaches the same server through
    a TCP front (the stream module's proxy_download_rate) that holds each client connection to `limit`
    over every request it carries, as a slow path between client and server does: a client gains
    nothing by making more requests on a kept-alive connection, where limit_rate would start each
    request's count afresh with a second's worth at once."""

    def __init__(self, work, root, limit=None, fast=None, slow=None, digests=None):
        self.work = work
        self.port = free_port()
        self.throttled_port = free_port() if limit else None
        ngx = os.path.join(work, "ngx")
        os.makedirs(ngx, exist_ok=True)
        conf = os.path.join(work, "nginx.conf")
        skew_map = skew_location = ""
        if fast and slow:
            skew_map = f'  map $http_range $skew_rate {{ "~^bytes=0-" {fast}; default {slow}; }}\n'
            skew_location = f"    location /skew/ {{ alias {root}/; limit_rate $skew_rate; }}\n"
        digest_locations = "".join(
            f'    location = /full-digest/{name} {{ alias {root}/{name}; add_header Repr-Digest "{value}"; }}\n'
            for name, value in (digests or {}).items())
        load = front = backend = ""
        if limit:
            if not os.path.exists(STREAM_MODULE):
                sys.exit(f"{STREAM_MODULE} is missing: install libnginx-mod-stream (bash scripts/deps.sh --bench)")
            # After each read the front waits (bytes read * 1000 / rate) whole milliseconds; beyond that it
            # only keeps a connection within a second's worth of the rate, counted in whole seconds. With
            # its 16 KiB buffer that wait rounds to 0 ms above 16 MB/s, and a read cut short by what the
            # socket holds rounds away up to a millisecond: the bytes then came in bursts of a second's
            # worth, or a tenth faster than the rate. So each read is a whole number of milliseconds at
            # the rate (up to 20, the longer the less the timer's lateness counts), at most 200 KiB, from
            # a Unix socket that holds 256 KiB.
            rate = int(rate_bytes(limit))
            wait_ms = max(1, min(20, 200 * 1024 * 1000 // rate))
            sock = os.path.join(work, "front.sock")
            if len(sock) > 100:
                sys.exit(f"{work}: too long a folder for a Unix socket; choose a shorter --work")
            load = f"load_module {STREAM_MODULE};\n"
            front = f"""stream {{
  server {{ listen 127.0.0.1:{self.throttled_port}; proxy_pass unix:{sock};
           proxy_download_rate {rate}; proxy_buffer_size {-(-rate * wait_ms // 1000)}; }}
}}
"""
            backend = f"    listen unix:{sock} sndbuf=4m;\n"
        self.pid_file = os.path.join(work, "nginx.pid")
        with open(conf, "w") as f:
            f.write(f"""{load}daemon on; master_process off; worker_processes 1;
pid {self.pid_file}; error_log {work}/error.log;
events {{ worker_connections 256; }}
{front}http {{
  access_log off;
  client_body_temp_path {ngx}/body; proxy_temp_path {ngx}/proxy;
  fastcgi_temp_path {ngx}/fastcgi; uwsgi_temp_path {ngx}/uwsgi; scgi_temp_path {ngx}/scgi;
  default_type application/octet-stream; sendfile on; tcp_nopush on;
{skew_map}  server {{
    listen 127.0.0.1:{self.port}; server_name {HOST};
{backend}    location /full/ {{ alias {root}/; }}
{skew_location}{digest_locations}  }}
}}
""")
        subprocess.run(["nginx", "-p", work, "-c", conf, "-e", os.path.join(work, "error.log")], check=True)

    def proxy_env(self, throttled):
        """The environment that makes a tool fetch the product host through this nginx, directly or
        through the per-connection front."""
        return proxy_env(self.throttled_port if throttled else self.port)

    def stop(self):
        stop_nginx(self.pid_file)


def proxy_env(port):
    """The environment that makes a tool fetch the product host through a proxy on 127.0.0.1:port."""
    env = dict(os.environ, http_proxy=f"http://127.0.0.1:{port}/")
    for name in ("HTTP_PROXY", "no_proxy", "NO_PROXY"):
        env.pop(name, None)
    return env


def stop_nginx(pid_file):
    try:
        with open(pid_file) as f:
            os.kill(int(f.read().strip()), 15)
    except (OSError, ValueError):
        pass


TIMED_OUT = -1000  # the exit status run_measured gives a run ended at its time bound


def run_measured(argv, env, cwd, timeout=None):
    """(wall seconds, CPU seconds, peak resident KiB, exit status, stderr, bytes-in seconds) of one run
    of `argv`; a run still going after `timeout` seconds has its process group ended, and its exit
    status is TIMED_OUT (CPU and memory then unknown, 0).

    The usage comes from GNU time, a small C program: a child forked from this Python process would
    report Python's own resident size as its peak (Linux carries the peak across exec)."""
    usage_file = os.path.join(cwd, ".usage")
    start = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%U %S %M", "-o", usage_file] + argv, env=env,
                            cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout)
        code = proc.returncode
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        code = TIMED_OUT
    wall = time.monotonic() - start
    user = system = rss = 0
    if code != TIMED_OUT:
        with open(usage_file) as f:
            user, system, rss = f.read().split()[-3:]
    if os.path.exists(usage_file):
        os.remove(usage_file)
    # zef-fetch says when every byte was in, before its join: "percent 100 at <s> s".
    bytes_in = None
    for line in out.decode(errors="replace").splitlines():
        if line.startswith("percent 100 at "):
            bytes_in = float(line.split()[3])
    return (wall, float(user) + float(system), int(rss), code, err.decode(errors="replace"), bytes_in)


class Tool:
    def __init__(self, name, make_argv, output_name):
        self.name = name
        self.make_argv = make_argv  # (url, folder) -> argv
        self.output_name = output_name  # file name -> path inside the folder


def zef_tool(name, fetch):
    return Tool(name,
                lambda url, d: [fetch, url, os.path.join(d, "tmp"), os.path.join(d, "dest"),
                                os.path.basename(url), "4"],
                lambda d, name: os.path.join(d, "dest", name))


def tools(fetch, base=None):
    found = {
        "zef": zef_tool("zef-fetch (4 segments)", fetch),
        "curl": Tool("curl", lambda url, d: ["curl", "-s", "-o", os.path.join(d, "out"), url],
                     lambda d, name: os.path.join(d, "out")),
        "wget": Tool("wget", lambda url, d: ["wget", "-q", "-O", os.path.join(d, "out"), url],
                     lambda d, name: os.path.join(d, "out")),
        "aria2c": Tool("aria2c -x4 -s4",
                       lambda url, d: ["aria2c", "-x4", "-s4", "-q", "--allow-overwrite=true",
                                       "--auto-file-renaming=false", "-d", d, "-o", "out", url],
                       lambda d, name: os.path.join(d, "out")),
        # aria2c splits no piece below 20 MiB by default: two connections for 48 MiB, three for 64.
        "aria2c-k1m": Tool("aria2c -x4 -s4 -k1M",
                           lambda url, d: ["aria2c", "-x4", "-s4", "-k1M", "-q", "--allow-overwrite=true",
                                           "--auto-file-renaming=false", "-d", d, "-o", "out", url],
                           lambda d, name: os.path.join(d, "out")),
        "axel": Tool("axel -n 4", lambda url, d: ["axel", "-n", "4", "-q", "-o", os.path.join(d, "out"), url],
                     lambda d, name: os.path.join(d, "out")),
    }
    if base:
        found["base"] = zef_tool("zef-fetch of --base", base)
    # The same engine on the same file without the digest: the cost of checking it.
    plain = zef_tool("zef-fetch, no digest", fetch)
    found["nodigest"] = Tool(plain.name, lambda url, d: plain.make_argv(url.replace("-digest/", "/"), d),
                             plain.output_name)
    return found


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(os.path.join(path, "tmp"))
    os.makedirs(os.path.join(path, "dest"))


def one_run(tool, url, folder, served, env):
    fresh_folder(folder)
    wall, cpu, rss, code, err, bytes_in = run_measured(tool.make_argv(url, folder), env, folder)
    out = tool.output_name(folder, os.path.basename(url))
    if code != 0:
        sys.exit(f"{tool.name} failed ({code}) on {url}: {err.strip()[-400:]}")
    if subprocess.run(["cmp", "-s", out, served]).returncode != 0:
        sys.exit(f"{tool.name}: {out} differs from the served file")
    shutil.rmtree(folder, ignore_errors=True)
    return wall, cpu, rss, bytes_in


def rate_text(limit):
    """nginx's "16m" as "16 MiB/s"."""
    units = {"k": "KiB/s", "m": "MiB/s", "g": "GiB/s"}
    unit = limit[-1:].lower()
    return f"{limit[:-1]} {units[unit]}" if unit in units else f"{limit} B/s"


def rate_bytes(limit):
    """nginx's "16m" in bytes per second."""
    units = {"k": 1024, "m": MIB, "g": 1024 * MIB}
    unit = limit[-1:].lower()
    return float(limit[:-1]) * units[unit] if unit in units else float(limit)


def fmt_ratio(values):
    # A peer's CPU time below GNU time's 10 ms resolution reads 0: no ratio from that pair.
    finite = [v for v in values if v == v]
    return f"{statistics.median(finite):.2f}" if finite else "-"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--fetch", default="build/bench/zef-fetch")
    p.add_argument("--runs", type=int, default=5, help="pairs per peer and case (default 5)")
    p.add_argument("--big", type=int, default=512, help="MiB of the unthrottled case (default 512)")
    p.add_argument("--limited", type=int, default=256, help="MiB of the throttled cases (default 256)")
    p.add_argument("--limit", default="16m",
                   help="rate of each connection in the throttled cases, over all the requests it carries "
                        "(nginx's proxy_download_rate in a TCP front; default 16m)")
    p.add_argument("--skewed", type=int, default=64, help="MiB of the one-fast-three-slow case (default 64)")
    p.add_argument("--fast", default="12m", help="rate of the request from byte 0 (nginx's limit_rate; default 12m)")
    p.add_argument("--slow", default="3m", help="rate of every other request (default 3m)")
    p.add_argument("--small", type=int, default=1, help="MiB of the start-up case (default 1)")
    p.add_argument("--cases", default="big,limited,skewed,small,digest,bigdigest",
                   help="among big, limited, skewed, small, and digest and bigdigest (ours with the "
                        "server's SHA-256 announced against ours without, throttled and unthrottled); "
                        "and the network cases flaky, stalled, path and patheven (run --seeds times)")
    p.add_argument("--seeds", type=int, default=3,
                   help="network cases: seeds (flaky, stalled) or rounds (path, patheven), each tool once "
                        "per seed (default 3)")
    p.add_argument("--timeout", type=float, default=150,
                   help="network cases: seconds a tool may run before it is ended and reported (default 150)")
    p.add_argument("--flaky", type=int, default=48, help="MiB of the flaky and stalled cases (default 48)")
    p.add_argument("--flaky-rates", default="0,12m,2m",
                   help="flaky, stalled: each connection's rate by the order they open, 0 for none, the last "
                        "for every later one (default 0,12m,2m)")
    p.add_argument("--cut-every", type=int, default=3,
                   help="flaky, stalled: every N-th answer of at least 1 MiB is cut once, from a seeded phase "
                        "(default 3)")
    p.add_argument("--path", type=int, default=64, help="MiB of the path cases (default 64)")
    p.add_argument("--path-rates", default="12m,3m,3m,3m",
                   help="path: each connection's rate by the order they open, a closed connection's rate to the "
                        "next one opened, the last rate beyond them (default 12m,3m,3m,3m)")
    p.add_argument("--path-even-rate", default="5.25m",
                   help="patheven: every connection's rate (default 5.25m, the same sum as --path-rates)")
    p.add_argument("--delay-ms", type=float, default=5, help="path cases: one-way delay (default 5)")
    p.add_argument("--network-peers", default="aria2c,aria2c-k1m,axel",
                   help="network cases: among aria2c, aria2c-k1m (1 MiB pieces), axel and base "
                        "(default aria2c,aria2c-k1m,axel)")
    p.add_argument("--keep-logs", default=None,
                   help="network cases: folder to keep each zef-fetch run's download log in")
    p.add_argument("--peers", default="curl,wget,aria2c,axel",
                   help="among curl, wget, aria2c, axel, and base when --base is given")
    p.add_argument("--base", default=None,
                   help="another build's zef-fetch, the peer named base: two versions of the engine compared")
    p.add_argument("--work", default=None, help="folder for the files (default: a new one under /tmp)")
    a = p.parse_args()

    fetch = os.path.abspath(a.fetch)
    if not os.access(fetch, os.X_OK):
        sys.exit(f"build {a.fetch} first")
    all_tools = tools(fetch, os.path.abspath(a.base) if a.base else None)
    peers = [x for x in a.peers.split(",") if x]
    network_peers = [x for x in a.network_peers.split(",") if x]
    for x in peers + network_peers:
        if x not in all_tools or x in ("zef", "nodigest"):
            sys.exit(f"unknown peer {x}")
        if shutil.which(all_tools[x].make_argv("u", "d")[0]) is None:
            sys.exit(f"{x} is not installed (bash scripts/deps.sh --bench)")

    work = tempfile.mkdtemp(prefix="zef-peers-", dir=a.work)
    root = os.path.join(work, "root")
    os.makedirs(root)
    # Single-connection peers get a quarter of what four limited connections get, and one connection
    # of the skewed case is always fast or always slow for them: they run the unthrottled cases only.
    # The last field says whether the case goes through the per-connection front. The skewed case is
    # made by each request's Range, so it stays throttled per request.
    cases = {
        "big": (f"unthrottled {a.big} MiB", "full", a.big, peers, False),
        "limited": (f"{rate_text(a.limit)} per connection, {a.limited} MiB", "full", a.limited,
                    [x for x in peers if x in ("aria2c", "axel", "base")], True),
        "skewed": (f"first range {rate_text(a.fast)}, others {rate_text(a.slow)}, {a.skewed} MiB",
                   "skew", a.skewed, [x for x in peers if x in ("aria2c", "axel", "base")], False),
        "small": (f"{a.small} MiB file", "full", a.small, peers, False),
        "digest": (f"{rate_text(a.limit)} per connection, {a.limited} MiB, SHA-256 announced", "full-digest",
                   a.limited, ["nodigest"], True),
        "bigdigest": (f"unthrottled {a.big} MiB, SHA-256 announced", "full-digest", a.big, ["nodigest"], False),
    }
    network = peers_network.cases(a)
    chosen_all = [c for c in a.cases.split(",") if c]
    for c in chosen_all:
        if c not in cases and c not in network:
            sys.exit(f"unknown case {c}")
    chosen = [c for c in chosen_all if c in cases]
    chosen_network = [c for c in chosen_all if c in network]
    nginx = None
    try:
        for c in chosen:
            write_random_file(os.path.join(root, f"{c}.bin"), cases[c][2] * MIB)
        for c in chosen_network:
            write_random_file(os.path.join(root, f"{c}.bin"), network[c][1] * MIB)
            # A file as old as a served installer: a date a minute from the answer's names no version.
            day_ago = time.time() - 86400
            os.utime(os.path.join(root, f"{c}.bin"), (day_ago, day_ago))
        digests = {f"{c}.bin": repr_digest(os.path.join(root, f"{c}.bin"))
                   for c in chosen if cases[c][1] == "full-digest"}
        throttled = any(cases[c][4] for c in chosen)
        nginx = Nginx(work, root, a.limit if throttled else None, a.fast, a.slow, digests)
        folder = os.path.join(work, "run")
        front = f", 127.0.0.1:{nginx.throttled_port} through the per-connection front" if throttled else ""
        print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}; "
              f"{a.runs} pairs per peer, {a.seeds} seeds per network case; nginx on 127.0.0.1:{nginx.port}"
              f"{front} as the proxy for {HOST}; files under {work}", flush=True)
        network_results = peers_network.run_network_cases(chosen_network, a, all_tools, network_peers, work, root,
                                                          nginx.port)
        rows = []
        for c in chosen:
            title, prefix, size, case_peers, per_connection = cases[c]
            env = nginx.proxy_env(per_connection)
            url = f"http://{HOST}/{prefix}/{c}.bin"
            served = os.path.join(root, f"{c}.bin")
            ours = []
            for peer in case_peers:
                theirs, ratios = [], []
                for i in range(a.runs):
                    order = [all_tools["zef"], all_tools[peer]]
                    if i % 2:
                        order.reverse()
                    got = {t.name: one_run(t, url, folder, served, env) for t in order}
                    z, q = got[all_tools["zef"].name], got[all_tools[peer].name]
                    ours.append(z)
                    theirs.append(q)
                    ratios.append(tuple(zv / qv if qv else float("nan") for zv, qv in zip(z[:3], q[:3])))
                    print(f"  {c} pair {i + 1}: zef {z[0]:.3f} s {z[1]:.3f} s CPU {z[2] // 1024} MiB | "
                          f"{peer} {q[0]:.3f} s {q[1]:.3f} s CPU {q[2] // 1024} MiB", flush=True)
                rows.append((title, all_tools[peer].name, theirs, ratios))
            if case_peers:
                rows.append((title, all_tools["zef"].name, ours, None))
        print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
        if chosen_network:
            peers_network.print_network_tables(chosen_network, a, network_results)
        if not chosen:
            return
        print()
        print("| case | tool | wall s | CPU s | peak MiB | ours/peer wall | ours/peer CPU | ours/peer memory |"
              " bytes in s |")
        print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
        for title, name, runs, ratios in rows:
            wall = statistics.median(r[0] for r in runs)
            cpu = statistics.median(r[1] for r in runs)
            mem = statistics.median(r[2] for r in runs) / 1024
            if ratios:
                rw, rc, rm = (fmt_ratio([r[k] for r in ratios]) for k in range(3))
            else:
                rw = rc = rm = ""
            ins = [r[3] for r in runs if r[3] is not None]
            bytes_in = f"{statistics.median(ins):.3f}" if ins else ""
            print(f"| {title} | {name} | {wall:.3f} | {cpu:.3f} | {mem:.1f} | {rw} | {rc} | {rm} | {bytes_in} |")
        if "limited" in chosen or "digest" in chosen:
            # The front holds each connection to its rate from the first byte: four connections bring the
            # file in about this time, however many requests they make.
            print(f"\nlimit of four connections in the per-connection cases: "
                  f"{a.limited * MIB / (4 * rate_bytes(a.limit)):.3f} s (file over four times the rate)")
        if "skewed" in chosen:
            # nginx lets each connection have a second's worth at once, then its rate: four connections
            # at their rates cannot bring the file in less than this.
            total = rate_bytes(a.fast) + 3 * rate_bytes(a.slow)
            bound = a.skewed * MIB / total - 1
            print(f"\ncapacity bound of the skewed case: {bound:.3f} s (file over the sum of the four rates, less "
                  f"nginx's first-second allowance)")
    finally:
        if nginx:
            nginx.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
