"""The qvr package against the programs of the same build, under the backend QVR_BACKEND names.

Every test file loads equal to its dump and builds back to its bytes, in both forms; convert,
check and diff agree with the programs; each kind of failure raises qvr.Error with its place."""

import json
import os
import pathlib
import random
import struct
import threading

import numpy
import pytest

import qvr
from conftest import FILES, SOURCE, converted, dumped, run


def shape_of(value):
    """A value with every dict as its items in order and every float marked, so that two
    documents compare equal only when their members' order and their floats' places agree."""
    if isinstance(value, dict):
        return ("dict", [(key, shape_of(member)) for key, member in value.items()])
    if isinstance(value, list):
        return ("list", [shape_of(item) for item in value])
    if isinstance(value, float):
        return ("float", struct.pack("<d", value))
    return (type(value).__name__, value)


SPECIAL = {"Infinity": 0x7F800000, "-Infinity": 0xFF800000, "NaN": 0x7FC00000}


def as_bits(value):
    """A float of either form (a number, one of the form's strings) as its 32 bits."""
    if isinstance(value, str):
        return SPECIAL.get(value) or int(value[len("NaN:0x"):], 16)
    return struct.unpack("<I", struct.pack("<f", value))[0]


def floats_as_bits(value):
    """A document of either form with its arrays as lists and every float as its 32 bits."""
    if isinstance(value, dict):
        if set(value) == {"node", "weight"} and isinstance(value["node"], numpy.ndarray):
            weights = value["weight"].view("<u4")
            return [[[int(node), ("f", int(weight))] for node, weight in zip(nodes, row)
                     if node != -1] for nodes, row in zip(value["node"], weights)]
        if set(value) in ({"sizes", "values"}, {"sizes", "entries"}) and \
                isinstance(value["sizes"], numpy.ndarray):
            # Groups: their entries, cut where each group ends.
            entries = floats_as_bits(value.get("values", value.get("entries")))
            ends = numpy.cumsum(value["sizes"], dtype=numpy.int64).tolist()
            return [entries[end - size:end] for end, size in zip(ends, value["sizes"].tolist())]
        return {key: floats_as_bits(member) for key, member in value.items()}
    if isinstance(value, (list, tuple)):
        return [floats_as_bits(item) for item in value]
    if isinstance(value, numpy.ndarray):
        if value.dtype.names:
            return [[floats_as_bits(row[name]) for name in value.dtype.names] for row in value]
        if value.dtype == numpy.float32:
            if value.ndim == 1:
                return [("f", int(b)) for b in value.view("<u4")]
            return [[("f", int(b)) for b in row] for row in value.view("<u4")]
        return value.tolist()
    if isinstance(value, numpy.generic):
        return ("f", int(numpy.float32(value).view("<u4"))) if value.dtype == numpy.float32 \
            else value.item()
    if isinstance(value, float) or (isinstance(value, str) and (
            value in SPECIAL or value.startswith("NaN:0x"))):
        return ("f", as_bits(value))
    return value


def influences_as_places(document):
    """The plain form with each skin's influences naming their nodes by place, as the arrays do:
    a name is the first place of the skin's node list that holds it."""
    table = document["nodes"]
    for mesh in document["meshes"]:
        skin = mesh.get("skin")
        if not skin or not all(isinstance(pairs, list) for pairs in skin["influences"]):
            continue
        places = {}
        for place, node in enumerate(skin["nodes"]):
            name = table[node] if isinstance(node, int) and 0 <= node < len(table) else node
            places.setdefault(json.dumps(name), place)
        skin["influences"] = [[[node if isinstance(node, int) else places[json.dumps(node)],
                                weight] for node, weight in pairs] for pairs in skin["influences"]]
    return document


def test_backend_is_the_one_asked_for():
    assert qvr.backend == os.environ.get("QVR_BACKEND", qvr.backend)


# ---- Every test file ---------------------------------------------------------------------------

