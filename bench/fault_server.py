#!/usr/bin/env python3
"""A loopback HTTP/1.1 server of one file whose connections fail: the flaky and stalled peer cases.

Each connection is held to a rate of its own, by the order connections open (`--rates`, the last one
for every later connection), over all the requests it carries. Every `--cut-every`-th answer with a
body of at least `--min-body` bytes is cut once, counted from a phase drawn from the seed: a point is
drawn within the body's first `--cut-within` bytes, and when the body reaches it the connection is
closed (`--mode flaky`) or left open and silent, sending nothing more and never closed by the server
(`--mode stalled`); an answer shorter than the point is not cut. Which answers are cut and where
depends on the seed and each answer's place in that count alone, so one seed gives every tool the same
sequence of fates, and a tool meets a cut for about every third answer it asks for whatever its luck:
independent draws would leave a tool making two requests uncut in half of the seeds. Smaller answers
(a one-byte check, a probe) and HEAD answers are never cut and take no place in the count.

Prints "port N" once listening on 127.0.0.1; on SIGTERM, or after `--lifetime` seconds, writes what it
served to `--stats` (JSON) and exits. Run by bench/peers.py, one server per tool run.
"""

import argparse
import asyncio
import email.utils
import json
import os
import random
import signal
import sys
import time

MIB = 1024 * 1024
HEAD_LIMIT = 16 * 1024
IDLE_SECONDS = 30  # a kept-alive connection with no next request is closed after this
CATCH_UP = 0.02  # seconds of a late timer a paced connection may make up for


def parse_rate(text):
    """"12m" -> bytes per second; "0" or "none" -> None (unthrottled)."""
    text = text.strip().lower()
    if text in ("0", "none", "unlimited"):
        return None
    units = {"k": 1024, "m": MIB, "g": 1024 * MIB}
    if text[-1:] in units:
        return float(text[:-1]) * units[text[-1]]
    return float(text)


def parse_range(value, size):
    """(first, last) of a single "bytes=" range within `size`, None when absent or unusable, "bad" when
    unsatisfiable."""
    if not value or not value.startswith("bytes=") or "," in value:
        return None
    first, sep, last = value[6:].strip().partition("-")
    if not sep:
        return None
    try:
        if first == "":
            n = int(last)
            if n <= 0:
                return "bad"
            return max(0, size - n), size - 1
        a = int(first)
        b = int(last) if last else size - 1
    except ValueError:
        return None
    if a >= size or b < a:
        return "bad"
    return a, min(b, size - 1)


class Pacer:
    """Holds one connection to `rate` bytes per second; idle time earns no burst."""

    def __init__(self, rate):
        self.rate = rate
        self.next = 0.0

    def piece(self):
        if self.rate is None:
            return MIB
        return int(max(4096, min(65536, self.rate * 0.005)))

    async def wait(self, n):
        if self.rate is None:
            return
        now = time.monotonic()
        if self.next > now:
            await asyncio.sleep(self.next - now)
        # A late timer may be caught up on, by at most CATCH_UP: bursts stay small.
        self.next = max(self.next, now - CATCH_UP) + n / self.rate


