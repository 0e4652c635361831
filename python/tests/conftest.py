"""The Python tests' fixtures: the project's test files (made by its own tag builder and dump), the
programs of the same build, and the document of a file as qvr dump gives it."""

import json
import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("QVR_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
QVR = os.environ.get("QVR_TEST_QVR", "qvr")
QVRCONV = os.environ.get("QVR_TEST_QVRCONV", "qvrconv")

# Every file of the fuzz corpus and the regressions, and the sample.
FILES = sorted([*SOURCE.glob("tests/fuzz/corpus/*.qvr"), *SOURCE.glob("tests/fuzz/regressions/*"),
                SOURCE / "examples/sample.qvr"])


def run(*arguments):
    return subprocess.run([QVR, *map(str, arguments)], capture_output=True, stdin=subprocess.DEVNULL)


def dumped(path):
    """qvr dump's document of the file, or None when it has none."""
    completed = run("dump", path)
    return json.loads(completed.stdout) if completed.returncode == 0 else None


def converted(path, folder):
    """What qvrconv writes for the file, or None for one it does not convert."""
    copy = pathlib.Path(folder) / "in.qvr"
    copy.write_bytes(pathlib.Path(path).read_bytes())
    subprocess.run([QVRCONV, str(copy)], capture_output=True, stdin=subprocess.DEVNULL)
    output = pathlib.Path(folder) / "in_reformat.qvr"
    return output.read_bytes() if output.exists() else None


@pytest.fixture(params=FILES, ids=lambda path: path.name)
def test_file(request):
    return request.param


@pytest.fixture(scope="session")
def sample():
    return SOURCE / "examples/sample.qvr"
