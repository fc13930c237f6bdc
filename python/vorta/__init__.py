"""vorta: minimise (t - m)'Q(t - m) over t >= 0 for n = 1 or 2, one problem or many.

    import numpy as np, vorta
    r = vorta.solve_batch(Q, m)     # Q (N, n, n) or (n, n), m (N, n)
    r.t, r.z, r.optval, r.gap, r.steps, r.converged, r.not_converged

Settings are keyword arguments with the C interface's names and defaults
(vorta.default_settings()). vorta.dask spreads a batch over a Dask cluster;
it is imported only when asked for.
"""

from ._errors import ConvergenceError, VortaError
from ._vorta import (
    Result,
    Solution,
    batch_isa,
    default_settings,
    solve,
    solve_batch,
)
from ._vorta import __version__ as _version

__version__: str = _version

__all__ = [
    "ConvergenceError",
    "Result",
    "Solution",
    "VortaError",
    "__version__",
    "batch_isa",
    "default_settings",
    "solve",
    "solve_batch",
]
