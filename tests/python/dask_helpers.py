"""What the Dask tests ship to workers besides vorta: an importable module, so
that it pickles by reference as vorta.dask's block function does."""

import time


def slow(block):
    """A block that takes long enough for a worker to be killed meanwhile."""
    time.sleep(0.15)
    return block
