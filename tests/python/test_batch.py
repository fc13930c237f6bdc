"""vorta.solve_batch and vorta.solve against the C interface, bit for bit:
corpora of both sizes under every setting and thread count, every layout an
array can arrive in, out=, the errors, Python threads and the GIL."""

import functools
import os
import pathlib
import threading
import time

import numpy as np
import pytest

import vorta
from conftest import FIELDS, METHODS, CSettings, assert_same_result, corpus, same_bits

COUNT = 9000  # threads 0 splits n = 2 into four parts, n = 1 into two


@functools.lru_cache(maxsize=None)
def cached_corpus(n):
    return corpus(n, COUNT, seed=18 + n)


SETTINGS = [
    {},
    {"eps": 1e-10},
    {"eps": 0.5},
    {"max_iters": 0},
    {"max_iters": 1},
    {"max_iters": 3},
    {"refine_steps": 0},
    {"refine_steps": 3},
    {"better_start": 0},
    {"kkt_reg": 0.0},
    {"kkt_reg": 1e-3},
    {"s_init": 0.1, "z_init": 10.0},
    {"resid_tol": 1e-12},
    {"eps": 5e-324, "resid_tol": 1e154},  # the ends of their ranges
    {"method": "exact"},
    # The exact method ignores the interior-point settings.
    {"method": "exact", "eps": 0.5, "max_iters": 0, "better_start": 0, "kkt_reg": 0.0},
]


@pytest.mark.parametrize("threads", [1, 2, 0])
@pytest.mark.parametrize("settings", SETTINGS, ids=lambda s: ",".join(f"{k}={v}" for k, v in s.items()) or "defaults")
@pytest.mark.parametrize("n", [2, 1])
def test_batch_has_the_c_bits(clib, n, settings, threads):
    Q, m = cached_corpus(n)
    result = vorta.solve_batch(Q, m, threads=threads, **settings)
    assert_same_result(result, clib.solve_batch(Q, m, threads=threads, **settings))
    assert result.not_converged == int(np.count_nonzero(~result.converged))


@pytest.mark.parametrize("settings", [{}, {"max_iters": 0}, {"eps": 1e-10, "better_start": 0}, {"method": "exact"}])
@pytest.mark.parametrize("n", [2, 1])
def test_single_solve_has_the_c_bits(clib, n, settings):
    Q, m = cached_corpus(n)
    for k in range(0, COUNT, 23):
        s = vorta.solve(Q[k], m[k], **settings)
        t, z, status = clib.solve(Q[k], m[k], **settings)
        assert same_bits(s.t, t) and same_bits(s.z, z), k
        assert same_bits(s.optval, status["optval"]) and same_bits(s.gap, status["gap"]), k
        assert (s.steps, s.converged) == (status["steps"], bool(status["converged"])), k


def test_asymmetric_q_means_row_i_column_j(clib):
    rng = np.random.default_rng(7)
    Q = np.array([[2.0, 1.5], [-0.5, 1.0]]) + 0.1 * rng.standard_normal((500, 2, 2))
    m = rng.standard_normal((500, 2))
    result = vorta.solve_batch(Q, m)
    assert_same_result(result, clib.solve_batch(Q, m))
    # The transposed matrix is another problem for the method: the comparison
    # above would catch a swap.
    swapped = clib.solve_batch(Q.transpose(0, 2, 1), m)
    assert not same_bits(result.t, swapped["t"])
    single = vorta.solve(Q[3], m[3])
    assert same_bits(single.t, result.t[3])


def misaligned(a):
    """The same values at an address that is not a multiple of 8."""
    raw = bytearray(a.nbytes + 1)
    out = np.frombuffer(raw, dtype=a.dtype, count=a.size, offset=1).reshape(a.shape)
    out[...] = a
    assert out.ctypes.data % 8 != 0
    return out


def strided(a):
    """Every other problem of a twice as long array."""
    big = np.empty((2 * a.shape[0],) + a.shape[1:], a.dtype)
    big[::2] = a
    return big[::2]


