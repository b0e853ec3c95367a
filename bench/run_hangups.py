"""Closes the terminal of ./run at random moments, many times, with every
processor busy, and reports what each run left and how long it took to end.
Run by hand (it takes minutes); the CI test runs a handful of these.

    QX_APP=build/dev/host/qxportal python3 bench/run_hangups.py [COUNT] [SEED]

A moment is one of: once the run has its Nth process, at the prompt, during
a payment, or a random time from 0 to 8 s after the start. Every second run
uses a data folder whose path is past 64 bytes (the private bus's socket is
then in a folder of /tmp). The load: one busy process per processor.
"""

import multiprocessing
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scripts"))
import test_run  # noqa: E402


def busy(_):
    while True:
        pass


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else random.randrange(1 << 30)
    chosen = random.Random(seed)
    load = [multiprocessing.Process(target=busy, args=(n,), daemon=True) for n in range(os.cpu_count())]
    for process in load:
        process.start()
    results = []
    try:
        for attempt in range(count):
            moment = chosen.choice(["process %d" % n for n in range(1, 8)] + ["prompt", "payment"] +
                                   ["after %.2f" % chosen.uniform(0, 8)] * 4)
            top = tempfile.mkdtemp(prefix="qx-hangups-")
            data = os.path.join(top, "data é" + ("x" * 60 if attempt % 2 else ""))
            system_tmp = os.path.join(top, "tmp")
            os.makedirs(system_tmp)
            try:
                ended = test_run.hang_up(data, moment, {"TMPDIR": system_tmp})
                left = [str(pid) for pid in ended["left"]]
                if os.path.lexists(os.path.join(data, "tmp")):
                    left.append("data/tmp")
                left += [name for name in os.listdir(system_tmp)]
                left += [folder.decode() for folder in ended["socket folders"] if os.path.exists(folder)]
            except AssertionError as error:
                ended, left = {"seconds": float("nan"), "all gone": float("nan")}, ["error: %s" % str(error)[:200]]
            finally:
                shutil.rmtree(top, ignore_errors=True)
            results.append((ended["seconds"], ended["all gone"], moment, len(data.encode()), left))
            print("%3d  %-14s  path %3d bytes  ./run ended after %5.2f s, all gone after %5.2f s  left: %s" % (
                attempt + 1, moment, len(data.encode()), ended["seconds"], ended["all gone"],
                ", ".join(left) or "nothing"), flush=True)
    finally:
        for process in load:
            process.terminate()
    clean = sum(1 for result in results if not result[4])
    slowest = max(results, key=lambda result: result[1])
    print("seed %d: %d of %d runs left nothing; slowest: all gone after %.2f s (./run after %.2f s), at %s" % (
        seed, clean, len(results), slowest[1], slowest[0], slowest[2]))
    return 0 if clean == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
