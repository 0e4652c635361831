"""The program backend: the same interface by running the qvr program.

Used where the compiled extension does not import (a Python of another version, a Blender with a
Python of its own). The program is QVR_PROGRAM, else the one beside the package, else the one on
PATH. What the native backend takes from the form's declarations comes from files made from them:
the floats from the JSON Schema (qvr.schema.json beside this file), the array members and the tag
types from _form.py.
"""

import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from contextlib import contextmanager

from . import Error
from . import _form

_HERE = os.path.dirname(os.path.abspath(__file__))
_NAME = "qvr.exe" if os.name == "nt" else "qvr"


def _program():
    explicit = os.environ.get("QVR_PROGRAM")
    if explicit:
        return explicit
    for folder in (_HERE, os.path.dirname(_HERE)):
        candidate = os.path.join(folder, _NAME)
        if os.path.isfile(candidate):
            if not os.access(candidate, os.X_OK):
                # Unpacked from a ZIP (as Blender installs an add-on), which keeps no modes.
                try:
                    os.chmod(candidate, os.stat(candidate).st_mode | 0o111)
                except OSError:
                    continue
            return candidate
    found = shutil.which("qvr")
    if found:
        return found
    raise Error("the qvr program was not found: set QVR_PROGRAM, or put qvr beside the "
                "qvr package or on PATH")


def _run(*arguments):
    program = _program()
    try:
        completed = subprocess.run(
            [program, *arguments], stdin=subprocess.DEVNULL, capture_output=True,
            creationflags=getattr(subprocess, "CREATE_NO_WINDOW", 0))
    except OSError as error:
        raise Error(f"the qvr program {program} cannot be run: {error.strerror}") from None
    return (completed.returncode, completed.stdout,
            completed.stderr.decode("utf-8", "replace"))


class _Input:
    """A path as it is, or bytes in a temporary file whose name no message keeps."""

    def __init__(self, src, folder):
        if isinstance(src, str):
            self.path = src
            self.hidden = None
        else:
            self.path = os.path.join(folder, "input.qvr")
            with open(self.path, "wb") as file:
                file.write(src)
            self.hidden = self.path

    def message(self, text):
        """A message of the program about this input, with a temporary file's name taken out."""
        text = text.rstrip("\n")
        if text.startswith("qvr: "):
            text = text[len("qvr: "):]
        if self.hidden is not None and text.startswith(self.hidden + ": "):
            text = text[len(self.hidden) + 2:]
        return text

    def unreadable(self):
        """Why a path cannot be read as a file, as the program words it; None when it can."""
        if self.hidden is None and not os.path.isfile(self.path):
            status, _, err = _run("dump", self.path)
            if status != 0:
                return Error(self.message(err.splitlines()[0] if err else self.path))
        return None


_OFFSET = re.compile(r" at offset (\d+)$")
_TAG = re.compile(r"\ba ([A-Za-z0-9_]+) tag\b|\ba tag of type (\d+)\b|\bin a type (\d+) tag\b")


def _tag_type(reason):
    """The tag type a reason names last, as its number."""
    found = None
    for match in _TAG.finditer(reason):
        name, number, other = match.groups()
        if name is not None:
            found = _form.TAG_TYPES.get(name, found)
        else:
            found = int(number or other)
    return found


def _failure(message, reason):
    offset = _OFFSET.search(reason)
    return Error(message, offset=int(offset.group(1)) if offset else None,
                 tag_type=_tag_type(reason) if offset else None)


def _read_error(source, err):
    message = source.message(err.splitlines()[0] if err else "the qvr program failed")
    reason = message
    if source.hidden is None and message.startswith(_shown(source.path)):
        reason = message[len(_shown(source.path)):]
    return _failure(message, reason)


def _shown(path):
    # The program shows a path with control bytes made visible; a path that has none is as given.
    return path + ": "


@contextmanager
def _deep():
    """Room for documents as deep as the form allows (a tree of 512 tags nests 1,024 levels),
    which json and the walks here read by recursion."""
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(max(limit, 20000))
    try:
        yield
    finally:
        sys.setrecursionlimit(limit)