# (name, what Q becomes, what m becomes); the reference solves the same values
# as float64.
LAYOUTS = [
    ("c-contiguous", lambda Q: Q, lambda m: m),
    ("Q stored column-major per problem", lambda Q: np.ascontiguousarray(Q.transpose(0, 2, 1)).transpose(0, 2, 1), lambda m: m),
    ("Fortran order", np.asfortranarray, np.asfortranarray),
    ("every other problem", strided, strided),
    ("reversed", lambda Q: Q[::-1].copy()[::-1], lambda m: m[::-1].copy()[::-1]),
    ("misaligned", misaligned, misaligned),
    ("big-endian", lambda Q: Q.astype(">f8"), lambda m: m.astype(">f8")),
    ("float32", lambda Q: Q.astype(np.float32), lambda m: m.astype(np.float32)),
    ("read-only", lambda Q: np.broadcast_to(Q, Q.shape), lambda m: np.broadcast_to(m, m.shape)),
    ("nested lists", lambda Q: Q.tolist(), lambda m: m.tolist()),
    ("memoryview", lambda Q: memoryview(np.ascontiguousarray(Q)), lambda m: memoryview(m)),
]


@pytest.mark.parametrize("n", [2, 1])
@pytest.mark.parametrize("name,make_Q,make_m", LAYOUTS, ids=[c[0] for c in LAYOUTS])
def test_every_layout_has_the_bits_of_its_values(clib, n, name, make_Q, make_m):
    Q, m = cached_corpus(n)
    Q, m = Q[:700], m[:700]
    with np.errstate(over="ignore"):  # float32 holds no 1e150
        given_Q, given_m = make_Q(Q), make_m(m)
    values_Q = np.asarray(given_Q, dtype=np.float64)
    values_m = np.asarray(given_m, dtype=np.float64)
    assert_same_result(vorta.solve_batch(given_Q, given_m, threads=2), clib.solve_batch(values_Q, values_m))


INTEGER_INPUTS = [np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64, np.uint64, np.bool_, np.float16, ">i4"]


@pytest.mark.parametrize("dtype", INTEGER_INPUTS, ids=str)
def test_other_dtypes_are_read_as_their_values(clib, dtype):
    rng = np.random.default_rng(3)
    Q = rng.integers(0, 5, (300, 2, 2)).astype(dtype)
    m = rng.integers(0, 3, (300, 2)).astype(dtype)
    assert_same_result(vorta.solve_batch(Q, m), clib.solve_batch(Q.astype(np.float64), m.astype(np.float64)))


@pytest.mark.parametrize("n", [2, 1])
def test_broadcasting_shares_q_and_m(clib, n):
    Q, m = cached_corpus(n)
    one_Q, one_m = Q[5], m[5]
    many = 5000  # more than a chunk and a part
    cases = [
        (one_Q, m[:many], np.broadcast_to(one_Q, (many, n, n)), m[:many]),
        (one_Q[None], m[:many], np.broadcast_to(one_Q, (many, n, n)), m[:many]),
        (np.broadcast_to(one_Q, (many, n, n)), m[:many], np.broadcast_to(one_Q, (many, n, n)), m[:many]),
        (Q[:many], one_m, Q[:many], np.broadcast_to(one_m, (many, n))),
        (Q[:many], one_m[None], Q[:many], np.broadcast_to(one_m, (many, n))),
        (one_Q, one_m, one_Q[None], one_m[None]),
    ]
    for threads in (1, 0):
        for given_Q, given_m, full_Q, full_m in cases:
            result = vorta.solve_batch(given_Q, given_m, threads=threads)
            assert_same_result(result, clib.solve_batch(full_Q, full_m), f" for Q {np.shape(given_Q)}, m {np.shape(given_m)}")


def test_symmetric_blocks_read_in_place_and_the_others_gathered(clib):
    # Longer than several of the binding's chunks, symmetric to the bit but
    # for one problem in the middle of one chunk and one at the very end: a
    # chunk taken as symmetric wrongly solves its transpose.
    N = 50_000
    rng = np.random.default_rng(9)
    A = rng.standard_normal((N, 2, 2))
    Q = A.transpose(0, 2, 1) @ A + 0.05 * np.eye(2)
    Q[:, 1, 0] = Q[:, 0, 1]
    m = rng.standard_normal((N, 2))
    Q[[24_321, N - 1], 0, 1] += 0.75
    for method in ("ipm", "exact"):
        for threads in (1, 0):
            got = vorta.solve_batch(Q, m, threads=threads, method=method)
            assert_same_result(got, clib.solve_batch(Q, m, method=method), f" ({method}, threads {threads})")


