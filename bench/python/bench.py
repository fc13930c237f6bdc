"""Time per problem from Python, against the C interface and peers in the
same run (not a test: the goals are ratios read off its table).

    build/venv/bin/python bench/python/bench.py [--quick] [--dask] [--out docs/python-bench]

The C interface is build/libvorta.so (or VORTA_C_LIBRARY) through ctypes on
arrays already in its layout. Peers run in a Python loop on a subset, except
ProxSuite's solve_in_parallel and the numpy enumeration, which take the batch.
Writes a Markdown table and a plot (matplotlib) next to --out.
"""

import argparse
import ctypes
import os
import pathlib
import sys
import timeit

# OpenBLAS's threads spin for a while after each call numpy makes of it and
# took a quarter of the machine from the rows timed after the set-up; no row
# here times a BLAS call, so it gets one thread (unless the caller chose).
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import vorta  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "python"))
from conftest import STATUS, CLibrary  # noqa: E402


def problems(n, N, seed=1):
    rng = np.random.default_rng(seed)
    A = rng.standard_normal((N, n, n))
    return A.transpose(0, 2, 1) @ A + 0.05 * np.eye(n), rng.standard_normal((N, n))


def best(f, repeat, number=1):
    return min(timeit.repeat(f, number=number, repeat=repeat)) / number


def c_batch(clib, Q, m, threads, method="ipm"):
    N, n = m.shape
    Qc = np.ascontiguousarray(Q.transpose(0, 2, 1))
    t, z, status = np.empty((N, n)), np.empty((N, n)), np.empty(N, STATUS)
    t[:], z[:], status[:] = 0, 0, np.zeros(1, STATUS)  # touched: no page faults in the timing
    s = clib.settings(threads=threads, method=method)
    p = lambda a: a.ctypes.data_as(ctypes.c_void_p)
    args = (n, ctypes.c_size_t(N), p(Qc), p(m), ctypes.byref(s), p(t), p(z), p(status))
    return lambda: clib.lib.vorta_solve_batch(*args)


def enumeration(Q, m):
    """The exact minimiser by every active set at once, in numpy."""
    if m.shape[1] == 1:
        return np.maximum(m, 0.0)
    Qs = 0.5 * (Q + Q.transpose(0, 2, 1))
    a, b, d = Qs[:, 0, 0], Qs[:, 0, 1], Qs[:, 1, 1]
    m1, m2 = m[:, 0], m[:, 1]
    zero = np.zeros_like(m1)
    cands = [np.stack([zero, zero], 1),
             np.stack([np.maximum(m1 + b * m2 / a, 0), zero], 1),
             np.stack([zero, np.maximum(m2 + b * m1 / d, 0)], 1),
             np.where((m >= 0).all(1, keepdims=True), m, 0.0)]
    values = np.stack([np.einsum("ki,kij,kj->k", c - m, Qs, c - m) for c in cands], 1)
    return np.take_along_axis(np.stack(cands, 1), values.argmin(1)[:, None, None], 1)[:, 0]