# ---- Floats, from the schema --------------------------------------------------------------------

def _float(value):
    return float(value) if type(value) is int else value


def _json_types(node, defs):
    """The JSON types a schema accepts, as Python types."""
    node = _resolve(node, defs)
    kinds = node.get("type")
    if kinds is not None:
        names = kinds if isinstance(kinds, list) else [kinds]
        table = {"object": (dict,), "array": (list,), "string": (str,), "number": (int, float),
                 "integer": (int,), "boolean": (bool,), "null": (type(None),)}
        return tuple(t for name in names for t in table[name])
    for key in ("oneOf", "anyOf"):
        if key in node:
            return tuple(t for branch in node[key] for t in _json_types(branch, defs))
    if "enum" in node or "const" in node:
        values = node.get("enum", [node.get("const")])
        return tuple({type(value) for value in values})
    return (object,)


def _resolve(node, defs):
    while isinstance(node, dict) and "$ref" in node:
        node = defs[node["$ref"].rsplit("/", 1)[1]]
    return node


def _compile(node, defs, made):
    """A function that turns the integers at a float's place into floats, or None."""
    if isinstance(node, dict) and "$ref" in node:
        name = node["$ref"].rsplit("/", 1)[1]
        if name not in made:
            cell = []
            made[name] = lambda value: cell[0](value) if cell[0] else value
            compiled = _compile(defs[name], defs, made)
            cell.append(compiled)
            made[name] = compiled and (lambda value: compiled(value))
        return made[name]
    if not isinstance(node, dict):
        return None
    branches = node.get("oneOf") or node.get("anyOf")
    if branches is not None:
        compiled = [(_json_types(branch, defs), _compile(branch, defs, made))
                    for branch in branches]
        compiled = [(types, function) for types, function in compiled if function]
        if not compiled:
            return None

        def choose(value):
            for types, function in compiled:
                if isinstance(value, types) and not (isinstance(value, bool) and bool not in types):
                    return function(value)
            return value
        return choose
    kind = node.get("type")
    if kind == "number":
        return _float
    if kind == "object" or "properties" in node:
        members = {key: _compile(value, defs, made)
                   for key, value in node.get("properties", {}).items()}
        members = {key: function for key, function in members.items() if function}
        if not members:
            return None

        def members_of(value):
            if type(value) is dict:
                for key, function in members.items():
                    if key in value:
                        value[key] = function(value[key])
            return value
        return members_of
    if kind == "array" or "items" in node or "prefixItems" in node:
        prefix = [_compile(item, defs, made) for item in node.get("prefixItems", [])]
        rest = node.get("items")
        rest = _compile(rest, defs, made) if isinstance(rest, dict) else None
        if not any(prefix) and rest is None:
            return None
        if rest is _float and not prefix:
            return lambda value: [_float(item) for item in value] if type(value) is list else value
        if rest is None and all(function is _float for function in prefix):
            count = len(prefix)

            def floats(value):
                if type(value) is list:
                    value[:count] = [_float(item) for item in value[:count]]
                return value
            return floats

        def items_of(value):
            if type(value) is not list:
                return value
            for i, function in enumerate(prefix):
                if i < len(value) and function:
                    value[i] = function(value[i])
            if rest is not None:
                for i in range(len(prefix), len(value)):
                    value[i] = rest(value[i])
            return value
        return items_of
    return None


_floats = None


def _coerce(document):
    global _floats
    if _floats is None:
        with open(os.path.join(_HERE, "qvr.schema.json"), encoding="utf-8") as file:
            schema = json.load(file)
        _floats = _compile(schema, schema.get("$defs", {}), {}) or (lambda value: value)
    return _floats(document)


# ---- Arrays, from the array members' declarations -----------------------------------------------

def _f32_bits(value):
    """A float of the JSON form (a number or one of its strings) as its 32 bits."""
    if isinstance(value, str):
        if value == "Infinity":
            return 0x7F800000
        if value == "-Infinity":
            return 0xFF800000
        if value == "NaN":
            return 0x7FC00000
        return int(value[len("NaN:0x"):], 16)
    for double, bits in _DOUBLE_ROUNDED:
        if value == double:
            return bits
    return struct.unpack("<I", struct.pack("<f", value))[0]