def test_result_shapes_and_dtypes():
    Q, m = cached_corpus(2)
    r = vorta.solve_batch(Q[:10], m[:10])
    assert (r.t.shape, r.z.shape, r.optval.shape, r.gap.shape, r.steps.shape, r.converged.shape) == (
        (10, 2), (10, 2), (10,), (10,), (10,), (10,))
    assert (r.t.dtype, r.optval.dtype, r.steps.dtype, r.converged.dtype) == (np.float64, np.float64, np.int32, np.bool_)
    assert all(getattr(r, f).flags.c_contiguous for f in FIELDS)
    assert len(r) == 10
    empty = vorta.solve_batch(Q[:0], m[:0])
    assert empty.t.shape == (0, 2) and empty.not_converged == 0
    with pytest.raises(ValueError, match="threads"):
        vorta.solve_batch(Q[:0], m[:0], threads=-1)


def test_out_refills_the_same_arrays(clib):
    Q, m = cached_corpus(2)
    first = vorta.solve_batch(Q[:3000], m[:3000])
    arrays = [getattr(first, f) for f in FIELDS]
    again = vorta.solve_batch(Q[3000:6000], m[3000:6000], out=first, max_iters=2)
    assert again is first
    assert all(getattr(again, f) is a for f, a in zip(FIELDS, arrays))
    assert_same_result(again, clib.solve_batch(Q[3000:6000], m[3000:6000], max_iters=2))
    assert again.not_converged == int(np.count_nonzero(~again.converged)) > 0
    with pytest.raises(ValueError, match="out holds 3000 problems of n = 2, not 10 of n = 2"):
        vorta.solve_batch(Q[:10], m[:10], out=first)
    with pytest.raises(TypeError, match="out must be a vorta.Result"):
        vorta.solve_batch(Q[:10], m[:10], out=np.empty((10, 2)))


Q2 = np.eye(2)
M2 = np.ones((4, 2))

# (arguments, keywords, exception, text of the message)
ERRORS = [
    ((Q2, M2), {"tolerance": 1e-3}, TypeError, "solve_batch() got an unexpected keyword argument 'tolerance'"),
    ((Q2, M2), {"verbose": 1}, TypeError, "unexpected keyword argument 'verbose'"),
    ((Q2, M2), {"threads": -1}, ValueError, "settings.threads must be 0 or more (0: as many as gain, 1: the caller's thread only, k: at most k); got -1."),
    ((Q2, M2), {"threads": 1.5}, TypeError, "settings.threads must be an integer, not float"),
    # No int32 holds these: the library's sentence, made here.
    ((Q2, M2), {"max_iters": 2**31}, ValueError, "settings.max_iters must be 0 or more; got 2147483648."),
    ((Q2, M2), {"refine_steps": -2**70}, ValueError, "settings.refine_steps must be 0 or more; got -1180591620717411303424."),
    ((Q2, M2), {"method": "fast"}, ValueError, "settings.method must be 'ipm' or 'exact'; got 'fast'."),
    ((Q2, M2), {"method": "EXACT"}, ValueError, "settings.method must be 'ipm' or 'exact'; got 'EXACT'."),
    ((Q2, M2), {"method": 1}, TypeError, "settings.method must be 'ipm' or 'exact'; got int 1."),
    ((Q2, M2), {"method": None}, TypeError, "settings.method must be 'ipm' or 'exact'; got NoneType None."),
    ((Q2, M2), {"eps": "small"}, TypeError, "settings.eps must be a real number, not str"),
    ((Q2, M2), {"eps": 1j}, TypeError, ""),
    ((np.eye(3), np.ones((4, 3))), {}, ValueError, "n must be 1 or 2: m has shape (4, 3)"),
    ((np.eye(3), np.ones((4, 2))), {}, ValueError, "Q must have shape (N, 2, 2) or (2, 2) for m of shape (4, 2), not (3, 3)"),
    ((np.ones((3, 2, 2)), M2), {}, ValueError, "Q holds 3 problems but m 4"),
    ((np.ones(2), M2), {}, ValueError, "Q must have shape"),
    ((Q2, np.ones((4, 2, 1))), {}, ValueError, "m must have shape (N, n) or (n,), not (4, 2, 1)"),
    ((Q2, 1.0), {}, ValueError, "m must have shape"),
    ((Q2 + 0j, M2), {}, TypeError, "Q must be real, not complex"),
    ((Q2, [["a", "b"]]), {}, ValueError, ""),
    ((Q2, [[1.0, 2.0], [3.0]]), {}, ValueError, ""),
]


