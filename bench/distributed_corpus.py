"""A tree converted on a Dask cluster of this machine (a scheduler, two single-thread worker
processes) against the program's own `-j 2` run of it: files a second, wall time, side by side.

    FBXBAKE_LIBRARY=BUILD/src/api/libfbxbake.so PYTHONPATH=python \\
        python3 bench/distributed_corpus.py BUILD/src/driver/fbxbake ../shared/corpus/fbx [REPS]

The cluster is started before the timed runs (its start is not the run's); each run writes into a
fresh folder. Medians of REPS runs.
"""
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import distributed

import fbxbake
import fbxbake.distributed


def main() -> None:
    program, tree = sys.argv[1], sys.argv[2]
    reps = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    files = len(fbxbake.plan_files([tree])[0])
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
        scheduler_file = work / "scheduler.json"
        log = open(work / "cluster.log", "wb")
        start = lambda *a: subprocess.Popen([sys.executable, "-m", *a], stdout=log, stderr=subprocess.STDOUT,
                                            env=environment)
        processes = [start("distributed.cli.dask_scheduler", "--scheduler-file", str(scheduler_file),
                           "--host", "127.0.0.1", "--port", "0", "--dashboard-address", ":0", "--no-show")]
        while not scheduler_file.exists():
            time.sleep(0.1)
        processes += [start("distributed.cli.dask_worker", "--scheduler-file", str(scheduler_file), "--nthreads",
                            "1", "--no-dashboard", "--host", "127.0.0.1") for _ in range(2)]
        client = distributed.Client(scheduler_file=str(scheduler_file))
        client.wait_for_workers(2)
        dask_runs, program_runs = [], []
        for rep in range(reps):
            began = time.perf_counter()
            report = fbxbake.distributed.convert_tree(client, tree, work / f"dask{rep}")
            dask_runs.append(time.perf_counter() - began)
            began = time.perf_counter()
            subprocess.run([program, "-q", "-j", "2", "-o", str(work / f"program{rep}"), tree],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            program_runs.append(time.perf_counter() - began)
        client.close()
        for process in processes:
            process.terminate()
            process.wait()
    print(f"{files} files ({report.converted} converted, {report.refused} refused), medians of {reps} runs")
    for name, runs in [("dask, 2 workers", dask_runs), ("fbxbake -j 2", program_runs)]:
        wall = statistics.median(runs)
        print(f"{name:18} {wall:7.2f} s  {files / wall:8.1f} files/s")


if __name__ == "__main__":
    main()
