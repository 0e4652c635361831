"""The native backend: the compiled extension over the core."""

import json

from . import Error
from . import _qvr

_qvr.set_error(Error)

load = _qvr.load
build = _qvr.build
convert = _qvr.convert
check = _qvr.check


def _value(text, cut):
    # A value cut short stands as its text, as qvr diff --json gives it.
    return text if cut else json.loads(text)


def diff(a, b):
    differences = []
    for pointer, a_text, a_cut, b_text, b_cut, more in _qvr.diff(a, b):
        entry = {"pointer": pointer}
        if more:
            entry["more"] = more
        else:
            if a_text is not None:
                entry["a"] = _value(a_text, a_cut)
            if b_text is not None:
                entry["b"] = _value(b_text, b_cut)
        differences.append(entry)
    return differences
