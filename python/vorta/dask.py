"""vorta over Dask: a batch split along the problem axis, lazily, on any
scheduler (threads, processes, distributed).

    import vorta.dask
    r = vorta.dask.solve_batch(Q, m)               # dask arrays, or numpy with chunks=
    t, converged = dask.compute(r.t, r.converged)

Each block is one call of vorta.solve_batch; every problem gets the bits of
its single solve, whatever the chunks, workers or scheduler. What a worker
receives is this module's function, which pickles by reference. Needs the
extra ``vorta[dask]``.
"""

from __future__ import annotations

import operator
from typing import NamedTuple

import dask.array as da
import numpy as np
from dask.highlevelgraph import HighLevelGraph

from . import _vorta

__all__ = ["Result", "solve_batch", "block_threads"]


class Result(NamedTuple):
    """The lazy results: dask arrays with the fields of vorta.Result."""

    t: da.Array
    z: da.Array
    optval: da.Array
    gap: da.Array
    steps: da.Array
    converged: da.Array


def block_threads(threads: int = 0) -> int:
    """The threads one block may use. Inside a distributed worker, the
    worker's own threads, shared among the tasks it runs now: threads 0 on
    every core in each of them would oversubscribe the machine. Under the
    local schedulers each block runs on one, since the scheduler already
    keeps a task on every core. A positive count is kept as given."""
    if threads != 0:
        return threads
    try:
        from distributed import get_worker

        worker = get_worker()
    except (ImportError, ValueError):
        return 1
    state = worker.state
    running = max(1, getattr(state, "executing_count", 1))
    return max(1, state.nthreads // running)


def _solve_block(Q, m, settings):
    """One block: its six result arrays as vorta made them, in a tuple that
    one task returns and six tasks take apart without copying."""
    settings = dict(settings)
    settings["threads"] = block_threads(settings.get("threads", 0))
    r = _vorta.solve_batch(Q, m, **settings)
    return r.t, r.z, r.optval, r.gap, r.steps, r.converged


def solve_batch(Q, m, *, chunks=None, **settings) -> Result:
    """Q (N, n, n), or (n, n) shared by every problem, and m (N, n), as dask
    arrays chunked along N, or numpy arrays cut into blocks of ``chunks``
    problems. Settings are vorta.solve_batch's keywords (checked here, at
    once); threads 0 means as many as the worker has to spare."""
    _check_settings(settings)
    shared = np.ndim(Q) == 2
    if chunks is not None:
        m = da.from_array(m, chunks=(chunks, -1)) if not isinstance(m, da.Array) else m.rechunk({0: chunks})
        if not shared:
            Q = da.from_array(Q, chunks=(chunks, -1, -1)) if not isinstance(Q, da.Array) else Q.rechunk({0: chunks})
    m = da.asarray(m)
    if m.ndim != 2 or m.shape[1] not in (1, 2):
        raise ValueError(f"m must have shape (N, n) with n = 1 or 2, not {m.shape}")
    n = m.shape[1]
    m = m.rechunk({1: -1})
    if shared:
        # One small array that every task receives; no N copies.
        Q = np.asarray(Q, dtype=np.float64)
        if Q.shape != (n, n):
            raise ValueError(f"Q must have shape (N, {n}, {n}) or ({n}, {n}), not {Q.shape}")
        Q_arg, Q_index = Q, None
    else:
        Q = da.asarray(Q)
        if Q.ndim != 3 or Q.shape[1:] != (n, n) or Q.shape[0] != m.shape[0]:
            raise ValueError(f"Q must have shape ({m.shape[0]}, {n}, {n}) or ({n}, {n}), not {Q.shape}")
        Q_arg, Q_index = Q.rechunk({1: -1, 2: -1}), "kij"
    # Spelled-out indices: map_blocks would pair m's problem axis with Q's
    # row axis, as numpy broadcasting aligns from the right. Each block of
    # this array is a tuple, never an array, so it is only ever taken apart.
    blocks = da.blockwise(
        _solve_block, "k",
        Q_arg, Q_index,
        m, "kj",
        settings, None,
        concatenate=True,
        dtype=object,
        meta=np.empty((0,), dtype=object),
        token="vorta-solve-batch",
    )
    return Result(*(_field(blocks, i, n) for i in range(len(Result._fields))))


# Each field's dtype and whether it has a column per component.
_FIELDS = ((np.float64, True), (np.float64, True), (np.float64, False), (np.float64, False),
           (np.int32, False), (np.bool_, False))


def _field(blocks, i, n):
    """The i-th array of every block's tuple, as a dask array of its own."""
    dtype, per_component = _FIELDS[i]
    name = f"{Result._fields[i]}-{blocks.name}"
    layer = {
        (name, b) + ((0,) if per_component else ()): (operator.getitem, (blocks.name, b), i)
        for b in range(blocks.numblocks[0])
    }
    graph = HighLevelGraph.from_collections(name, layer, dependencies=[blocks])
    chunks = (blocks.chunks[0], (n,)) if per_component else (blocks.chunks[0],)
    meta = np.empty((0, 0) if per_component else (0,), dtype=dtype)
    return da.Array(graph, name, chunks, meta=meta)


def _check_settings(settings):
    # The extension's own check and messages, on an empty batch.
    _vorta.solve_batch(np.empty((0, 1, 1)), np.empty((0, 1)), **settings)
