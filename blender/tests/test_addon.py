"""The add-on in Blender, headless: install from its ZIP, import, the unedited round trip, one
vertex moved, refused edits, vertex groups, float bits.

    blender -b --factory-startup --python-exit-code 1 --python blender/tests/test_addon.py -- \
        build/python/io_scene_qvr.zip examples/sample.qvr

Prints "N passed, N failed" and exits non-zero when a case fails.
"""

import os
import shutil
import sys
import tempfile
import traceback

import bpy
import numpy

zip_path, sample = sys.argv[sys.argv.index("--") + 1:][:2]
work = tempfile.mkdtemp(prefix="qvr-blender-work-")
bpy.utils.script_path_user()  # BLENDER_USER_SCRIPTS names where the add-on goes
bpy.ops.preferences.addon_install(filepath=os.path.abspath(zip_path))
bpy.ops.preferences.addon_enable(module="io_scene_qvr")
import io_scene_qvr  # noqa: E402
from io_scene_qvr import qvr  # noqa: E402

print(f"add-on backend: {qvr.backend}")
cases = []


def case(function):
    cases.append(function)
    return function


def fresh():
    # An empty scene; reading the factory settings would disable the add-on too.
    for collection in list(bpy.data.collections):
        bpy.data.collections.remove(collection)
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    for mesh in list(bpy.data.meshes):
        bpy.data.meshes.remove(mesh)


def imported(path):
    fresh()
    bpy.ops.import_scene.qvr(filepath=path)
    return bpy.data.collections[-1]


def export(path, objects=None):
    for obj in bpy.data.objects:
        obj.select_set(objects is None or obj in objects)
    bpy.context.view_layer.objects.active = (objects or list(bpy.data.objects))[0]
    bpy.ops.export_scene.qvr(filepath=path)
    with open(path, "rb") as file:
        return file.read()


@case
def import_makes_one_object_per_mesh():
    collection = imported(sample)
    document = qvr.load(sample, arrays=True)
    assert collection.name == "sample"
    assert sorted(o.name for o in bpy.data.objects) == sorted(o.name for o in collection.objects), "no other objects"
    assert len(collection.objects) == len(document["meshes"])
    cape = collection.objects[0]
    assert cape.name == "cape"
    vectors = document["meshes"][0]["skin"]["vectorsA"]
    co = numpy.empty(len(vectors) * 3, dtype=numpy.float32)
    cape.data.vertices.foreach_get("co", co)
    assert (co.view("<u4") == vectors[:, :3].reshape(-1).view("<u4")).all()
    w = numpy.empty(len(vectors), dtype=numpy.float32)
    cape.data.attributes["qvr_w"].data.foreach_get("value", w)
    assert (w == vectors[:, 3]).all()
    edges = {tuple(sorted(edge.vertices)): bits.value for edge, bits in
             zip(cape.data.edges, cape.data.attributes["qvr_links"].data)}
    # Standard 0-1 and 1-2, Bend 0-1, Stretch 0-3 in the sample.
    assert edges == {(0, 1): 3, (1, 2): 1, (0, 3): 4}, edges


@case
def vertex_groups_show_fixation_and_influences():
    cape = imported(sample).objects[0]
    groups = {group.name: group.index for group in cape.vertex_groups}
    assert set(groups) == {"Fixation", "hip", "knee"}, groups

    def weights(name):
        return {v.index: round(g.weight, 6) for v in cape.data.vertices for g in v.groups
                if g.group == groups[name]}
    assert weights("Fixation") == {2: 1.0}
    assert weights("hip") == {0: 0.5, 1: 1.0, 3: 0.25}
    assert weights("knee") == {0: 0.5, 2: 1.0, 3: 0.75}


@case
def unedited_export_gives_the_conversion():
    imported(sample)
    assert export(os.path.join(work, "unedited.qvr")) == qvr.convert(sample)


@case
def one_vertex_moved_changes_its_coordinates_alone():
    cape = imported(sample).objects[0]
    cape.data.vertices[2].co.x += 1.0
    cape.data.vertices[2].co.z = -0.5
    out = os.path.join(work, "moved.qvr")
    export(out)
    pointers = [entry["pointer"] for entry in qvr.diff(sample, out)]
    assert pointers == ["/meshes/0/skin/vectorsA/2/0", "/meshes/0/skin/vectorsA/2/2"], pointers