class Server:
    def __init__(self, args):
        with open(args.file, "rb") as f:
            self.data = memoryview(f.read())
        self.name = os.path.basename(args.file)
        self.rates = [parse_rate(r) for r in args.rates.split(",")]
        self.seed = args.seed
        self.mode = args.mode
        self.every = args.cut_every
        self.phase = random.Random(args.seed).randrange(args.cut_every)
        self.min_body = args.min_body
        self.cut_within = args.cut_within
        mtime = os.stat(args.file).st_mtime
        self.last_modified = email.utils.formatdate(mtime, usegmt=True)
        self.etag = f'"{int(mtime):x}-{len(self.data):x}"'
        self.connections = 0
        self.answers = 0  # answers counted for cuts (a body of at least min_body)
        self.cuts = []  # (answer, first byte, cut after this many body bytes)
        self.body_bytes = 0

    def draw(self, n):
        """Where the n-th counted answer is cut (body bytes sent before), or None."""
        if (n + self.phase) % self.every:
            return None
        return random.Random(self.seed * 1_000_003 + n).randrange(self.cut_within)

    async def handle(self, reader, writer):
        index = self.connections
        self.connections += 1
        pacer = Pacer(self.rates[min(index, len(self.rates) - 1)])
        try:
            while True:
                try:
                    head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), IDLE_SECONDS)
                except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, asyncio.TimeoutError,
                        ConnectionError):
                    return
                try:
                    keep = await self.answer(head.decode("latin-1"), reader, writer, pacer)
                except ConnectionError:
                    return
                if not keep:
                    return
        finally:
            writer.close()

    async def answer(self, head, reader, writer, pacer):
        lines = head.split("\r\n")
        try:
            method, target, version = lines[0].split(" ", 2)
        except ValueError:
            writer.write(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return False
        headers = {}
        for line in lines[1:]:
            key, sep, value = line.partition(":")
            if sep:
                headers[key.strip().lower()] = value.strip()
        if "://" in target:  # absolute form, as sent to a proxy
            target = "/" + target.split("://", 1)[1].partition("/")[2]
        path = target.split("?", 1)[0]
        keep = version == "HTTP/1.1" and "close" not in (headers.get("connection", "") +
                                                       headers.get("proxy-connection", "")).lower()
        base = (f"Date: {email.utils.formatdate(usegmt=True)}\r\nServer: zef-fault-bench\r\n"
                f"Connection: {'keep-alive' if keep else 'close'}\r\n")
        if method not in ("GET", "HEAD") or os.path.basename(path) != self.name:
            status = "405 Method Not Allowed" if method not in ("GET", "HEAD") else "404 Not Found"
            writer.write(f"HTTP/1.1 {status}\r\n{base}Content-Length: 0\r\n\r\n".encode())
            await writer.drain()
            return keep
        size = len(self.data)
        wanted = parse_range(headers.get("range"), size)
        if_range = headers.get("if-range")
        if wanted and if_range and if_range not in (self.etag, self.last_modified):
            wanted = None
        if wanted == "bad":
            writer.write(f"HTTP/1.1 416 Range Not Satisfiable\r\n{base}Content-Range: bytes */{size}\r\n"
                         f"Content-Length: 0\r\n\r\n".encode())
            await writer.drain()
            return keep
        first, last = wanted if wanted else (0, size - 1)
        status = "206 Partial Content" if wanted else "200 OK"
        content_range = f"Content-Range: bytes {first}-{last}/{size}\r\n" if wanted else ""
        writer.write(f"HTTP/1.1 {status}\r\n{base}Content-Type: application/octet-stream\r\n"
                     f"Accept-Ranges: bytes\r\nETag: {self.etag}\r\nLast-Modified: {self.last_modified}\r\n"
                     f"{content_range}Content-Length: {last - first + 1}\r\n\r\n".encode())
        if method == "HEAD":
            await writer.drain()
            return keep
        cut = None
        if last - first + 1 >= self.min_body:
            n = self.answers
            self.answers += 1
            cut = self.draw(n)
            if cut is not None and cut >= last - first + 1:
                cut = None
        end = last + 1 if cut is None else first + cut
        pos = first
        step = pacer.piece()
        while pos < end:
            k = min(step, end - pos)
            await pacer.wait(k)
            writer.write(self.data[pos:pos + k])
            await writer.drain()
            pos += k
            self.body_bytes += k
        if cut is None:
            return keep
        self.cuts.append((n, first, cut))
        if self.mode == "stalled":
            # Open and silent until the client gives up on it; bytes it sends are read and dropped.
            while await reader.read(65536):
                pass
        return False

    def stats(self):
        return {"connections": self.connections, "answers": self.answers, "cuts": len(self.cuts),
                "cut_list": self.cuts, "body_bytes": self.body_bytes, "size": len(self.data)}


async def serve(args):
    server = Server(args)
    listener = await asyncio.start_server(server.handle, "127.0.0.1", 0, limit=HEAD_LIMIT)
    print(f"port {listener.sockets[0].getsockname()[1]}", flush=True)
    done = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, done.set)
    loop.add_signal_handler(signal.SIGINT, done.set)
    try:
        await asyncio.wait_for(done.wait(), args.lifetime)
    except asyncio.TimeoutError:
        print("fault_server: lifetime over", file=sys.stderr)
    listener.close()
    if args.stats:
        with open(args.stats, "w") as f:
            json.dump(server.stats(), f)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--file", required=True, help="the file served, at /<its name> under any folder")
    p.add_argument("--mode", choices=("flaky", "stalled"), default="flaky")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--cut-every", type=int, default=3, help="cut every N-th counted answer (default 3)")
    p.add_argument("--min-body", type=int, default=MIB,
                   help="answers with a smaller body are never cut nor counted (default 1 MiB)")
    p.add_argument("--cut-within", type=int, default=3 * MIB, help="the cut falls within this many body bytes")
    p.add_argument("--rates", default="0,12m,2m",
                   help="rate of each connection by the order they open, 0 for none; the last for every "
                        "later one (default 0,12m,2m)")
    p.add_argument("--lifetime", type=float, default=600, help="seconds before the server exits by itself")
    p.add_argument("--stats", default=None, help="JSON file written on exit")
    asyncio.run(serve(p.parse_args()))


if __name__ == "__main__":
    main()
