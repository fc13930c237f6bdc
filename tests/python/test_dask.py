"""vorta.dask on every kind of scheduler: the threaded and process-pool ones,
a LocalCluster of worker processes, and a scheduler with two workers started
from the command line (127.0.0.1 only), one of them killed mid-computation.
Every result has the bits of one vorta.solve_batch in this process."""

import os
import pathlib
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import vorta
from conftest import FIELDS, corpus, same_bits

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
import vorta.dask  # noqa: E402
from dask_helpers import slow  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent


def assert_same(lazy, whole):
    got = dask.compute(*lazy)
    for field, value in zip(FIELDS, got):
        assert same_bits(value, getattr(whole, field)), field


@pytest.fixture(scope="module")
def problems():
    return {n: corpus(n, 6000, seed=40 + n) for n in (2, 1)}


@pytest.mark.parametrize("scheduler", ["threads", "sync", "processes"])
@pytest.mark.parametrize("n", [2, 1])
def test_local_schedulers(problems, n, scheduler):
    Q, m = problems[n]
    with dask.config.set(scheduler=scheduler):
        assert_same(vorta.dask.solve_batch(Q, m, chunks=700), vorta.solve_batch(Q, m))
        assert_same(vorta.dask.solve_batch(Q[9], m, chunks=1000, max_iters=3), vorta.solve_batch(Q[9], m, max_iters=3))
        assert_same(vorta.dask.solve_batch(Q, m, chunks=900, method="exact"), vorta.solve_batch(Q, m, method="exact"))


def test_dask_arrays_with_their_own_chunks(problems):
    Q, m = problems[2]
    # Chunks that differ between Q and m: blockwise lines them up by problem.
    lazy = vorta.dask.solve_batch(da.from_array(Q, chunks=(1000, 1, 2)), da.from_array(m, chunks=(700, 1)), eps=1e-9)
    assert lazy.t.chunks[0] == da.core.common_blockdim([(1000,) * 6, (700,) * 8 + (400,)])
    assert_same(lazy, vorta.solve_batch(Q, m, eps=1e-9))


def test_errors_are_raised_when_the_graph_is_made(problems):
    Q, m = problems[2]
    with pytest.raises(TypeError, match="unexpected keyword argument 'tol'"):
        vorta.dask.solve_batch(Q, m, chunks=100, tol=1)
    with pytest.raises(ValueError, match="threads must be 0 or more"):
        vorta.dask.solve_batch(Q, m, chunks=100, threads=-2)
    with pytest.raises(ValueError, match="settings.method must be 'ipm' or 'exact'; got 'fast'"):
        vorta.dask.solve_batch(Q, m, chunks=100, method="fast")
    with pytest.raises(ValueError, match="Q must have shape"):
        vorta.dask.solve_batch(Q[:10], m, chunks=100)


@pytest.fixture(scope="module")
def local_cluster():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


@pytest.mark.parametrize("n", [2, 1])
def test_local_cluster_of_processes(local_cluster, problems, n):
    Q, m = problems[n]
    Qd = local_cluster.scatter(Q)  # noqa: F841 (warms the workers)
    assert_same(vorta.dask.solve_batch(Q, m, chunks=500), vorta.solve_batch(Q, m))
    assert_same(vorta.dask.solve_batch(Q[0], m, chunks=500), vorta.solve_batch(Q[0], m))


def test_a_worker_uses_its_own_threads(local_cluster):
    assert local_cluster.submit(vorta.dask.block_threads, pure=False).result() == 2
    assert local_cluster.submit(vorta.dask.block_threads, 3, pure=False).result() == 3
    assert vorta.dask.block_threads() == 1  # no worker here


@pytest.fixture(scope="module")
def command_line_cluster(tmp_path_factory):
    """`dask scheduler` and `dask worker` (two worker processes), on 127.0.0.1."""
    folder = tmp_path_factory.mktemp("dask")
    file = folder / "scheduler.json"
    dask_cli = pathlib.Path(sys.executable).with_name("dask")
    started = []
    log = open(folder / "log.txt", "w")
    # The processes import dask_helpers as the client does.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(HERE)] + sys.path))
    try:
        started.append(subprocess.Popen(
            [dask_cli, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
             "--scheduler-file", file], stdout=log, stderr=log, env=env))
        deadline = time.monotonic() + 60
        while not file.exists():
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.1)
        started.append(subprocess.Popen(
            [dask_cli, "worker", "--scheduler-file", file, "--host", "127.0.0.1", "--nworkers", "2",
             "--nthreads", "1", "--no-dashboard", "--death-timeout", "60"], stdout=log, stderr=log, env=env))
        client = distributed.Client(scheduler_file=str(file), timeout=60)
        client.wait_for_workers(2, timeout=60)
        yield client
        client.close()
    finally:
        for p in reversed(started):
            p.send_signal(signal.SIGTERM)
        for p in reversed(started):
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        log.close()


def test_command_line_cluster(command_line_cluster, problems):
    Q, m = problems[2]
    assert_same(vorta.dask.solve_batch(Q, m, chunks=1000), vorta.solve_batch(Q, m))


def test_a_worker_killed_mid_computation(command_line_cluster, problems):
    client = command_line_cluster
    Q, m = problems[2]
    m_slow = da.from_array(m, chunks=(250, 2)).map_blocks(slow, dtype=m.dtype)  # 24 blocks
    lazy = vorta.dask.solve_batch(Q, m_slow, eps=1e-8)
    futures = client.compute(list(lazy))
    time.sleep(0.6)
    assert not all(f.done() for f in futures)
    pids = client.run(os.getpid)
    victim = sorted(pids.values())[0]
    os.kill(victim, signal.SIGKILL)
    got = client.gather(futures)
    whole = vorta.solve_batch(Q, m, eps=1e-8)
    for field, value in zip(FIELDS, got):
        assert same_bits(value, getattr(whole, field)), field
    client.wait_for_workers(2, timeout=60)  # the nanny started another
    assert victim not in client.run(os.getpid).values()