def _as_array(numpy, values, shape, fields):
    """A list of the form's entries as the member's array."""
    if shape == "records":
        dtype = numpy.dtype([(name, form) for name, form in fields])
        rows = [tuple(entry) for entry in values]
        array = numpy.array(rows, dtype=dtype) if rows else numpy.zeros(0, dtype)
        for index, (name, form) in enumerate(fields):
            if form == "<f4":
                _exact_floats(numpy, array[name], [entry[index] for entry in values])
        return array
    form = fields[0][1]
    if shape == "rows":
        array = numpy.zeros((len(values), len(fields)), dtype=form)
    else:
        array = numpy.zeros(len(values), dtype=form)
    if form == "<f4":
        _exact_floats(numpy, array, values)
    elif values:
        array[...] = values
    return array


def _exact_floats(numpy, target, values):
    """Fills a float32 array from the form's floats, every bit kept."""
    flat = [item for entry in values for item in (entry if isinstance(entry, list) else [entry])]
    if not flat:
        return
    if all(type(item) is float and math.isfinite(item) for item in flat):
        wide = numpy.array(flat, dtype=numpy.float64)
        target[...] = wide.reshape(target.shape)
        # The float nearest the shortest decimal's double is the float itself for every float
        # but two (checked over all 2^32 patterns): 7.038531e-26 and its negative, whose double
        # rounds to the float beside them. The dump's decimal would give the right one.
        for value, bits in _DOUBLE_ROUNDED:
            if (wide == value).any():
                target.view("<u4").reshape(-1)[numpy.flatnonzero(wide == value)] = bits
        return
    bits = numpy.array([_f32_bits(item) for item in flat], dtype="<u4")
    target.view("<u4")[...] = bits.reshape(target.shape) if target.ndim else bits


_DOUBLE_ROUNDED = ((7.038531e-26, 0x15AE43FD), (-7.038531e-26, 0x95AE43FD))


def _groups(numpy, groups, fields):
    """Groups of entries (a list of lists) as the arrays of their sizes and of their entries."""
    (sizes_key, sizes_form), (entries_key, entries_form) = fields
    if not all(isinstance(group, list) for group in groups):
        return None
    sizes = [len(group) for group in groups]
    if any(size > numpy.iinfo(sizes_form).max for size in sizes):
        return None
    entries = [entry for group in groups for entry in group]
    if isinstance(entries_form, str):
        array = _as_array(numpy, entries, "values", (("", entries_form),))
    else:
        array = _as_array(numpy, entries, "records", entries_form)
    return {sizes_key: numpy.array(sizes, dtype=sizes_form), entries_key: array}


def _influences(numpy, skin):
    """A skin's influences as node places and weights, or None for a vertex in the slots form."""
    influences = skin.get("influences")
    slots = skin.get("slotsPerVertex")
    nodes_of_skin = skin.get("nodes")
    if not isinstance(influences, list) or not isinstance(slots, int) or nodes_of_skin is None:
        return None
    places = {}
    for place, name in enumerate(_names_of(nodes_of_skin)):
        if name is not None:
            places.setdefault(name, place)
    count = len(influences)
    nodes = numpy.full((count, slots), -1, dtype=numpy.int32)
    weights = numpy.zeros((count, slots), dtype=numpy.float32)
    weight_bits = weights.view("<u4")
    for vertex, pairs in enumerate(influences):
        if not isinstance(pairs, list) or len(pairs) > slots:
            return None
        for slot, (node, weight) in enumerate(pairs):
            place = places.get(_key(node)) if not isinstance(node, int) else node
            if place is None:
                return None
            nodes[vertex, slot] = place
            weight_bits[vertex, slot] = _f32_bits(weight)
    return {"node": nodes, "weight": weights}


_table = []


def _key(name):
    return json.dumps(name, sort_keys=True)


