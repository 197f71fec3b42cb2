#!/usr/bin/env python3
"""A loopback TCP relay that stands for a real path between client and server: the path case.

Every accepted connection is relayed to `--upstream` (nginx) on a connection of its own. Bytes in either
direction are held `--delay-ms` (one way) before they go on, and a new connection's first bytes wait one
more round trip (the handshake a real path costs). Bytes towards the client are held to the rate of that
connection over every request it carries, as a path whose bottleneck belongs to the connection. The
rates (`--rates`) are slots given by the order connections open: a new connection takes the first slot
no open connection holds, so the first four get 12, 3, 3 and 3 MiB/s, and a connection opened after the
12 MiB/s one closed gets 12 again; one opened while every slot is held gets the last rate. A tool thus
never holds two fast connections at once, however many it opens. At most `--buffer` bytes wait in the
relay per direction; beyond that it stops reading, so a slow connection does not drain the server.

Prints "port N" once listening on 127.0.0.1; on SIGTERM, or after `--lifetime` seconds, writes each
connection's rate, bytes, and time with nothing to send to `--stats` (JSON) and exits. Run by
bench/peers.py, one relay per tool run.
"""

import argparse
import asyncio
import collections
import json
import signal
import sys
import time

MIB = 1024 * 1024
CATCH_UP = 0.02  # seconds of a late timer a paced connection may make up for


def parse_rate(text):
    text = text.strip().lower()
    if text in ("0", "none", "unlimited"):
        return None
    units = {"k": 1024, "m": MIB, "g": 1024 * MIB}
    if text[-1:] in units:
        return float(text[:-1]) * units[text[-1]]
    return float(text)


async def pipe(reader, writer, delay, rate, not_before, buffer_limit, count):
    """Copies reader to writer, each chunk released `delay` after it arrived (not before `not_before`
    plus `delay`), at most `rate` bytes per second. Returns at the reader's end, once everything is
    written. `count` is [bytes written, seconds waited for bytes to send since the first one]."""
    queue = collections.deque()
    state = {"buffered": 0, "eof": False}
    changed = asyncio.Event()

    async def read():
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                queue.append((time.monotonic(), data))
                state["buffered"] += len(data)
                changed.set()
                while state["buffered"] > buffer_limit:
                    changed.clear()
                    await changed.wait()
        except ConnectionError:
            pass
        finally:
            state["eof"] = True
            changed.set()

    reading = asyncio.ensure_future(read())
    step = 1 << 20 if rate is None else int(max(4096, min(65536, rate * 0.005)))
    next_free = 0.0
    try:
        while True:
            if not queue:
                if state["eof"]:
                    break
                changed.clear()
                idle_from = time.monotonic()
                await changed.wait()
                if count[0]:
                    count[1] += time.monotonic() - idle_from
                continue
            arrived, data = queue.popleft()
            view = memoryview(data)
            for pos in range(0, len(data), step):
                piece = view[pos:pos + step]
                release = max(arrived, not_before) + delay
                if rate is not None:
                    release = max(release, next_free)
                wait = release - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                writer.write(piece)
                await writer.drain()
                count[0] += len(piece)
                if rate is not None:
                    next_free = max(release, time.monotonic() - CATCH_UP) + len(piece) / rate
            state["buffered"] -= len(data)
            changed.set()
    finally:
        reading.cancel()


class Relay:
    def __init__(self, args):
        self.host, port = args.upstream.rsplit(":", 1)
        self.port = int(port)
        self.delay = args.delay_ms / 1000
        self.rates = [parse_rate(r) for r in args.rates.split(",")]
        self.buffer = args.buffer
        self.connections = []
        self.holders = [None] * len(self.rates)  # slot -> index of the open connection holding it
        self.start = time.monotonic()

    async def handle(self, client_reader, client_writer):
        accepted = time.monotonic()
        index = len(self.connections)
        slot = next((i for i, held in enumerate(self.holders) if held is None), None)
        if slot is None:
            rate = self.rates[-1]
        else:
            self.holders[slot] = index
            rate = self.rates[slot]
        record = {"index": index, "slot": slot, "rate": rate, "opened": round(accepted - self.start, 4),
                  "closed": None, "down": [0, 0.0], "up": [0, 0.0]}
        self.connections.append(record)
        try:
            await self.relay(client_reader, client_writer, accepted, rate, record)
        finally:
            if slot is not None:
                self.holders[slot] = None
            record["closed"] = round(time.monotonic() - self.start, 4)

    async def relay(self, client_reader, client_writer, accepted, rate, record):
        try:
            up_reader, up_writer = await asyncio.open_connection(self.host, self.port)
        except OSError:
            client_writer.close()
            return
        handshake = accepted + 2 * self.delay
        tasks = [asyncio.ensure_future(pipe(client_reader, up_writer, self.delay, None, handshake, self.buffer,
                                            record["up"])),
                 asyncio.ensure_future(pipe(up_reader, client_writer, self.delay, rate, 0.0, self.buffer,
                                            record["down"]))]
        try:
            await asyncio.wait(tasks, return_when=asyncio.FIRST_COMPLETED)
        except ConnectionError:
            pass
        finally:
            for t in tasks:
                t.cancel()
            for w in (up_writer, client_writer):
                w.close()

    def stats(self):
        # idle: seconds the connection had nothing to send towards the client after its first byte
        # (a request's round trip, or no request at all), with its close.
        return [dict(r, down=r["down"][0], up=r["up"][0], idle=round(r["down"][1], 3)) for r in self.connections]


async def serve(args):
    relay = Relay(args)
    listener = await asyncio.start_server(relay.handle, "127.0.0.1", 0)
    print(f"port {listener.sockets[0].getsockname()[1]}", flush=True)
    done = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, done.set)
    loop.add_signal_handler(signal.SIGINT, done.set)
    try:
        await asyncio.wait_for(done.wait(), args.lifetime)
    except asyncio.TimeoutError:
        print("path_relay: lifetime over", file=sys.stderr)
    listener.close()
    if args.stats:
        with open(args.stats, "w") as f:
            json.dump({"connections": relay.stats()}, f)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--upstream", required=True, help="host:port of the server, on loopback")
    p.add_argument("--delay-ms", type=float, default=5, help="one-way delay (default 5)")
    p.add_argument("--rates", default="12m,3m,3m,3m",
                   help="rates towards the client, slots taken by connections in the order they open, 0 for "
                        "none (default 12m,3m,3m,3m)")
    p.add_argument("--buffer", type=int, default=256 * 1024, help="bytes held per direction (default 256 KiB)")
    p.add_argument("--lifetime", type=float, default=600, help="seconds before the relay exits by itself")
    p.add_argument("--stats", default=None, help="JSON file written on exit")
    a = p.parse_args()
    if not a.upstream.startswith("127.0.0.1:"):
        sys.exit("the relay stays on loopback: --upstream 127.0.0.1:PORT")
    asyncio.run(serve(a))


if __name__ == "__main__":
    main()
