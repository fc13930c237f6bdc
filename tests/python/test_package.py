"""The installed package: its version, and an extension that carries the
library and its C++ runtime inside (only the C library is named) and, like
every build of the solver, no fused multiply-add."""

import pathlib
import re
import shutil
import subprocess

import pytest

import vorta
import vorta._vorta

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXTENSION = vorta._vorta.__file__


def test_version_is_the_projects():
    assert vorta.__version__ == (ROOT / "VERSION").read_text().split()[0]


@pytest.mark.skipif(shutil.which("readelf") is None, reason="no readelf (Debian: binutils)")
def test_the_extension_names_only_the_c_library():
    out = subprocess.run(["readelf", "-d", EXTENSION], capture_output=True, text=True, check=True).stdout
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out))
    assert needed <= {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1", "libpthread.so.0"}, needed


@pytest.mark.skipif(shutil.which("objdump") is None, reason="no objdump (Debian: binutils)")
def test_no_fused_multiply_add():
    out = subprocess.run(["objdump", "-d", "--no-show-raw-insn", EXTENSION], capture_output=True, text=True, check=True).stdout
    fused = re.findall(r"\bvf(?:n)?m(?:add|sub)[0-9a-z]*\b", out)
    assert not fused, sorted(set(fused))