def _names_of(skin_nodes):
    # A skin's node is a name, a position in the node table (its name counts), or null.
    for node in skin_nodes:
        if isinstance(node, int) and not isinstance(node, bool):
            yield _key(_table[node]) if 0 <= node < len(_table) else None
        elif node is None:
            yield None
        else:
            yield _key(node)


def _matches(document, path):
    """The containers and keys of every member at the path."""
    found = [(None, None, document)]
    for part in path:
        next_found = []
        for _, _, value in found:
            if part == "*":
                if isinstance(value, list):
                    next_found.extend((value, i, item) for i, item in enumerate(value))
            elif isinstance(value, dict) and part in value:
                next_found.append((value, part, value[part]))
        found = next_found
    return found


def _to_arrays(document):
    import numpy
    _table[:] = document.get("nodes", [])
    try:
        for path, shape, fields in _form.ARRAY_MEMBERS:
            for container, key, value in _matches(document, path):
                if not isinstance(value, list):
                    continue
                if shape in ("influences", "groups"):
                    arrays = (_influences(numpy, container) if shape == "influences"
                              else _groups(numpy, value, fields))
                    if arrays is not None:
                        container[key] = arrays
                else:
                    container[key] = _as_array(numpy, value, shape, fields)
    finally:
        _table[:] = []
    return document


# ---- A document as JSON text ---------------------------------------------------------------------

def _refuse(pointer, what):
    raise Error(f"{pointer or 'the document'}: {what}", pointer=pointer)


def _token(key):
    return key.replace("~", "~0").replace("/", "~1")


def _text_of_float(value):
    if math.isnan(value):
        return '"NaN"'
    if math.isinf(value):
        return '"Infinity"' if value > 0 else '"-Infinity"'
    return repr(float(value))


def _f32_text(bits):
    if bits & 0x7F800000 == 0x7F800000:
        if bits & 0x007FFFFF == 0:
            return '"Infinity"' if bits < 0x80000000 else '"-Infinity"'
        return '"NaN"' if bits == 0x7FC00000 else f'"NaN:0x{bits:08X}"'
    return repr(struct.unpack("<f", struct.pack("<I", bits))[0])


_KINDS = "iufb"


def _check_kind(dtype, whole, pointer):
    if dtype.kind not in _KINDS or (dtype.kind == "f" and dtype.itemsize not in (4, 8)):
        _refuse(pointer, "expected an array of integers, floats or bools, not of dtype "
                + str(whole))


def _entry_texts(numpy, array, pointer):
    """The text of each entry of a structured array, or of an array of one or two dimensions."""
    if array.dtype.names:
        if array.ndim != 1:
            _refuse(pointer, "expected a structured array of one dimension")
        columns = []
        for name in array.dtype.names:
            field = array.dtype.fields[name][0]
            if field.shape:
                _refuse(pointer, "expected fields of one value each")
            _check_kind(field, array.dtype, pointer)
            columns.append(_column_texts(numpy, array[name]))
        return (["[" + ", ".join(row) + "]" for row in zip(*columns)] if columns
                else ["[]"] * len(array))
    _check_kind(array.dtype, array.dtype, pointer)
    if array.ndim == 1:
        return _column_texts(numpy, array)
    texts = _column_texts(numpy, array.reshape(-1))
    width = array.shape[1]
    return ["[" + ", ".join(texts[i * width:(i + 1) * width]) + "]"
            for i in range(array.shape[0])]


def _array_text(numpy, array, pointer, out, given):
    array = numpy.ascontiguousarray(array)
    if not array.dtype.names:
        _check_kind(array.dtype, array.dtype, pointer)
    if array.dtype.names or array.ndim in (1, 2):
        out.append("[" + ", ".join(_entry_texts(numpy, array, pointer)) + "]")
    elif array.ndim == 0:
        out.append(_column_texts(numpy, array.reshape(1))[0])
    else:
        _value_text(array.tolist(), pointer, (), out, numpy, given)