def test_file_loads_as_its_dump_and_builds_back(test_file, tmp_path):
    document = dumped(test_file)
    if document is None:
        with pytest.raises(qvr.Error):
            qvr.load(test_file)
        return
    loaded = qvr.load(test_file)
    assert loaded == document
    assert [shape_of(loaded)] == [shape_of(qvr.load(test_file.read_bytes()))]
    # Members in the dump's order, floats as floats: the dump's text read with every number
    # that stands at a float's place made a float.
    assert list(loaded) == list(document)
    # What qvr build writes for the dump: the conversion of a version-1 file, the file itself
    # for one the converter wrote.
    run("dump", test_file, "-o", tmp_path / "dump.json")
    built = run("build", tmp_path / "dump.json", "-o", tmp_path / "built.qvr")
    arrays = qvr.load(test_file, arrays=True)
    if built.returncode != 0:
        # A form that does not build back (an output whose tables it lacks): refused alike.
        said = built.stderr.decode().splitlines()[0]
        for document in (loaded, arrays):
            with pytest.raises(qvr.Error) as raised:
                qvr.build(document)
            assert said.endswith(": " + str(raised.value))
        return
    expected = (tmp_path / "built.qvr").read_bytes()
    assert expected == (converted(test_file, tmp_path) or expected)
    assert qvr.build(loaded) == expected
    assert qvr.build(arrays) == expected
    assert floats_as_bits(arrays) == floats_as_bits(influences_as_places(loaded))


def test_floats_stand_where_the_form_has_floats():
    # Both backends find the floats alike: the native one from the dump's events, the program
    # one from the schema.
    try:
        from qvr import _native, _program
    except ImportError:
        pytest.skip("the native backend does not import here")
    for path in FILES:
        if dumped(path) is not None:
            assert shape_of(_native.load(str(path), False)) == \
                shape_of(_program.load(str(path), False)), path.name


def test_convert_writes_what_qvrconv_writes(test_file, tmp_path):
    expected = converted(test_file, tmp_path)
    if expected is None:
        with pytest.raises(qvr.Error):
            qvr.convert(test_file)
    else:
        assert qvr.convert(test_file) == expected
        assert qvr.convert(bytearray(test_file.read_bytes())) == expected


def test_check_says_what_qvr_check_says(test_file):
    line = run("check", "-j", "1", test_file).stdout.decode().splitlines()[0]
    result = qvr.check(test_file)
    said = line[len(str(test_file)) + 2:]
    if result.outcome == "fails":
        assert said.endswith("fails: " + result.reason)
        assert said.startswith("version 2, ") == (result.version == 2)
    elif result.outcome == "converts":
        assert said.startswith("version 1, converts")
        info = json.loads(run("info", "--json", test_file).stdout)
        assert result.not_carried_over == info["notCarriedOver"]
    else:
        assert said == "version 2, reads" + (", " + result.reason if result.reason else "")
    assert qvr.check(test_file.read_bytes()) == result


# ---- Chosen cases ------------------------------------------------------------------------------

def test_check_outcomes(sample, tmp_path):
    converts = qvr.check(sample)
    assert (converts.outcome, converts.version, converts.reason) == ("converts", 1, None)
    assert converts.not_carried_over == [
        {"type": 45, "name": "SimMesh_Wind", "count": 1, "firstOffset": 1864}]
    already = qvr.check(qvr.convert(sample))
    assert (already.outcome, already.version, already.not_carried_over) == ("already", 2, None)
    broken = qvr.check(SOURCE / "tests/fuzz/regressions/SkinSlotCount.qvr")
    assert broken.outcome == "fails" and broken.offset is not None
    assert broken.reason.endswith(f" at offset {broken.offset}")
    assert broken.tag_type == 21  # SimMesh_Skin


def edited_copy(sample, tmp_path, edit):
    document = qvr.load(sample)
    edit(document)
    path = tmp_path / "edited.qvr"
    path.write_bytes(qvr.build(document))
    return path


def test_diff_gives_what_qvr_diff_json_gives(sample, tmp_path):
    def edit(document):
        document["meshes"][0]["meshName"] = "cloak"
        for vector in document["meshes"][0]["skin"]["vectorsA"]:
            vector[0] = 0.125
    edited = edited_copy(sample, tmp_path, edit)
    expected = json.loads(run("diff", "--json", sample, edited).stdout)["differences"]
    assert qvr.diff(sample, edited) == expected
    assert {"pointer": "/meshes/0/meshName", "a": "cape", "b": "cloak"} in expected
    assert qvr.diff(sample, sample.read_bytes()) == []


