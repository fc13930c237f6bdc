"""The exceptions of vorta, defined in Python so that type checkers see them;
the extension raises these very classes."""


class VortaError(RuntimeError):
    """The processor cannot run what the environment asks for (VORTA_ISA);
    also the base of ConvergenceError."""


class ConvergenceError(VortaError):
    """A problem did not converge and check=True was given: ``index`` is the
    first such problem, ``result`` what was computed."""

    index: int
    result: object