def _column_texts(numpy, column):
    kind = column.dtype.kind
    if kind == "b":
        return ["true" if item else "false" for item in column.tolist()]
    if kind in "iu":
        return [str(item) for item in column.tolist()]
    if column.dtype.itemsize == 4:
        finite = numpy.isfinite(column)
        texts = [repr(item) for item in column.astype(numpy.float64).tolist()]
        if not finite.all():
            bits = column.view("<u4")
            for i in numpy.flatnonzero(~finite).tolist():
                texts[i] = _f32_text(int(bits[i]))
        return texts
    return [_text_of_float(item) for item in column.tolist()]


def _influences_text(numpy, value, pointer, out):
    for part in ("node", "weight"):
        if part not in value:
            _refuse(pointer, f'the influences as arrays need "node" and "weight"; "{part}" '
                    "is missing")
    if len(value) != 2:
        _refuse(pointer, 'the influences as arrays hold "node" and "weight" alone')
    try:
        nodes = numpy.ascontiguousarray(value["node"], "int32")
        weights = numpy.ascontiguousarray(value["weight"], "float32")
    except (TypeError, ValueError) as error:
        _refuse(pointer, f"expected arrays of nodes and weights: {error}")
    if nodes.ndim != 2 or weights.ndim != 2 or nodes.shape != weights.shape:
        _refuse(pointer, 'expected "node" and "weight" of one shape (vertices, slots)')
    weight_texts = _column_texts(numpy, weights.reshape(-1))
    width = nodes.shape[1]
    flat_nodes = nodes.reshape(-1).tolist()
    vertices = []
    for vertex in range(nodes.shape[0]):
        pairs = [f"[{flat_nodes[i]}, {weight_texts[i]}]"
                 for i in range(vertex * width, (vertex + 1) * width) if flat_nodes[i] != -1]
        vertices.append("[" + ", ".join(pairs) + "]")
    out.append("[" + ", ".join(vertices) + "]")


def _contiguous(numpy, value, pointer):
    try:
        return numpy.ascontiguousarray(value)
    except (TypeError, ValueError):
        _refuse(pointer, "expected an array numpy can read")


def _group_sizes(numpy, value, form, pointer):
    """The sizes of groups: integers from 0 to the most their type holds, each refused at its
    own place."""
    sizes = _contiguous(numpy, value, pointer)
    if sizes.ndim != 1 or (sizes.size and sizes.dtype.kind not in "iu"):
        _refuse(pointer, "expected a 1-D array of integers, each group's size")
    most = numpy.iinfo(form).max
    listed = sizes.tolist()
    for group, size in enumerate(listed):
        if not 0 <= size <= most:
            _refuse(f"{pointer}/{group}", f"expected a group size from 0 to {most} (a group's size "
                    f"is a byte), not {size}")
    return listed


def _groups_text(numpy, value, fields, pointer, out, given):
    """RCN groups as arrays, as the lists of each group's entries: the sizes checked here, where
    their places are known; a failure the build names in a group is named in the arrays by
    _given_pointer."""
    (sizes_key, sizes_form), (entries_key, _) = fields
    both = f'"{sizes_key}" and "{entries_key}"'
    for part in (sizes_key, entries_key):
        if part not in value:
            _refuse(pointer, f'the groups as arrays need {both}; "{part}" is missing')
    if len(value) != 2:
        _refuse(pointer, f"the groups as arrays hold {both} alone")
    if numpy is None:
        import numpy
    sizes = _group_sizes(numpy, value[sizes_key], sizes_form, f"{pointer}/{sizes_key}")
    entries_pointer = f"{pointer}/{entries_key}"
    entries = _contiguous(numpy, value[entries_key], entries_pointer)
    if entries.ndim == 0 or (entries.ndim > 2 and not entries.dtype.names):
        _refuse(entries_pointer, "expected an array of the groups' entries, of one or two "
                "dimensions")
    texts = _entry_texts(numpy, entries, entries_pointer)
    if len(texts) != sum(sizes):
        _refuse(entries_pointer, f"expected {sum(sizes)} entries, the sum of the group sizes, "
                f"not {len(texts)}")
    given.append((pointer, sizes_key, entries_key, sizes))
    pieces = []
    start = 0
    for size in sizes:
        pieces.append("[" + ", ".join(texts[start:start + size]) + "]")
        start += size
    out.append("[" + ", ".join(pieces) + "]")