def loop_peers(Q, m, count):
    """Seconds per problem of each peer that installs, in a Python loop."""
    out = {}
    Q, m = Q[:count], m[:count]
    n = m.shape[1]
    try:
        from scipy.optimize import lsq_linear, nnls
        U = np.linalg.cholesky(Q).transpose(0, 2, 1)
        b = np.einsum("kij,kj->ki", U, m)
        out["scipy nnls (loop)"] = best(lambda: [nnls(U[k], b[k]) for k in range(count)], 3) / count
        c = max(1, count // 10)
        out["scipy lsq_linear bvls (loop)"] = best(lambda: [lsq_linear(U[k], b[k], bounds=(0, np.inf), method="bvls") for k in range(c)], 3) / c
    except ImportError:
        pass
    H, g = 2 * Q, -2 * np.einsum("kij,kj->ki", Q, m)
    try:
        import daqp
        blower = np.zeros(n)
        bupper = np.full(n, 1e30)
        A = np.zeros((0, n))
        sense = np.zeros(n, dtype=np.int32)
        def run():
            for k in range(count):
                daqp.solve(np.ascontiguousarray(H[k]), g[k], A, bupper, blower, sense)
        out["DAQP (loop)"] = best(run, 3) / count
    except Exception as e:  # noqa: BLE001
        print("DAQP:", e, file=sys.stderr)
    try:
        import osqp
        import scipy.sparse as sp
        c = max(1, count // 10)
        def run():
            for k in range(c):
                solver = osqp.OSQP()
                solver.setup(sp.csc_matrix(np.triu(H[k])), g[k], sp.identity(n, format="csc"), np.zeros(n), np.full(n, np.inf), verbose=False)
                solver.solve()
        out["OSQP (loop, setup + solve)"] = best(run, 3) / c
    except Exception as e:  # noqa: BLE001
        print("OSQP:", e, file=sys.stderr)
    return out


def proxsuite_parallel(Q, m, thread_counts):
    """ProxSuite's dense solve_in_parallel: seconds per problem of the solve
    alone (the batch's set-up, serial, is not counted)."""
    import proxsuite
    N, n = m.shape
    H, g = 2 * Q, -2 * np.einsum("kij,kj->ki", Q, m)
    batch = proxsuite.proxqp.dense.BatchQP()
    for k in range(N):
        qp = batch.init_qp_in_place(n, 0, n)
        qp.settings.eps_abs = 1e-6
        qp.init(H[k], g[k], None, None, np.eye(n), np.zeros(n), np.full(n, 1e20))
    return {threads: best(lambda: proxsuite.proxqp.dense.solve_in_parallel(num_threads=threads, qps=batch), 3) / N
            for threads in thread_counts}


def dask_throughput(N, cores, blocks_per_thread=(1, 4)):
    """Seconds per problem: one process on every core, and a LocalCluster of
    processes on every core for each count of blocks per worker thread. m is
    made and persisted on the workers first, and the results are persisted
    there: the timing is the solve's, with Dask's own costs, not the
    transfer of inputs or results to this process."""
    import dask.array as da
    import distributed
    import vorta.dask
    Q = np.array([[2.0, 0.3], [0.3, 1.0]])
    m = np.random.default_rng(5).standard_normal((N, 2))
    one = best(lambda: vorta.solve_batch(Q, m), 3) / N
    workers = 3 if cores >= 6 else 1
    threads = max(1, cores // workers)
    out = {}
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        for per_thread in blocks_per_thread:
            md = da.random.default_rng(5).standard_normal((N, 2), chunks=(-(-N // (per_thread * workers * threads)), 2)).persist()
            distributed.wait(md)
            def run():
                done = client.persist(list(vorta.dask.solve_batch(Q, md)))
                distributed.wait(done)
            run()
            out[md.numblocks[0]] = best(run, 3) / N
            del md
    return one, out, workers, threads


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--dask", action="store_true")
    ap.add_argument("--out", default=str(ROOT / "docs" / "python-bench"))
    args = ap.parse_args()
    lib = pathlib.Path(os.environ.get("VORTA_C_LIBRARY", ROOT / "build" / "libvorta.so"))
    clib = CLibrary(lib)
    cores = len(os.sched_getaffinity(0))
    sizes = [1000, 100_000] if args.quick else [1000, 100_000, 1_000_000]
    rows = []
    for n in (2, 1):
        Qall, mall = problems(n, sizes[-1])
        for method in ("ipm", "exact"):
            for N in sizes:
                Q, m = Qall[:N], mall[:N]
                for threads in (1, 0):
                    reps = 5 if N < 1_000_000 else 3
                    s = dict(threads=threads, method=method)
                    py = best(lambda: vorta.solve_batch(Q, m, **s), reps) / N
                    out = vorta.solve_batch(Q, m, **s)
                    py_out = best(lambda: vorta.solve_batch(Q, m, out=out, **s), reps) / N
                    c = best(c_batch(clib, Q, m, threads, method), reps) / N
                    case = f"n={n} {method} N={N:.0e} threads={threads or cores}"
                    rows.append((case, "vorta (Python)", py, py / c))
                    rows.append((case, "vorta (Python, out=)", py_out, py_out / c))
                    rows.append((case, "vorta (C)", c, 1.0))
            Q1, m1 = Qall[:1], mall[:1]
            rows.append((f"n={n} {method} N=1", "vorta.solve_batch call", best(lambda: vorta.solve_batch(Q1, m1, method=method), 5, 20000), None))
            rows.append((f"n={n} {method} N=1", "vorta.solve call", best(lambda: vorta.solve(Q1[0], m1[0], method=method), 5, 20000), None))
        N = 100_000
        Q, m = Qall[:N], mall[:N]
        ref = best(lambda: vorta.solve_batch(Q, m, threads=1), 5) / N
        for name, t in loop_peers(Q, m, 2000).items():
            rows.append((f"n={n} peers", name, t, t / ref))
        t = best(lambda: enumeration(Q, m), 5) / N
        rows.append((f"n={n} peers", "numpy active-set enumeration", t, t / ref))
        if n == 2:
            try:
                Np = 100_000
                proxsuite = proxsuite_parallel(Qall[:Np], mall[:Np], (1, cores))
                for threads, t in proxsuite.items():
                    rows.append((f"n=2 N=1e5 threads={threads}", "ProxSuite solve_in_parallel", t, None))
                    for method in ("ipm", "exact"):
                        v = best(lambda: vorta.solve_batch(Qall[:Np], mall[:Np], threads=threads, method=method), 5) / Np
                        rows.append((f"n=2 N=1e5 threads={threads}", f"vorta {method} (Python): ProxSuite / vorta", v, t / v))
            except Exception as e:  # noqa: BLE001
                print("ProxSuite:", e, file=sys.stderr)
    if args.dask:
        N = 20_000_000
        one, cluster, workers, threads = dask_throughput(N, cores)
        rows.append(("n=2 N=2e7 shared Q", "one process, all threads", one, 1.0))
        for blocks, t in cluster.items():
            rows.append(("n=2 N=2e7 shared Q", f"Dask LocalCluster {workers} processes x {threads} threads, {blocks} blocks: throughput / one process's", t, one / t))

    out = pathlib.Path(args.out)
    lines = [f"Machine: {cores} cores ({os.uname().machine}), numpy {np.__version__}, vorta {vorta.__version__}, ISA {vorta.batch_isa()}, "
             f"OPENBLAS_NUM_THREADS={os.environ['OPENBLAS_NUM_THREADS']}.", "",
             "| case | what | time per problem | ratio |", "| --- | --- | ---: | ---: |"]
    for case, what, t, ratio in rows:
        r = "" if ratio is None else f"{ratio:.2f}"
        lines.append(f"| {case} | {what} | {t * 1e9:,.1f} ns | {r} |")
    out.with_suffix(".md").write_text("\n".join(lines) + "\n")
    print("\n".join(lines))
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        fig, ax = plt.subplots(figsize=(9, 0.28 * len(rows) + 1))
        labels = [f"{c}: {w}" for c, w, _, _ in rows]
        ax.barh(range(len(rows)), [t * 1e9 for _, _, t, _ in rows])
        ax.set_yticks(range(len(rows)), labels, fontsize=7)
        ax.invert_yaxis()
        ax.set_xscale("log")
        ax.set_xlabel("time per problem (ns, log scale)")
        fig.tight_layout()
        fig.savefig(out.with_suffix(".png"), dpi=110)
    except ImportError:
        pass


if __name__ == "__main__":
    main()