def test_diff_counts_what_it_does_not_show_and_cuts_long_values(sample, tmp_path):
    def edit(document):
        mesh = document["meshes"][0]
        mesh["skin"]["vectorsA"] = [[float(i), 0.0, 0.0, 1.0] for i in range(40)]
        mesh["skin"]["vectorsB"] = [[0.0, 0.0, 1.0, 0.0]] * 40
        mesh["skin"]["influences"] = [[["hip", 1.0]]] * 40
        mesh["vertexCount"] = 40
        document["strings"][0] = "n" * 1500
    edited = edited_copy(sample, tmp_path, edit)
    differences = qvr.diff(sample, edited)
    assert differences == json.loads(run("diff", "--json", sample, edited).stdout)["differences"]
    assert any("more" in entry for entry in differences)
    assert any(isinstance(entry.get("b"), str) and entry["b"].endswith("…")
               for entry in differences)


def bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def test_float_bits_survive_every_path(sample):
    document = qvr.load(sample)
    specials = ["NaN:0x7FC00001", "NaN:0xFFC00000", "NaN", "Infinity", "-Infinity", -0.0,
                7.038531e-26, 1e-45, 3.4028235e+38, 0.1]
    vectors = document["meshes"][0]["skin"]["vectorsA"]
    for i, value in enumerate(specials[:len(vectors) * 4]):
        vectors[i // 4][i % 4] = value
    built = qvr.build(document)
    reloaded = qvr.load(built)
    flat = [value for vector in reloaded["meshes"][0]["skin"]["vectorsA"] for value in vector]
    for given, got in zip(specials, flat):
        assert shape_of(got) == shape_of(given)
    arrays = qvr.load(built, arrays=True)
    vectors = arrays["meshes"][0]["skin"]["vectorsA"]
    assert vectors.dtype == numpy.float32 and vectors.shape == (4, 4)
    expected = [0x7FC00001, 0xFFC00000, 0x7FC00000, 0x7F800000, 0xFF800000, 0x80000000,
                0x15AE43FD, 1, 0x7F7FFFFF, bits(0.1)]
    assert vectors.reshape(-1).view("<u4")[:len(expected)].tolist() == expected
    assert qvr.build(arrays) == built
    # A float is the shortest decimal's value (0.1), not the float's own (0.10000000149...).
    assert flat[9] == 0.1


def test_arrays_form_member_by_member(sample):
    mesh = qvr.load(sample, arrays=True)["meshes"][0]
    assert mesh["skin"]["vectorsB"].dtype == numpy.float32
    assert mesh["subObjVertices"].dtype == numpy.int32 and mesh["subObjVertices"].ndim == 1
    assert mesh["skinPaste"].dtype == numpy.uint32
    influences = mesh["skin"]["influences"]
    assert influences["node"].dtype == numpy.int32 and influences["weight"].dtype == numpy.float32
    assert influences["node"].tolist() == [[0, 1], [0, -1], [1, -1], [0, 1]]
    standard = mesh["constraints"]["Standard"]["entries"]
    assert standard.dtype.names == ("firstVertex", "secondVertex", "firstValue", "secondValue",
                                    "thirdValue")
    assert standard.dtype["firstVertex"] == numpy.uint16
    assert mesh["force"]["entries"].dtype.names == ("vertex", "value")
    assert isinstance(mesh["skin"]["nodes"], list)
    assert isinstance(mesh["collisionGroups"][0]["entries"], numpy.ndarray)
    # RCN groups: each group's size as the file's byte, and the entries of all of them.
    groups = mesh["rcnGroups"]["groups"]
    assert list(groups) == ["sizes", "values"]
    assert (groups["sizes"].dtype, groups["sizes"].tolist()) == (numpy.uint8, [2, 1])
    assert (groups["values"].dtype, groups["values"].tolist()) == (numpy.int32, [0, 1, 3])
    weights = mesh["rcnGroups"]["weightGroups"]
    assert list(weights) == ["sizes", "entries"]
    assert weights["sizes"].dtype == numpy.uint8 and weights["sizes"].shape == (1,)
    assert weights["entries"].dtype == numpy.dtype([("group", "<u4"), ("weight", "<f4")])
    assert weights["entries"].tolist() == [(0, 0.5), (1, 0.5)]


def test_groups_of_every_size_a_byte_holds(sample, tmp_path):
    # A group of 255 entries and an empty one, given as arrays, build what their lists build,
    # and load back as the same arrays.
    document = qvr.load(sample, arrays=True)
    groups = document["meshes"][0]["rcnGroups"]["groups"]
    groups["sizes"] = numpy.array([255, 0, 2], dtype=numpy.uint8)
    groups["values"] = numpy.arange(-100, 157, dtype=numpy.int32)
    weights = document["meshes"][0]["rcnGroups"]["weightGroups"]
    weights["sizes"] = numpy.array([0, 255], dtype=numpy.int64)  # any integers that fit a byte
    weights["entries"] = numpy.zeros(255, dtype=weights["entries"].dtype)
    weights["entries"]["group"] = numpy.arange(255) % 3
    weights["entries"]["weight"] = numpy.float32(-0.0)
    built = qvr.build(document)
    plain = qvr.load(built)["meshes"][0]["rcnGroups"]
    assert [len(group) for group in plain["groups"]] == [255, 0, 2]
    assert [len(group) for group in plain["weightGroups"]] == [0, 255]
    (tmp_path / "plain.json").write_text(json.dumps(qvr.load(built)), encoding="utf-8")
    assert run("build", tmp_path / "plain.json", "-o", tmp_path / "built.qvr").returncode == 0
    assert (tmp_path / "built.qvr").read_bytes() == built
    again = qvr.load(built, arrays=True)["meshes"][0]["rcnGroups"]
    assert again["groups"]["values"].tolist() == list(range(-100, 157))
    assert again["weightGroups"]["sizes"].tolist() == [0, 255]
    assert again["weightGroups"]["entries"]["weight"].view("<u4").tolist() == [0x80000000] * 255
    assert qvr.build(qvr.load(built, arrays=True)) == built


def test_mixed_forms_build_alike(sample):
    plain_form = qvr.load(sample)
    arrays = qvr.load(sample, arrays=True)
    plain_form["meshes"][0]["skin"] = arrays["meshes"][0]["skin"]
    plain_form["meshes"][0]["rcnGroups"]["weightGroups"] = \
        arrays["meshes"][0]["rcnGroups"]["weightGroups"]
    plain_form["meshes"][0]["constraints"]["Stretch"]["entries"] = \
        arrays["meshes"][0]["constraints"]["Stretch"]["entries"].tolist()
    assert qvr.build(plain_form) == qvr.convert(sample)
    # Arrays of other types are taken by value, as their numbers.
    arrays["meshes"][0]["subObjVertices"] = arrays["meshes"][0]["subObjVertices"].astype("int64")
    arrays["meshes"][0]["skin"]["vectorsA"] = arrays["meshes"][0]["skin"]["vectorsA"].astype(
        "float64")
    weights = arrays["meshes"][0]["rcnGroups"]["weightGroups"]
    weights["entries"] = weights["entries"].astype([("group", "<i8"), ("weight", "<f8")])
    arrays["meshes"][0]["rcnGroups"]["groups"]["values"] = [0, 1, 3]
    assert qvr.build(arrays) == qvr.convert(sample)


def padded(entries):
    """The same records in a dtype with room between its fields."""
    return entries.astype(numpy.dtype(entries.dtype.descr, align=True))


def strided(vectors):
    """The same values as a view that skips every other column of a larger array."""
    wide = numpy.zeros((len(vectors), 2 * vectors.shape[1]), dtype=vectors.dtype)
    wide[:, ::2] = vectors
    return wide[:, ::2]


LAYOUTS = [
    # (what, the member's path in the first mesh, how its array is laid out anew)
    ("padded records", ("constraints", "Standard", "entries"), padded),
    ("big-endian floats", ("skin", "vectorsA"), lambda a: a.astype(">f4")),
    ("a strided view", ("skin", "vectorsB"), strided),
    ("64-bit unsigned", ("subObjVertices",), lambda a: a.astype("uint64")),
    ("16-bit signed", ("skinCalc",), lambda a: a.astype("int16")),
]


@pytest.mark.parametrize("what,path,layout", LAYOUTS, ids=[case[0] for case in LAYOUTS])
def test_arrays_of_other_layouts_build_alike(sample, what, path, layout):
    document = qvr.load(sample, arrays=True)
    parent = document["meshes"][0]
    for key in path[:-1]:
        parent = parent[key]
    parent[path[-1]] = layout(parent[path[-1]])
    built = qvr.build(document)
    assert built == qvr.convert(sample)
    # The bytes are the call's own: the arrays changed afterwards leave them as they are.
    parent[path[-1]][...] = 0
    assert built == qvr.convert(sample)


PLAIN_EDITS = [
    # (what, an edit of the plain form that builds)
    ("whole floats for indices", lambda m: m["rcnGroups"]["groups"][0].__setitem__(1, 1.0)),
    ("integers for floats",
     lambda m: m["skin"].__setitem__("vectorsA", [[int(v) for v in row] for row in m["skin"]["vectorsA"]])),
    ("tuples for lists",
     lambda m: m["constraints"]["Standard"].__setitem__(
         "entries", tuple(tuple(entry) for entry in m["constraints"]["Standard"]["entries"]))),
]


@pytest.mark.parametrize("what,edit", PLAIN_EDITS, ids=[case[0] for case in PLAIN_EDITS])
def test_an_edited_document_builds_as_qvr_build_builds_its_json(sample, tmp_path, what, edit):
    document = qvr.load(sample)
    edit(document["meshes"][0])
    (tmp_path / "edited.json").write_text(json.dumps(document), encoding="utf-8")
    assert run("build", tmp_path / "edited.json", "-o", tmp_path / "built.qvr").returncode == 0
    assert qvr.build(document) == (tmp_path / "built.qvr").read_bytes()


def test_a_skin_vertex_in_the_slots_form_keeps_the_lists(sample):
    document = qvr.load(sample)
    document["meshes"][0]["skin"]["influences"][0] = {"slots": [[1, 0, 0.5], [3, 1, 0.5]]}
    built = qvr.build(document)
    arrays = qvr.load(built, arrays=True)
    assert arrays["meshes"][0]["skin"]["influences"] == document["meshes"][0]["skin"]["influences"]
    assert qvr.build(arrays) == built


def test_threads_convert_side_by_side(sample):
    expected = qvr.convert(sample)
    results = []
    threads = [threading.Thread(target=lambda: results.append(qvr.convert(sample)))
               for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected] * 4


# ---- Failures ----------------------------------------------------------------------------------

READ_FAILURES = [
    # (what, the source, the message's end, offset, tag type)
    ("missing path", lambda tmp: tmp / "missing.qvr", "missing.qvr: no such file", None, None),
    ("folder", lambda tmp: tmp, ": is a folder, not a file", None, None),
    ("name not UTF-8", lambda tmp: tmp / os.fsdecode(b"\xff.qvr"), ".qvr: no such file", None,
     None),
    ("not a cloth file", lambda tmp: b"\x07\x00\x00\x00",
     "not a cloth file: it does not begin with a root tag", None, None),
    ("cut short", lambda tmp: (SOURCE / "examples/sample.qvr").read_bytes()[:604],
     "file ends inside a SimMesh tag at offset 416", 416, 5),
    ("broken skin", lambda tmp: SOURCE / "tests/fuzz/regressions/SkinSlotCount.qvr",
     "runs past the end of the file in a SimMesh_Skin tag at offset 388", 388, 21),
]


@pytest.mark.parametrize("what,source,message,offset,tag_type", READ_FAILURES,
                         ids=[case[0] for case in READ_FAILURES])
def test_a_file_that_fails_raises_error_with_its_place(tmp_path, what, source, message, offset,
                                                      tag_type):
    src = source(tmp_path)
    for call in (qvr.load, lambda s: qvr.load(s, arrays=True), qvr.convert,
                 lambda s: qvr.diff(s, SOURCE / "examples/sample.qvr")):
        with pytest.raises(qvr.Error) as raised:
            call(src)
        assert isinstance(raised.value, ValueError)
        assert str(raised.value).endswith(message), str(raised.value)
        assert (raised.value.offset, raised.value.tag_type) == (offset, tag_type)
        assert raised.value.pointer is None


def test_convert_refuses_a_version_2_file(sample):
    with pytest.raises(qvr.Error, match="already version 2"):
        qvr.convert(qvr.convert(sample))


def test_check_of_a_path_that_cannot_be_read_raises(tmp_path):
    with pytest.raises(qvr.Error, match="no such file"):
        qvr.check(tmp_path / "missing.qvr")


def with_edit(sample, edit, arrays=False):
    document = qvr.load(sample, arrays=arrays)
    edit(document)
    return document


BUILD_FAILURES = [
    # (what, the edit, arrays form, the pointer, the message's end)
    ("float expected", lambda d: d["meshes"][0]["skin"]["vectorsA"][1].__setitem__(2, "x"), False,
     "/meshes/0/skin/vectorsA/1/2", None),
    ("not a node", lambda d: d["meshes"][1]["lineNodes"][0].__setitem__(0, "elbow"), False,
     "/meshes/1/lineNodes/0/0", '"elbow" is not a node of the node table'),
    ("no JSON value", lambda d: d["meshes"][0].__setitem__("auxValue", {1, 2}), False,
     "/meshes/0/auxValue", "not set"),
    ("key not text", lambda d: d["meshes"][0].__setitem__(3, 1), False, "/meshes/0",
     "expected keys that are str, not int"),
    ("lone surrogate", lambda d: d["strings"].__setitem__(0, "\ud800"), False, "/strings/0",
     "expected text that UTF-8 can hold (a str without lone surrogates)"),
    ("influences of two shapes",
     lambda d: d["meshes"][0]["skin"]["influences"].__setitem__("weight", numpy.zeros((4, 3))),
     True, "/meshes/0/skin/influences",
     'expected "node" and "weight" of one shape (vertices, slots)'),
    ("array of text", lambda d: d["meshes"][0].__setitem__("skinCalc", numpy.array(["a"])), True,
     "/meshes/0/skinCalc", "not of dtype <U1"),
    ("array value out of range",
     lambda d: d["meshes"][0].__setitem__("subObjVertices", numpy.array([1, 2**40])), True,
     "/meshes/0/subObjVertices/1", "expected a signed 32-bit integer, not 1099511627776"),
    ("influence outside the node list",
     lambda d: d["meshes"][0]["skin"]["influences"]["node"].__setitem__((1, 0), 9), True,
     "/meshes/0/skin/influences/1/0/0", "position 9 lies outside the skin's node list of 2 entries"),
    ("RCN value out of range",
     lambda d: d["meshes"][0]["rcnGroups"]["groups"][0].__setitem__(0, 2**31), False,
     "/meshes/0/rcnGroups/groups/0/0", "expected a signed 32-bit integer, not 2147483648"),
    ("RCN group too long",
     lambda d: d["meshes"][0]["rcnGroups"]["groups"].__setitem__(0, list(range(256))), False,
     "/meshes/0/rcnGroups/groups/0/255", "a group holds at most 255 entries: its size is a byte"),
    ("bool for a group",
     lambda d: d["meshes"][0]["rcnGroups"]["weightGroups"][0][0].__setitem__(0, True), False,
     "/meshes/0/rcnGroups/weightGroups/0/0/0", "expected an unsigned 32-bit integer, not true"),
    ("fraction for an index",
     lambda d: d["meshes"][0]["rcnGroups"]["groups"][0].__setitem__(1, 1.5), False,
     "/meshes/0/rcnGroups/groups/0/1", "expected a signed 32-bit integer, not 1.5"),
    ("float beyond a float's range",
     lambda d: d["meshes"][0]["skin"]["vectorsA"][0].__setitem__(0, 1e300), False,
     "/meshes/0/skin/vectorsA/0/0", "expected a float, not 1e+300, which lies beyond a 32-bit float's range"),
    ("too few vectors",
     lambda d: d["meshes"][0]["skin"].__setitem__("vectorsB", d["meshes"][0]["skin"]["vectorsB"][:3]),
     True, "/meshes/0/skin", "each vertex has one of each"),
    ("RCN group size beyond a byte",
     lambda d: d["meshes"][0]["rcnGroups"]["groups"].__setitem__("sizes", numpy.array([2, 256])),
     True, "/meshes/0/rcnGroups/groups/sizes/1",
     "expected a group size from 0 to 255 (a group's size is a byte), not 256"),
    ("RCN sizes that do not add up",
     lambda d: d["meshes"][0]["rcnGroups"]["groups"].__setitem__("sizes", numpy.array([2, 2])),
     True, "/meshes/0/rcnGroups/groups/values",
     "expected 4 entries, the sum of the group sizes, not 3"),
    ("RCN arrays without sizes",
     lambda d: d["meshes"][0]["rcnGroups"]["weightGroups"].pop("sizes"), True,
     "/meshes/0/rcnGroups/weightGroups",
     'the groups as arrays need "sizes" and "entries"; "sizes" is missing'),
    ("RCN array value out of range",
     lambda d: d["meshes"][0]["rcnGroups"]["groups"].__setitem__(
         "values", numpy.array([0, 1, 2**40])), True,
     "/meshes/0/rcnGroups/groups/values/2", "expected a signed 32-bit integer, not 1099511627776"),
    ("RCN weight naming no group",
     lambda d: d["meshes"][0]["rcnGroups"]["weightGroups"]["entries"]["group"].__setitem__(1, 7),
     True, "/meshes/0/rcnGroups/weightGroups/entries/1/0", "group 7 lies outside the 2 groups"),
    ("not a document", lambda d: d.clear(), False, "", None),
]


@pytest.mark.parametrize("what,edit,arrays,pointer,message", BUILD_FAILURES,
                         ids=[case[0] for case in BUILD_FAILURES])
def test_a_document_that_fails_raises_error_with_its_pointer(sample, what, edit, arrays, pointer,
                                                            message):
    document = with_edit(sample, edit, arrays)
    with pytest.raises(qvr.Error) as raised:
        qvr.build(document)
    assert raised.value.pointer == pointer
    assert str(raised.value).startswith((pointer or "the document") + ": ")
    if message:
        assert str(raised.value).endswith(message), str(raised.value)


def test_a_cyclic_document_fails_cleanly(sample):
    document = qvr.load(sample)
    document["meshes"][0]["subObjVertices"] = cycle = []
    cycle.append(cycle)
    with pytest.raises(qvr.Error):
        qvr.build(document)


def test_wrong_arguments_raise_error():
    for argument in (5, None, object()):
        with pytest.raises(qvr.Error):
            qvr.load(argument)
    with pytest.raises(qvr.Error):
        qvr.build(5)


def test_damaged_files_load_or_raise_error(sample):
    # No crash and no other exception on any input: mutated copies of the sample.
    data = sample.read_bytes()
    generator = random.Random(31)
    for _ in range(60 if qvr.backend == "program" else 400):
        damaged = bytearray(data)
        for _ in range(generator.randint(1, 8)):
            damaged[generator.randrange(len(damaged))] = generator.randrange(256)
        for call in (qvr.load, lambda s: qvr.load(s, arrays=True), qvr.check):
            try:
                call(bytes(damaged))
            except qvr.Error:
                pass


def test_form_file_is_current():
    try:
        from qvr import _qvr  # noqa: F401
    except ImportError:
        pytest.skip("the native backend does not import here")
    import runpy
    writer = runpy.run_path(str(SOURCE / "python/write_form.py"), run_name="write_form")
    committed = (SOURCE / "python/qvr/_form.py").read_text(encoding="utf-8")
    assert committed == writer["text"](), "run python/write_form.py"


def scripts_of_the_guide():
    """The guide's scripts (docs/python.md), by the name their first line gives."""
    text = (SOURCE / "docs/python.md").read_text(encoding="utf-8")
    blocks = text.split("```python\n")[1:]
    return {block.split(":", 1)[0][2:]: block.split("```", 1)[0] for block in blocks}


def test_the_guides_scripts_do_what_they_say(sample, tmp_path):
    scripts = scripts_of_the_guide()
    assert set(scripts) == {"scale.py", "rename_node.py", "not_carried_over.py"}
    for name, code in scripts.items():
        (tmp_path / name).write_text(code, encoding="utf-8")
    folder = tmp_path / "files"
    folder.mkdir()
    (folder / "cape.qvr").write_bytes(sample.read_bytes())
    (folder / "cape_v2.qvr").write_bytes(qvr.convert(sample))

    def script(*arguments):
        import subprocess
        import sys
        return subprocess.run([sys.executable, *map(str, arguments)], capture_output=True,
                              check=True, text=True).stdout

    script(tmp_path / "scale.py", sample, 2, tmp_path / "scaled.qvr")
    before = qvr.load(sample, arrays=True)["meshes"][0]["skin"]["vectorsA"]
    after = qvr.load(tmp_path / "scaled.qvr", arrays=True)["meshes"][0]["skin"]["vectorsA"]
    assert (after[:, :3] == before[:, :3] * 2).all() and (after[:, 3] == before[:, 3]).all()

    script(tmp_path / "rename_node.py", folder, "hip", "pelvis")
    renamed = qvr.load(folder / "cape_renamed.qvr")
    assert "pelvis" in renamed["nodes"] and "hip" not in renamed["nodes"]
    assert renamed["meshes"][0]["skin"]["nodes"][0] == "pelvis"
    assert qvr.diff(folder / "cape_v2.qvr", folder / "cape_v2_renamed.qvr")

    listed = script(tmp_path / "not_carried_over.py", folder)
    assert listed.splitlines() == [f"{folder / 'cape.qvr'}: 1 SimMesh_Wind"]