def _given_pointer(pointer, given):
    """A pointer the build names in groups given as lists of lists, as the place in the arrays
    given: a group as its size, an entry of a group as its place among all the entries."""
    for groups, sizes_key, entries_key, sizes in given:
        if not pointer.startswith(groups + "/"):
            continue
        tokens = pointer[len(groups) + 1:].split("/")
        if not tokens[0].isdigit() or int(tokens[0]) >= len(sizes):
            return pointer
        group = int(tokens[0])
        if len(tokens) == 1:
            return f"{groups}/{sizes_key}/{group}"
        if not tokens[1].isdigit():
            return pointer
        entry = sum(sizes[:group]) + int(tokens[1])
        return "/".join([f"{groups}/{entries_key}/{entry}", *tokens[2:]])
    return pointer


def _array_member(path, shapes):
    """The array member of one of the shapes at the path: (shape, fields), or None."""
    for pattern, shape, fields in _form.ARRAY_MEMBERS:
        if shape in shapes and len(path) == len(pattern) and all(
                want == part for want, part in zip(pattern, path)):
            return shape, fields
    return None



def _value_text(value, pointer, path, out, numpy, given, depth=0):
    if value is None:
        out.append("null")
    elif value is True:
        out.append("true")
    elif value is False:
        out.append("false")
    elif isinstance(value, int):
        out.append(int.__repr__(value))
    elif isinstance(value, float):
        out.append(_text_of_float(value))
    elif isinstance(value, str):
        try:
            value.encode("utf-8")
        except UnicodeEncodeError:
            _refuse(pointer, "expected text that UTF-8 can hold (a str without lone surrogates)")
        out.append(json.dumps(value, ensure_ascii=False))
    elif isinstance(value, dict):
        _nest(pointer, depth)
        arrays = _array_member(path, ("influences", "groups"))
        if arrays and arrays[0] == "influences":
            _influences_text(numpy, value, pointer, out)
            return
        if arrays:
            _groups_text(numpy, value, arrays[1], pointer, out, given)
            return
        out.append("{")
        for i, (key, member) in enumerate(list(value.items())):
            if not isinstance(key, str):
                _refuse(pointer, f"expected keys that are str, not {type(key).__name__}")
            try:
                key.encode("utf-8")
            except UnicodeEncodeError:
                _refuse(pointer, "expected keys that UTF-8 can hold (a str without lone "
                        "surrogates)")
            if i:
                out.append(", ")
            out.append(json.dumps(key, ensure_ascii=False) + ": ")
            _value_text(member, f"{pointer}/{_token(key)}", path + (key,), out, numpy, given,
                        depth + 1)
        out.append("}")
    elif isinstance(value, (list, tuple)):
        _nest(pointer, depth)
        out.append("[")
        for i, item in enumerate(value):
            if i:
                out.append(", ")
            _value_text(item, f"{pointer}/{i}", path + ("*",), out, numpy, given, depth + 1)
        out.append("]")
    elif hasattr(value, "dtype"):
        _nest(pointer, depth)
        if numpy is None:
            import numpy
        _array_text(numpy, value, pointer, out, given)
    else:
        _refuse(pointer, "expected a JSON value (a dict, list, str, int, float, bool, None or a "
                f"numpy array), not {type(value).__name__}")


def _nest(pointer, depth):
    if depth >= 1024:
        _refuse(pointer, "nested deeper than 1024 levels")


# ---- The interface -------------------------------------------------------------------------------

def load(src, arrays):
    with tempfile.TemporaryDirectory(prefix="qvr-") as folder:
        source = _Input(src, folder)
        unreadable = source.unreadable()
        if unreadable:
            raise unreadable
        status, out, err = _run("dump", source.path)
        if status != 0:
            raise _read_error(source, err)
    with _deep():
        document = _coerce(json.loads(out))
    return _to_arrays(document) if arrays else document


