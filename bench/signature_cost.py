#!/usr/bin/env python3
"""What checking the maker's signature costs a download: zef-fetch without keys against zef-fetch with
the maker's key, for an installer signed with minisign in its default form (ED, over the file's
BLAKE2b-512) and in its legacy form (Ed, over the file itself), through one loopback nginx whose TCP
front holds every connection to one rate over all the requests it carries (the case where the
download takes as long as it takes, and any time spent after the last byte shows; a plan that makes
more requests gains nothing from it).

Runs alternate between the variants, so load that drifts on a shared machine falls on all alike. Wall
time is measured around the process, CPU time and peak memory come from GNU time; every output is
compared with the served file. Run through bench/signature_cost.sh.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peers import HOST, MIB, Nginx, fresh_folder, rate_text, run_measured, write_random_file  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--fetch", default="build/bench/zef-fetch")
    p.add_argument("--runs", type=int, default=5, help="runs of each variant (default 5)")
    p.add_argument("--size", type=int, default=512, help="MiB of the installer (default 512)")
    p.add_argument("--limit", default="16m",
                   help="rate of each connection, over all the requests it carries (nginx's proxy_download_rate "
                        "in a TCP front; default 16m)")
    p.add_argument("--work", default=None, help="folder for the files (default: a new one under /tmp)")
    a = p.parse_args()

    fetch = os.path.abspath(a.fetch)
    if not os.access(fetch, os.X_OK):
        sys.exit(f"build {a.fetch} first")
    work = tempfile.mkdtemp(prefix="zef-signature-", dir=a.work)
    root = os.path.join(work, "root")
    os.makedirs(root)
    nginx = None
    try:
        served = os.path.join(root, "signed.bin")
        write_random_file(served, a.size * MIB)
        # The same bytes under a second name, signed in the legacy form.
        os.link(served, os.path.join(root, "legacy.bin"))
        keys = os.path.join(work, "maker")
        subprocess.run(["minisign", "-G", "-W", "-p", keys + ".pub", "-s", keys + ".key"], check=True,
                       stdout=subprocess.DEVNULL)
        with open(keys + ".pub") as f:
            public = f.read().splitlines()[1]
        subprocess.run(["minisign", "-S", "-s", keys + ".key", "-m", served], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["minisign", "-S", "-l", "-s", keys + ".key", "-m", os.path.join(root, "legacy.bin")],
                       check=True, stdout=subprocess.DEVNULL)

        nginx = Nginx(work, root, limit=a.limit)
        base_env = nginx.proxy_env(throttled=True)
        base_env.pop("ZEF_FETCH_SIGNING_KEYS", None)
        # The times of accepted signatures go to a registry file of the scratch folder, not the user's.
        base_env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        signed_env = dict(base_env, ZEF_FETCH_SIGNING_KEYS=public)
        variants = [
            ("no keys (unchecked)", f"http://{HOST}/full/signed.bin", base_env),
            ("ED signature (BLAKE2b-512)", f"http://{HOST}/full/signed.bin", signed_env),
            ("Ed signature (whole file)", f"http://{HOST}/full/legacy.bin", signed_env),
        ]
        folder = os.path.join(work, "run")
        print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}; {a.size} MiB at "
              f"{rate_text(a.limit)} per connection; {a.runs} runs each; files under {work}", flush=True)
        results = {name: [] for name, _, _ in variants}
        for i in range(a.runs):
            order = variants[i % len(variants):] + variants[:i % len(variants)]
            for name, url, env in order:
                fresh_folder(folder)
                argv = [fetch, url, os.path.join(folder, "tmp"), os.path.join(folder, "dest"),
                        os.path.basename(url), "4"]
                wall, cpu, rss, code, err, bytes_in = run_measured(argv, env, folder)
                if code != 0:
                    sys.exit(f"{name}: zef-fetch failed ({code}): {err.strip()[-400:]}")
                out = os.path.join(folder, "dest", os.path.basename(url))
                if subprocess.run(["cmp", "-s", out, served]).returncode != 0:
                    sys.exit(f"{name}: {out} differs from the served file")
                results[name].append((wall, cpu, rss, wall - bytes_in if bytes_in is not None else float("nan")))
                print(f"  run {i + 1} {name}: {wall:.3f} s, {cpu:.3f} s CPU, {rss // 1024} MiB, "
                      f"{results[name][-1][3]:.3f} s after the last byte", flush=True)
        shutil.rmtree(folder, ignore_errors=True)
        print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
        print()
        base_wall = statistics.median(r[0] for r in results[variants[0][0]])
        print("| variant | wall s | against no keys | CPU s | peak MiB | after the last byte s |")
        print("|---|---:|---:|---:|---:|---:|")
        for name, _, _ in variants:
            runs = results[name]
            wall = statistics.median(r[0] for r in runs)
            print(f"| {name} | {wall:.3f} | {wall / base_wall:.3f}x | {statistics.median(r[1] for r in runs):.3f} | "
                  f"{statistics.median(r[2] for r in runs) / 1024:.1f} | {statistics.median(r[3] for r in runs):.3f} |")
    finally:
        if nginx:
            nginx.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