@pytest.mark.parametrize("args,kwargs,error,text", ERRORS, ids=[e[3] or e[2].__name__ for e in ERRORS])
def test_errors(args, kwargs, error, text):
    out = vorta.solve_batch(np.eye(2), np.full((4, 2), 7.0))
    before = out.t.copy()
    with pytest.raises(error) as caught:
        vorta.solve_batch(*args, out=out, **kwargs)
    assert text in str(caught.value)
    assert same_bits(out.t, before)  # nothing written


# Values out of their ranges, as the library words them; the first out of
# range in the table's order is named.
OUT_OF_RANGE = [
    {"eps": -1.0},
    {"eps": 0.0},
    {"eps": np.inf},
    {"kkt_reg": np.nan},
    {"kkt_reg": -5e-324},
    {"s_init": -1.0},
    {"z_init": 0.0},
    {"resid_tol": 1e155},
    {"max_iters": -1},
    {"refine_steps": -3},
    {"better_start": 2},
    {"threads": -1},
    {"threads": -1, "z_init": np.nan, "eps": -1.0},
]


@pytest.mark.parametrize("method", ["ipm", "exact"])
@pytest.mark.parametrize("settings", OUT_OF_RANGE, ids=lambda s: ",".join(f"{k}={v}" for k, v in s.items()))
def test_settings_out_of_range_raise_the_librarys_message(clib, settings, method):
    want = clib.settings_message(**settings, method=method)
    assert want.startswith("settings.")
    Q, m = cached_corpus(2)
    calls = [
        lambda: vorta.solve_batch(Q[:10], m[:10], method=method, **settings),
        lambda: vorta.solve_batch(Q[:0, :1, :1], m[:0, :1], method=method, **settings),  # empty, n = 1
        lambda: vorta.solve(Q[0], m[0], method=method, **settings),
        lambda: vorta.solve(Q[0, :1, :1], m[0, :1], method=method, **settings),
    ]
    for call in calls:
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value) == want


@pytest.mark.parametrize("isa,error", [("sse3", vorta.VortaError), ("", None), ("scalar", None)])
def test_the_instruction_set_error(monkeypatch, isa, error):
    monkeypatch.setenv("VORTA_ISA", isa)
    Q, m = cached_corpus(2)
    if error is None:
        vorta.solve_batch(Q[:10], m[:10])
        return
    with pytest.raises(error, match="VORTA_ISA=sse3 is not an instruction set built into this binary"):
        vorta.solve_batch(Q[:10], m[:10])
    with pytest.raises(error):
        vorta.batch_isa()
    vorta.solve(Q[0], m[0])  # one problem runs on no lanes


def test_every_instruction_set_has_the_same_bits(monkeypatch):
    Q, m = cached_corpus(2)
    monkeypatch.delenv("VORTA_ISA", raising=False)
    best = vorta.solve_batch(Q, m)
    for isa in ("scalar", "sse2", "avx2"):
        monkeypatch.setenv("VORTA_ISA", isa)
        try:
            vorta.batch_isa()
        except vorta.VortaError:
            continue
        assert_same_result(vorta.solve_batch(Q, m), {f: getattr(best, f) for f in FIELDS}, f" on {isa}")


def test_check_names_the_first_problem_that_did_not_converge():
    Q, m = cached_corpus(2)
    r = vorta.solve_batch(Q[:50], m[:50], max_iters=2)
    first = int(np.flatnonzero(~r.converged)[0])
    with pytest.raises(vorta.ConvergenceError, match=f"problem {first} did not converge \\({r.not_converged} of 50 did not\\)") as caught:
        vorta.solve_batch(Q[:50], m[:50], max_iters=2, check=True)
    assert caught.value.index == first
    assert same_bits(caught.value.result.t, r.t)
    assert isinstance(caught.value, vorta.VortaError)
    A = np.random.default_rng(2).standard_normal((50, 2, 2))
    vorta.solve_batch(A.transpose(0, 2, 1) @ A + np.eye(2), m[:50], check=True)
    with pytest.raises(vorta.ConvergenceError, match="problem 0 did not converge"):
        vorta.solve(Q[0], m[0], max_iters=0, check=True)