def build(doc):
    import sys
    numpy = sys.modules.get("numpy")
    pieces = []
    given = []  # the groups given as arrays
    with _deep():
        _value_text(doc, "", (), pieces, numpy, given)
    with tempfile.TemporaryDirectory(prefix="qvr-") as folder:
        text = os.path.join(folder, "document.json")
        output = os.path.join(folder, "built.qvr")
        with open(text, "w", encoding="utf-8") as file:
            file.writelines(pieces)
        del pieces
        status, _, err = _run("build", text, "-o", output)
        if status != 0:
            message = err.splitlines()[0] if err else "the qvr program failed"
            for prefix in ("qvr: " + text + ": ", "qvr: "):
                if message.startswith(prefix):
                    message = message[len(prefix):]
                    break
            pointer = None
            if message.startswith("/"):
                pointer = message.split(": ", 1)[0]
                named = _given_pointer(pointer, given)
                message = named + message[len(pointer):]
                pointer = named
            elif message.startswith("the document: "):
                pointer = ""
            raise Error(message, pointer=pointer)
        with open(output, "rb") as file:
            return file.read()


def convert(src):
    with tempfile.TemporaryDirectory(prefix="qvr-") as folder:
        source = _Input(src, folder)
        unreadable = source.unreadable()
        if unreadable:
            raise unreadable
        outputs = os.path.join(folder, "out")
        status, out, err = _run("convert", "-j", "1", source.path, "-o", outputs)
        line = out.decode("utf-8", "replace").splitlines()[0] if out else err
        if line.startswith("failed: "):
            message = source.message(line[len("failed: "):])
            reason = message
            if source.hidden is None and message.startswith(_shown(source.path)):
                reason = message[len(_shown(source.path)):]
            raise _failure(message, reason)
        if line.startswith("already version 2: "):
            shown = "" if source.hidden else line[len("already version 2: "):] + ": "
            raise Error(shown + "already version 2, nothing to convert")
        if status != 0:
            raise Error(source.message(err or line))
        for root, _, files in os.walk(outputs):
            for name in files:
                with open(os.path.join(root, name), "rb") as file:
                    return file.read()
        raise Error(source.message(line))


_OUTCOMES = {"converted": "converts", "already": "already", "failed": "fails"}


def check(src):
    with tempfile.TemporaryDirectory(prefix="qvr-") as folder:
        source = _Input(src, folder)
        unreadable = source.unreadable()
        if unreadable:
            raise unreadable
        _, out, err = _run("check", "--json", "-j", "1", source.path)
    try:
        said = json.loads(out.splitlines()[0])
    except (ValueError, IndexError):
        raise Error(source.message(err or "the qvr program failed")) from None
    result = {"outcome": _OUTCOMES.get(said["outcome"]), "version": said["version"],
              "reason": None, "offset": None, "tag_type": None, "not_carried_over": None}
    failure = said.get("failure")
    differently = said.get("reencodesDifferently")
    if failure:
        offset = failure.get("offset")
        reason = failure["reason"]
        result.update(reason=reason if offset is None else f"{reason} at offset {offset}",
                      offset=offset, tag_type=failure.get("type") if offset is not None else None)
    elif differently:
        shown = differently["name"] or f"type {differently['type']}"
        result.update(reason=f"re-encodes differently from offset {differently['offset']} "
                             f"(in a {shown} tag)",
                      offset=differently["offset"], tag_type=differently["type"])
    if result["outcome"] == "converts":
        result["not_carried_over"] = said.get("notCarriedOver")
    return result


def diff(a, b):
    with tempfile.TemporaryDirectory(prefix="qvr-") as folder:
        sources = []
        for index, src in enumerate((a, b)):
            side = os.path.join(folder, str(index))
            os.mkdir(side)
            source = _Input(src, side)
            unreadable = source.unreadable()
            if unreadable:
                raise unreadable
            sources.append(source)
        status, out, err = _run("diff", "--json", sources[0].path, sources[1].path)
        if status == 2:
            message = err.splitlines()[0] if err else "the qvr program failed"
            for source in sources:
                if message.startswith("qvr: " + source.path + ": "):
                    raise _read_error(source, message)
            raise Error(sources[0].message(message))
    return json.loads(out)["differences"]

