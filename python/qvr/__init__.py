"""Cloth-simulation files (.qvr) from Python, on the same core as the qvr program.

    doc = qvr.load("cape.qvr")                 # the JSON form as Python values
    doc = qvr.load("cape.qvr", arrays=True)    # its large lists as numpy arrays
    data = qvr.build(doc)                      # the version-2 file, as qvr build writes it
    data = qvr.convert("old.qvr")              # what qvrconv writes for a version-1 file
    qvr.check("cape.qvr").outcome              # "converts", "already" or "fails"
    qvr.diff("a.qvr", "b.qvr")                 # as qvr diff --json's differences

docs/python.md describes the interface. The compiled extension is used where it imports
(`qvr.backend == "native"`); elsewhere the package runs the qvr program for the same interface
(`"program"`: found through QVR_PROGRAM, beside the package, then on PATH). QVR_BACKEND=program
chooses the program.
"""

import os as _os

__all__ = ["Error", "CheckResult", "load", "build", "convert", "check", "diff", "backend"]


class Error(ValueError):
    """A failure of qvr: its text as qvr says it.

    `offset` and `tag_type` name the tag of a file that fails to read (None where the reason
    names none); `pointer` is the JSON Pointer of a document's value that fails to build.
    """

    def __init__(self, message, offset=None, tag_type=None, pointer=None):
        super().__init__(message)
        self.offset = offset
        self.tag_type = tag_type
        self.pointer = pointer


class CheckResult:
    """What qvr check says of a file.

    outcome: "converts" (version 1), "already" (a version-2 file that reads) or "fails";
    version: 1, 2, or None when the file did not read far enough to tell; reason and offset:
    why it fails, or where a version-2 file re-encodes differently (None otherwise); tag_type:
    the tag type there; not_carried_over: for a file that converts, the tags written bare, as
    qvr info --json's notCarriedOver ({"type", "name", "count", "firstOffset"} each), else None.
    """

    __slots__ = ("outcome", "version", "reason", "offset", "tag_type", "not_carried_over")

    def __init__(self, outcome, version, reason, offset, tag_type, not_carried_over):
        self.outcome = outcome
        self.version = version
        self.reason = reason
        self.offset = offset
        self.tag_type = tag_type
        self.not_carried_over = not_carried_over

    def __eq__(self, other):
        return isinstance(other, CheckResult) and all(
            getattr(self, name) == getattr(other, name) for name in self.__slots__)

    def __repr__(self):
        fields = ", ".join(f"{name}={getattr(self, name)!r}" for name in self.__slots__)
        return f"CheckResult({fields})"


def _choose():
    wanted = _os.environ.get("QVR_BACKEND", "")
    if wanted not in ("", "native", "program"):
        raise ImportError(f"QVR_BACKEND must be native or program, not {wanted!r}")
    if wanted != "program":
        try:
            from . import _native
            return "native", _native
        except ImportError:
            if wanted == "native":
                raise
    from . import _program
    return "program", _program


backend, _backend = _choose()


def _source(src):
    """A path as str, or the bytes of a file (any bytes-like object)."""
    if isinstance(src, (str, _os.PathLike)):
        return _os.fsdecode(_os.fspath(src))
    try:
        return memoryview(src).cast("B")
    except TypeError:
        raise Error(f"expected a path or the bytes of a file, not {type(src).__name__}") from None


def load(src, *, arrays=False):
    """The file's JSON form (a version-1 file as its conversion) as Python values."""
    return _backend.load(_source(src), bool(arrays))


def build(doc):
    """The version-2 file a document describes, as qvr build writes it."""
    return _backend.build(doc)


def convert(src):
    """What qvrconv writes for a version-1 file; a version-2 file raises Error."""
    return _backend.convert(_source(src))


def check(src):
    """What qvr check says of the file, as a CheckResult."""
    return CheckResult(**_backend.check(_source(src)))


def diff(a, b):
    """The differences of two files' JSON forms, as qvr diff --json's "differences"."""
    return _backend.diff(_source(a), _source(b))
