"""The corpus converted on a real Dask cluster on this machine (a scheduler and two worker
processes), one of which is killed halfway: every output is the program's to the byte, every
file's status is the program's, and nothing half-written is left."""
import os
import pathlib
import signal
import subprocess
import sys
import time

import pytest

import fbxbake
import fbxbake.distributed
from conftest import SUFFIXES

distributed = pytest.importorskip("distributed")


def _start(arguments, log):
    # The package and the library as this test sees them, for the workers to import.
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.Popen([sys.executable, "-m", "distributed.cli." + arguments[0]] + arguments[1:],
                            stdout=log, stderr=subprocess.STDOUT, env=environment)


def _wait_for(condition, what, seconds=60):
    # Waits on the cluster coming up, not a timing of the work: a generous bound against a hang.
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} after {seconds} s")
        time.sleep(0.1)


@pytest.fixture
def cluster(tmp_path):
    scheduler_file = tmp_path / "scheduler.json"
    log = open(tmp_path / "cluster.log", "wb")
    processes = [_start(["dask_scheduler", "--scheduler-file", str(scheduler_file), "--host", "127.0.0.1",
                         "--port", "0", "--dashboard-address", ":0", "--no-show"], log)]
    try:
        _wait_for(scheduler_file.exists, "scheduler file")
        for _ in range(2):
            # No nanny: killing the worker's process loses the worker, as a machine that goes down.
            processes.append(_start(["dask_worker", "--scheduler-file", str(scheduler_file), "--nthreads", "1",
                                     "--no-nanny", "--no-dashboard", "--host", "127.0.0.1"], log))
        client = distributed.Client(scheduler_file=str(scheduler_file), timeout=60)
        client.wait_for_workers(2, timeout=60)
        yield client, processes[1:]
        client.close()
    finally:
        for process in processes:
            if process.poll() is None:
                process.terminate()
        for process in processes:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
        log.close()


def test_a_tree_on_two_workers_one_killed_halfway(cluster, corpus, program_outputs, corpus_names, tmp_path):
    client, workers = cluster
    output = tmp_path / "out"
    told = []
    killed = []

    def on_file(status):
        told.append(status)
        if len(told) == len(corpus_names) // 2 and not killed:
            workers[0].send_signal(signal.SIGKILL)
            workers[0].wait()
            killed.append(True)

    report = fbxbake.distributed.convert_tree(client, corpus / "fbx", output, on_file=on_file)
    assert killed and workers[0].returncode == -signal.SIGKILL
    _wait_for(lambda: len(client.scheduler_info()["workers"]) == 1, "lost worker")

    assert [pathlib.Path(f.input).name for f in report.files] == sorted(corpus_names, key=os.fsencode)
    for status in report.files:
        stem = pathlib.Path(status.input).name[:-4]
        converted = (program_outputs / (stem + ".smo")).exists()
        assert status.exit_status == (0 if converted else 1), status
        for suffix in SUFFIXES:
            if converted:
                assert (output / (stem + suffix)).read_bytes() == (program_outputs / (stem + suffix)).read_bytes(), stem
            else:
                assert not (output / (stem + suffix)).exists(), stem
    assert report.failed == 0 and report.converted + report.refused == len(corpus_names)
    # Nothing else: no temporary or kept-aside file of the killed worker's.
    assert sorted(p.name for p in output.iterdir()) == sorted(p.name for p in program_outputs.iterdir())
