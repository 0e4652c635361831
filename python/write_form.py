"""Writes qvr/_form.py, the array members and tag types of the native extension's declarations,
for the program backend. The tests check that the committed file is current:

    PYTHONPATH=build/python/site /usr/bin/python3 python/write_form.py
"""

import os
import sys

HEADER = '''"""The array members and tag types, as the native extension declares them (do not edit).

Written by python/write_form.py from the extension; the tests check that it is current.
"""
'''


def text():
    # The built package (PYTHONPATH), not the sources beside this script.
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path[:] = [p for p in sys.path if os.path.abspath(p or ".") != here]
    from qvr import _qvr
    lines = [HEADER, "# (path, shape, ((field name, numpy type), ...)) of every member that",
             "# load(arrays=True) gives as an array; groups are an object of two arrays, their",
             "# sizes and their entries, whose type is the fields of a record where the entries",
             "# are records.", "ARRAY_MEMBERS = ("]
    for path, shape, fields in _qvr.array_members():
        lines.append(f"    ({tuple(path)!r}, {shape!r}, {tuple(tuple(f) for f in fields)!r}),")
    lines.append(")")
    lines.append("")
    lines.append("# Tag types by name.")
    lines.append("TAG_TYPES = {")
    for name, number in _qvr.tag_types():
        lines.append(f"    {name!r}: {number},")
    lines.append("}")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "qvr", "_form.py")
    with open(target, "w", encoding="utf-8") as file:
        file.write(text())
    sys.stdout.write(f"wrote {target}\n")