def test_settings_are_the_c_interfaces(clib):
    c = clib.settings()
    defaults = vorta.default_settings()
    assert sorted(defaults) == sorted(name for name, _ in CSettings._fields_)
    assert defaults.pop("method") == "ipm" and c.method == METHODS["ipm"]
    for name, value in defaults.items():
        assert value == getattr(c, name) and type(value) is (float if isinstance(getattr(c, name), float) else int), name
    defaults["eps"] = 1.0  # a copy
    assert vorta.default_settings()["eps"] == 1e-4
    # The signature (and so the stubs) names each with its default.
    for name, value in vorta.default_settings().items():
        assert f"{name}: {type(value).__name__} = {value!r}" in vorta.solve_batch.__nb_signature__[0][0]


def test_the_stubs_name_every_setting():
    stub = pathlib.Path(vorta.__file__).with_name("_vorta.pyi").read_text()
    for name, value in vorta.default_settings().items():
        assert stub.count(f"{name}: {type(value).__name__} = {value!r}") == 2, name  # solve, solve_batch
    assert pathlib.Path(vorta.__file__).with_name("py.typed").exists()


def test_eight_python_threads_at_once(clib):
    Q, m = cached_corpus(2)
    parts = np.array_split(np.arange(COUNT), 8)
    want = [clib.solve_batch(Q[p], m[p]) for p in parts]
    got = [None] * 8
    start = threading.Barrier(8)

    def work(i):
        start.wait()
        for _ in range(20):
            got[i] = vorta.solve_batch(Q[parts[i]], m[parts[i]], threads=1 + i % 3)

    pool = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    for g, w in zip(got, want):
        assert_same_result(g, w)


def test_the_gil_is_released_during_a_batch():
    rng = np.random.default_rng(1)
    N = 1_500_000
    Q = np.broadcast_to(np.array([[2.0, 0.3], [0.3, 1.0]]), (N, 2, 2))
    m = rng.standard_normal((N, 2))
    ticks = [0]
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            ticks[0] += 1

    spinner = threading.Thread(target=spin)
    spinner.start()
    try:
        # The spinner's pace with the GIL to itself ...
        before = ticks[0]
        time.sleep(0.1)
        pace = (ticks[0] - before) / 0.1
        # ... and during the batch.
        before = ticks[0]
        began = time.perf_counter()
        vorta.solve_batch(Q, m, threads=1)
        took = time.perf_counter() - began
        during = ticks[0] - before
    finally:
        stop.set()
        spinner.join()
    # Holding the GIL, the batch would leave the spinner a switch interval or
    # two (5 ms each), a few percent of the batch's time.
    assert took > 0.1
    assert during > 0.3 * pace * took, (during, pace, took)


# The interior-point method stops within eps; the exact one returns the
# minimiser, up to the rounding of its 2 x 2 solve.
NNLS_CASES = [({"eps": 1e-12, "max_iters": 50}, 1e-7), ({"method": "exact"}, 1e-12)]


@pytest.mark.parametrize("settings,tolerance", NNLS_CASES, ids=["ipm", "exact"])
def test_agrees_with_scipy_nnls_on_well_conditioned_problems(settings, tolerance):
    scipy_optimize = pytest.importorskip("scipy.optimize")
    rng = np.random.default_rng(11)
    for n in (2, 1):
        A = rng.standard_normal((400, n, n))
        Q = A.transpose(0, 2, 1) @ A + np.eye(n)
        m = 2 * rng.standard_normal((400, n))
        r = vorta.solve_batch(Q, m, check=True, **settings)
        active = 0
        for k in range(400):
            # (t - m)'Q(t - m) = |U (t - m)|^2 with Q = U'U.
            U = np.linalg.cholesky(Q[k]).T
            x, _ = scipy_optimize.nnls(U, U @ m[k])
            scale = max(1.0, np.abs(x).max())
            assert np.all(np.abs(r.t[k] - x) <= tolerance * scale), (k, r.t[k], x)
            active += np.count_nonzero(x == 0)
        assert 0 < active < 400 * n  # both kinds of component were compared


def test_import_needs_no_dask():
    import subprocess
    import sys

    code = "import sys, vorta; vorta.solve_batch([[1.0]], [[1.0]]); print('dask' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "False"