@case
def a_line_exports_its_moved_node():
    collection = imported(sample)
    document = qvr.load(sample)
    lines = [obj for obj in collection.objects if obj["qvr_kind"] == "line"]
    assert lines, "the sample holds a line"
    line = lines[0]
    nodes = document["meshes"][line["qvr_mesh"]]["lineNodes"]
    assert len(line.data.vertices) == len(nodes) and len(line.data.edges) == len(nodes) - 1
    line.data.vertices[0].co.y = 2.5
    out = os.path.join(work, "line.qvr")
    export(out, [line])
    assert [entry["pointer"] for entry in qvr.diff(sample, out)] == [
        f"/meshes/{line['qvr_mesh']}/lineNodes/0/2"]


@case
def float_bits_survive_the_round_trip():
    document = qvr.load(sample)
    document["meshes"][0]["skin"]["vectorsA"][1][:3] = ["NaN:0x7FC00001", -0.0, "-Infinity"]
    path = os.path.join(work, "specials.qvr")
    with open(path, "wb") as file:
        file.write(qvr.build(document))
    imported(path)
    with open(path, "rb") as file:
        assert export(os.path.join(work, "specials_out.qvr")) == file.read()


@case
def an_import_saved_and_opened_again_exports_from_its_file():
    cape = imported(sample).objects[0]
    cape.data.vertices[1].co.y = 3.0
    saved = os.path.join(work, "scene.blend")
    bpy.ops.wm.save_as_mainfile(filepath=saved)
    bpy.ops.wm.open_mainfile(filepath=saved)
    assert not io_scene_qvr._documents, "the documents of the other file are forgotten"
    out = os.path.join(work, "reopened.qvr")
    export(out)
    assert [entry["pointer"] for entry in qvr.diff(sample, out)] == ["/meshes/0/skin/vectorsA/1/1"]


@case
def edits_the_format_cannot_hold_are_refused():
    cape = imported(sample).objects[0]
    cape.data.vertices.add(1)
    out = os.path.join(work, "refused.qvr")
    try:
        export(out)
    except RuntimeError as error:
        assert "vertices cannot be added or removed" in str(error), error
    else:
        raise AssertionError("an added vertex was exported")
    assert not os.path.exists(out)
    bpy.ops.mesh.primitive_cube_add()
    cube = bpy.context.active_object
    try:
        export(out, [cube])
    except RuntimeError as error:
        assert "is not from a .qvr import" in str(error), error
    else:
        raise AssertionError("an object not from an import was exported")
    assert not os.path.exists(out)


@case
def every_test_file_imports_with_names_blender_keeps():
    corpus = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(sample))), "tests",
                          "fuzz", "corpus")
    imported_files = 0
    for name in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, name)
        try:
            document = qvr.load(path, arrays=True)
        except qvr.Error:
            continue
        collection = imported(path)
        imported_files += 1
        assert len(collection.objects) == len(document["meshes"]), name
        for obj in collection.objects:
            assert 0 < len(obj.name.encode("utf-8")) <= 63, (name, obj.name)
            mesh = document["meshes"][obj["qvr_mesh"]]
            vectors = (mesh.get("skin") or {}).get("vectorsA")
            if obj["qvr_kind"] == "vectors":
                assert len(obj.data.vertices) == len(vectors), (name, obj.name)
            elif obj["qvr_kind"] == "none":
                assert len(obj.data.vertices) == 0, (name, obj.name)
        if collection.objects:  # a file without meshes has no object to export
            assert export(os.path.join(work, "corpus.qvr")) == qvr.build(document), name
    assert imported_files > 10


passed = failed = 0
for function in cases:
    try:
        function()
        passed += 1
        print(f"PASS {function.__name__}")
    except Exception:
        failed += 1
        print(f"FAIL {function.__name__}")
        traceback.print_exc()
shutil.rmtree(work, ignore_errors=True)
print(f"{passed} passed, {failed} failed")
if failed:
    sys.exit(1)
