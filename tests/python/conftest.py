"""Shared by the Python suites: the C interface through ctypes (the reference
for every bit), seeded corpora and the bit comparison."""

import ctypes
import os
import pathlib

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


class CSettings(ctypes.Structure):
    # vorta_settings, in the header's order.
    _fields_ = [
        ("eps", ctypes.c_double),
        ("resid_tol", ctypes.c_double),
        ("kkt_reg", ctypes.c_double),
        ("s_init", ctypes.c_double),
        ("z_init", ctypes.c_double),
        ("max_iters", ctypes.c_int32),
        ("refine_steps", ctypes.c_int32),
        ("better_start", ctypes.c_int32),
        ("threads", ctypes.c_int32),
        ("method", ctypes.c_int32),
    ]


# vorta_settings.method's numbers (VORTA_METHOD_IPM, VORTA_METHOD_EXACT) by
# the names Python gives.
METHODS = {"ipm": 0, "exact": 1}


STATUS = np.dtype(
    [("optval", "<f8"), ("gap", "<f8"), ("steps", "<i4"), ("converged", "<i4")], align=True
)


class CLibrary:
    """vorta_solve_batch and vorta_solve on numpy's (N, n, n) row-major Q."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        self.lib.vorta_solve_batch.restype = ctypes.c_int
        self.lib.vorta_solve.restype = ctypes.c_int
        self.lib.vorta_error_message.restype = ctypes.c_char_p
        self.lib.vorta_check_settings.restype = ctypes.c_int

    def settings(self, **given):
        s = CSettings()
        self.lib.vorta_default_settings(ctypes.byref(s))
        for key, value in given.items():
            setattr(s, key, METHODS[value] if key == "method" else value)
        return s

    def settings_message(self, **given):
        """vorta_check_settings' sentence for these settings ("" if valid)."""
        text = ctypes.create_string_buffer(512)
        self.lib.vorta_check_settings(ctypes.byref(self.settings(**given)), text, ctypes.c_size_t(512))
        return text.value.decode()

    def solve_batch(self, Q, m, **settings):
        m = np.ascontiguousarray(m, dtype=np.float64)
        count, n = m.shape
        # Column-major blocks: the transpose of each row-major Q[k].
        Qc = np.ascontiguousarray(np.broadcast_to(Q, (count, n, n)).transpose(0, 2, 1), dtype=np.float64)
        t = np.empty((count, n))
        z = np.empty((count, n))
        status = np.empty(count, STATUS)
        s = self.settings(**settings)
        p = lambda a: a.ctypes.data_as(ctypes.c_void_p)
        code = self.lib.vorta_solve_batch(n, ctypes.c_size_t(count), p(Qc), p(m), ctypes.byref(s), p(t), p(z), p(status))
        assert code == 0, self.lib.vorta_error_message(code)
        return {
            "t": t,
            "z": z,
            "optval": status["optval"].copy(),
            "gap": status["gap"].copy(),
            "steps": status["steps"].copy(),
            "converged": status["converged"] != 0,
        }

    def solve(self, Q, m, **settings):
        n = len(m)
        Qc = np.ascontiguousarray(np.asarray(Q, dtype=np.float64).T)
        m = np.ascontiguousarray(m, dtype=np.float64)
        t = np.empty(n)
        z = np.empty(n)
        status = np.empty(1, STATUS)
        s = self.settings(**settings)
        p = lambda a: a.ctypes.data_as(ctypes.c_void_p)
        assert self.lib.vorta_solve(n, p(Qc), p(m), ctypes.byref(s), p(t), p(z), p(status)) == 0
        return t, z, status[0]


@pytest.fixture(scope="session")
def clib():
    given = os.environ.get("VORTA_C_LIBRARY")
    path = pathlib.Path(given) if given else ROOT / "build" / "libvorta.so"
    if not path.exists():
        if given:
            pytest.fail(f"VORTA_C_LIBRARY={given} does not exist")
        pytest.skip("no C library to compare with (build/libvorta.so, or set VORTA_C_LIBRARY)")
    return CLibrary(path)


def corpus(n, count, seed):
    """Random positive definite problems, then rows that stress the method:
    asymmetric, singular, zero and indefinite Q, extreme scales, NaN and inf."""
    rng = np.random.default_rng(seed)
    A = rng.standard_normal((count, n, n))
    Q = A.transpose(0, 2, 1) @ A + 0.05 * np.eye(n)
    m = rng.standard_normal((count, n))
    k = count // 20
    rows = iter(range(0, count, max(1, count // (12 * k + 1))))
    def some():
        return [next(rows) for _ in range(k)]
    if n == 2:
        Q[some(), 0, 1] += rng.uniform(-1, 1, k)  # asymmetric
        r = some()
        v = rng.standard_normal((k, 2))
        Q[r] = v[:, :, None] * v[:, None, :]  # rank one
        Q[some(), 1, 1] *= -1  # indefinite
    Q[some()] = 0.0
    Q[some()] *= 1e150
    Q[some()] *= 1e-150
    m[some()] *= 1e100
    Q[some(), 0, 0] = np.nan
    m[some(), 0] = np.inf
    m[some(), -1] = -np.inf
    return Q, m


def same_bits(a, b):
    """Equal to the last bit; any two NaNs count as equal."""
    a = np.asarray(a)
    b = np.asarray(b)
    if a.shape != b.shape or a.dtype != b.dtype:
        return False
    if a.dtype.kind == "f":
        both_nan = np.isnan(a) & np.isnan(b)
        bits_a = a.view(np.uint64 if a.itemsize == 8 else np.uint32)
        bits_b = b.view(bits_a.dtype)
        return bool(np.all((bits_a == bits_b) | both_nan))
    return bool(np.array_equal(a, b))


FIELDS = ("t", "z", "optval", "gap", "steps", "converged")


def assert_same_result(result, reference, where=""):
    for field in FIELDS:
        got = getattr(result, field)
        want = reference[field]
        if isinstance(want, np.ndarray):
            want = want.astype(got.dtype, copy=False)
        assert same_bits(got, want), f"{field} differs{where}"
