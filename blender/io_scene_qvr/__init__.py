"""Cloth simulation files (.qvr) in Blender: File > Import and File > Export.

The import makes a collection named after the file with one object per mesh of its JSON form:
the skin's vectors as vertices (w as the point attribute qvr_w), the Standard, Bend and Stretch
links as edges (their kinds as bits in the edge attribute qvr_links: 1 Standard, 2 Bend,
4 Stretch), the Fixation vertices in the vertex group "Fixation" and the skin's influences as
vertex groups named by node. A line's positioned nodes are vertices joined in order.

The export writes the import's document with the positions taken from the vertices: unedited,
exactly the bytes of the input's conversion. Weight edits are shown, not exported. docs/python.md
describes both.
"""

bl_info = {
    "name": "Cloth simulation (.qvr)",
    "author": "qvrconv",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Import-Export",
    "description": "Import, show and export the game's cloth-simulation files (.qvr)",
    "category": "Import-Export",
}

import concurrent.futures
import hashlib
import itertools
import operator
import os
import tempfile
import uuid

import bpy
import numpy
from bpy.props import StringProperty
from bpy_extras.io_utils import ExportHelper, ImportHelper

from . import qvr

# The documents of this session's imports, by import; an import from an earlier session is read
# again from its file, which must be unchanged.
_documents = {}

LINK_KINDS = (("Standard", 1), ("Bend", 2), ("Stretch", 4))
NAME_BYTES = 63  # the most of a name Blender keeps


class Refused(Exception):
    """An edit the format cannot hold, or a selection that is no import."""


# ---- Names ---------------------------------------------------------------------------------------

def _cut(text):
    """A name Blender keeps whole: at most 63 bytes of UTF-8, cut at a character."""
    data = text.encode("utf-8", "surrogatepass")
    if len(data) <= NAME_BYTES:
        return text
    return data[:NAME_BYTES].decode("utf-8", "ignore")


def text_name(value):
    """A text of the JSON form as a name, or None: a string as it is, {"bytes": s} as the
    characters of s (each one byte of the name)."""
    if isinstance(value, str):
        return value or None
    if isinstance(value, dict) and isinstance(value.get("bytes"), str):
        return value["bytes"] or None
    return None


def object_name(mesh, index):
    """meshName, else objectName, else "mesh N"; a name that is a position in the string table
    (a later duplicate) is "string N"."""
    for key in ("meshName", "objectName"):
        value = mesh.get(key)
        if isinstance(value, int) and not isinstance(value, bool):
            return f"string {value}"
        name = text_name(value)
        if name:
            return _cut(name)
    return f"mesh {index}"


def node_names(document, skin_nodes):
    """The names of a skin's node list: a node's name, "node N" for a position in the node table
    that is shown by number, "place N" for an entry with no node."""
    table = document.get("nodes", [])
    names = []
    for place, node in enumerate(skin_nodes):
        if isinstance(node, int) and not isinstance(node, bool):
            name = text_name(table[node]) if 0 <= node < len(table) else None
            names.append(_cut(name) if name else f"node {node}")
        else:
            name = text_name(node)
            names.append(_cut(name) if name else f"place {place}")
    return names


# ---- Import ----------------------------------------------------------------------------------------

def _positions(mesh):
    """The mesh's vertices: ("vectors", float32 (N, 4)), ("line", float32 (N, 3)) or None."""
    skin = mesh.get("skin")
    vectors = skin.get("vectorsA") if isinstance(skin, dict) else None
    if isinstance(vectors, numpy.ndarray) and len(vectors):
        return "vectors", vectors
    nodes = mesh.get("lineNodes")
    if isinstance(nodes, list) and nodes:
        return "line", _line_coordinates(nodes)
    return "none", None


def _f32(value):
    # A float of the JSON form as its float32 (the strings of the values that are no numbers).
    special = {"Infinity": numpy.inf, "-Infinity": -numpy.inf}
    if isinstance(value, str):
        if value in special:
            return numpy.float32(special[value])
        bits = 0x7FC00000 if value == "NaN" else int(value[len("NaN:0x"):], 16)
        return numpy.array([bits], dtype="<u4").view(numpy.float32)[0]
    for double, bits in _DOUBLE_ROUNDED:
        if value == double:
            return numpy.array([bits], dtype="<u4").view(numpy.float32)[0]
    return numpy.float32(value)


# The float nearest the shortest decimal's double is the float itself for every float but two
# (checked over all 2^32 patterns): these, whose double rounds to the float beside them.
_DOUBLE_ROUNDED = ((7.038531e-26, 0x15AE43FD), (-7.038531e-26, 0x95AE43FD))


def _line_coordinates(nodes):
    try:
        # x, y and z of each node in one pass, without a list per node.
        values = itertools.chain.from_iterable(map(operator.itemgetter(1, 2, 3), nodes))
        wide = numpy.fromiter(values, dtype=numpy.float64, count=3 * len(nodes)).reshape(-1, 3)
    except (TypeError, ValueError, IndexError):
        # The strings of the values that are no numbers: one at a time.
        return numpy.array([[_f32(value) for value in node[1:4]] for node in nodes],
                           dtype=numpy.float32).reshape(-1, 3)
    coordinates = wide.astype(numpy.float32)
    for value, bits in _DOUBLE_ROUNDED:
        coordinates.view("<u4")[wide == value] = bits
    return coordinates


def _edges(mesh, count):
    """One edge per distinct pair of two different vertices that a Standard, Bend or Stretch
    link joins within the vertices, and the kinds of link on each as bits."""
    constraints = mesh.get("constraints") or {}
    pairs = []
    kinds = []
    for kind, bit in LINK_KINDS:
        entries = (constraints.get(kind) or {}).get("entries")
        if not isinstance(entries, numpy.ndarray) or not len(entries):
            continue
        first = entries["firstVertex"].astype(numpy.int64)
        second = entries["secondVertex"].astype(numpy.int64)
        inside = (first < count) & (second < count) & (first != second)
        low = numpy.minimum(first, second)[inside]
        high = numpy.maximum(first, second)[inside]
        pairs.append(low * count + high)
        kinds.append(numpy.full(len(low), bit, dtype=numpy.int32))
    if not pairs:
        return numpy.zeros((0, 2), dtype=numpy.int32), numpy.zeros(0, dtype=numpy.int32)
    keys, where = numpy.unique(numpy.concatenate(pairs), return_inverse=True)
    bits = numpy.zeros(len(keys), dtype=numpy.int32)
    # Each kind's bit on the edges it joins: one assignment a kind.
    kinds = numpy.concatenate(kinds)
    for _, bit in LINK_KINDS:
        joined = numpy.zeros(len(keys), dtype=bool)
        joined[where[kinds == bit]] = True
        bits[joined] |= bit
    edges = numpy.stack([keys // count, keys % count], axis=1).astype(numpy.int32)
    return edges, bits


def _add_groups(obj, document, mesh, count):
    """The Fixation vertices and the skin's influences as vertex groups."""
    fixation = ((mesh.get("constraints") or {}).get("Fixation") or {}).get("entries")
    if isinstance(fixation, numpy.ndarray) and len(fixation):
        vertices = numpy.unique(fixation["vertex"])
        vertices = vertices[vertices < count]
        obj.vertex_groups.new(name="Fixation").add(vertices.tolist(), 1.0, "REPLACE")
    skin = mesh.get("skin")
    influences = skin.get("influences") if isinstance(skin, dict) else None
    if not isinstance(influences, dict) or not len(influences["node"]):
        return
    nodes = influences["node"][:count]
    weights = influences["weight"][:count]
    vertex = numpy.repeat(numpy.arange(len(nodes)), nodes.shape[1])
    node = nodes.reshape(-1)
    weight = weights.reshape(-1)
    used = node >= 0
    vertex, node, weight = vertex[used], node[used], weight[used]
    # One add for each node and weight: the vertices sorted by both (one key of the node and the
    # weight's bits, sorted once, the vertices in order within each), cut where it changes.
    key = (node.astype(numpy.uint64) << numpy.uint64(32)) | weight.view(numpy.uint32)
    order = numpy.argsort(key, kind="stable")
    vertex, node, weight, key = vertex[order], node[order], weight[order], key[order]
    if not len(node):
        return
    cuts = numpy.flatnonzero(numpy.diff(key) != 0) + 1
    starts = numpy.concatenate([[0], cuts])
    ends = numpy.concatenate([cuts, [len(node)]])
    names = node_names(document, skin.get("nodes", []))
    groups = {}
    vertices = vertex.tolist()  # once: slices of a list are cheap
    for start, end, place, value in zip(starts.tolist(), ends.tolist(), node[starts].tolist(),
                                        weight[starts].tolist()):
        if place not in groups:
            name = names[place] if place < len(names) else f"place {place}"
            groups[place] = obj.vertex_groups.new(name=name)
        groups[place].add(vertices[start:end], value, "REPLACE")


def _digest(filepath):
    """The file's SHA-256, read a megabyte at a time into one buffer."""
    digest = hashlib.sha256()
    block = bytearray(1 << 20)
    view = memoryview(block)
    with open(filepath, "rb", buffering=0) as file:
        while count := file.readinto(block):
            digest.update(view[:count])
    return digest.hexdigest()


def import_file(context, filepath):
    # The file is hashed beside the load: both give the interpreter back while they read.
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as hashing:
        hashed = hashing.submit(_digest, filepath)
        document = qvr.load(filepath, arrays=True)
        digest = hashed.result()
    import_id = uuid.uuid4().hex
    _documents[import_id] = document
    collection = bpy.data.collections.new(os.path.splitext(os.path.basename(filepath))[0])
    collection["qvr_import"] = import_id
    collection["qvr_source"] = os.path.abspath(filepath)
    collection["qvr_sha256"] = digest
    context.scene.collection.children.link(collection)
    for index, mesh in enumerate(document.get("meshes", [])):
        name = object_name(mesh, index)
        data = bpy.data.meshes.new(name)
        kind, positions = _positions(mesh)
        count = 0 if positions is None else len(positions)
        if count:
            data.vertices.add(count)
            data.vertices.foreach_set("co", numpy.ascontiguousarray(positions[:, :3]).reshape(-1))
            if kind == "vectors":
                w = data.attributes.new(name="qvr_w", type="FLOAT", domain="POINT")
                w.data.foreach_set("value", numpy.ascontiguousarray(positions[:, 3]))
                edges, bits = _edges(mesh, count)
            else:
                joined = numpy.arange(count - 1, dtype=numpy.int32)
                edges = numpy.stack([joined, joined + 1], axis=1)
                bits = None
            if len(edges):
                data.edges.add(len(edges))
                data.edges.foreach_set("vertices", edges.reshape(-1))
                if bits is not None:
                    links = data.attributes.new(name="qvr_links", type="INT", domain="EDGE")
                    links.data.foreach_set("value", bits)
        data.update()
        obj = bpy.data.objects.new(name, data)
        obj["qvr_import"] = import_id
        obj["qvr_mesh"] = index
        obj["qvr_kind"] = kind
        collection.objects.link(obj)
        if kind == "vectors":
            _add_groups(obj, document, mesh, count)
    return collection


# ---- Export ----------------------------------------------------------------------------------------

def _document_of(import_id):
    if import_id in _documents:
        return _documents[import_id]
    for collection in bpy.data.collections:
        if collection.get("qvr_import") == import_id:
            source = collection.get("qvr_source")
            try:
                with open(source, "rb") as file:
                    data = file.read()
            except OSError as error:
                raise Refused(f"the imported file {source} cannot be read again: "
                              f"{error.strerror}") from None
            if hashlib.sha256(data).hexdigest() != collection.get("qvr_sha256"):
                raise Refused(f"the imported file {source} has changed since it was imported: "
                              "import it again")
            _documents[import_id] = qvr.load(data, arrays=True)
            return _documents[import_id]
    raise Refused("the import these objects come from is gone: import the file again")


def _moved(old, new):
    """Where the new float32 coordinates differ from the old in their bits (two NaNs do not)."""
    changed = old.view("<u4") != new.view("<u4")
    return changed & ~(numpy.isnan(old) & numpy.isnan(new))


def _with_positions(document, objects):
    """A copy of the document with each object's vertex positions where they moved."""
    result = dict(document)
    meshes = list(document["meshes"])
    result["meshes"] = meshes
    for obj in objects:
        index = obj["qvr_mesh"]
        if not 0 <= index < len(meshes):
            raise Refused(f"{obj.name} names mesh {index}, which its import does not hold")
        mesh = meshes[index]
        kind, positions = _positions(mesh)
        count = 0 if positions is None else len(positions)
        if obj.type != "MESH" or len(obj.data.vertices) != count:
            raise Refused(f"{obj.name} has {len(obj.data.vertices)} vertices where its mesh has "
                          f"{count}: vertices cannot be added or removed")
        if not count:
            continue
        new = numpy.empty(count * 3, dtype=numpy.float32)
        obj.data.vertices.foreach_get("co", new)
        new = new.reshape(count, 3)
        moved = _moved(numpy.ascontiguousarray(positions[:, :3]), new)
        if not moved.any():
            continue
        mesh = dict(mesh)
        meshes[index] = mesh
        if kind == "vectors":
            skin = dict(mesh["skin"])
            vectors = skin["vectorsA"].copy()
            vectors[:, :3][moved] = new[moved]
            skin["vectorsA"] = vectors
            mesh["skin"] = skin
        else:
            nodes = [list(node) for node in mesh["lineNodes"]]
            for row, column in zip(*numpy.nonzero(moved)):
                nodes[row][1 + column] = float(new[row, column])
            mesh["lineNodes"] = nodes
    return result


def _write(filepath, data):
    """The file appears whole or not at all: written beside its place, then renamed into it."""
    folder = os.path.dirname(os.path.abspath(filepath))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".qvr-export-")
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, filepath)
    except BaseException:
        os.unlink(temporary)
        raise


def export_file(context, filepath):
    objects = list(context.selected_objects)
    if not objects and context.active_object is not None:
        objects = [context.active_object]
    if not objects:
        raise Refused("select an object of a .qvr import to export it")
    for obj in objects:
        if "qvr_import" not in obj:
            raise Refused(f"{obj.name} is not from a .qvr import: only an import can be exported")
    imports = {obj["qvr_import"] for obj in objects}
    if len(imports) > 1:
        raise Refused("the selected objects come from more than one import: select one")
    import_id = imports.pop()
    document = _document_of(import_id)
    members = [obj for obj in bpy.data.objects if obj.get("qvr_import") == import_id]
    data = qvr.build(_with_positions(document, members))
    _write(filepath, data)


# ---- Operators, menus and the panel ----------------------------------------------------------------

class IMPORT_SCENE_OT_qvr(bpy.types.Operator, ImportHelper):
    """Import a cloth simulation file (.qvr)"""
    bl_idname = "import_scene.qvr"
    bl_label = "Import QVR"
    bl_options = {"REGISTER", "UNDO"}
    filename_ext = ".qvr"
    filter_glob: StringProperty(default="*.qvr", options={"HIDDEN"})

    def execute(self, context):
        try:
            collection = import_file(context, self.filepath)
        except (qvr.Error, OSError) as error:
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        self.report({"INFO"}, f"imported {len(collection.objects)} meshes into {collection.name}")
        return {"FINISHED"}


class EXPORT_SCENE_OT_qvr(bpy.types.Operator, ExportHelper):
    """Export the selected import as a cloth simulation file (.qvr)"""
    bl_idname = "export_scene.qvr"
    bl_label = "Export QVR"
    filename_ext = ".qvr"
    filter_glob: StringProperty(default="*.qvr", options={"HIDDEN"})

    def execute(self, context):
        try:
            export_file(context, self.filepath)
        except (Refused, qvr.Error, OSError) as error:
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        self.report({"INFO"}, f"exported {self.filepath}")
        return {"FINISHED"}


class OBJECT_PT_qvr(bpy.types.Panel):
    bl_label = "Cloth simulation (.qvr)"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "object"

    @classmethod
    def poll(cls, context):
        return context.object is not None and "qvr_import" in context.object

    def draw(self, context):
        obj = context.object
        layout = self.layout
        for collection in obj.users_collection:
            if "qvr_source" in collection:
                layout.label(text=f"From {os.path.basename(collection['qvr_source'])}")
        layout.label(text=f"Mesh {obj['qvr_mesh']} ({obj.get('qvr_kind')})")
        layout.label(text="Export writes moved vertices.")
        layout.label(text="Weight edits are shown, not exported.")


def _import_menu(self, context):
    self.layout.operator(IMPORT_SCENE_OT_qvr.bl_idname, text="Cloth simulation (.qvr)")


def _export_menu(self, context):
    self.layout.operator(EXPORT_SCENE_OT_qvr.bl_idname, text="Cloth simulation (.qvr)")


_classes = (IMPORT_SCENE_OT_qvr, EXPORT_SCENE_OT_qvr, OBJECT_PT_qvr)


@bpy.app.handlers.persistent
def _forget_documents(*_):
    # Another .blend file: its imports are read again from their files when exported.
    _documents.clear()


def register():
    for cls in _classes:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_import.append(_import_menu)
    bpy.types.TOPBAR_MT_file_export.append(_export_menu)
    bpy.app.handlers.load_post.append(_forget_documents)


def unregister():
    if _forget_documents in bpy.app.handlers.load_post:
        bpy.app.handlers.load_post.remove(_forget_documents)
    _documents.clear()
    bpy.types.TOPBAR_MT_file_export.remove(_export_menu)
    bpy.types.TOPBAR_MT_file_import.remove(_import_menu)
    for cls in reversed(_classes):
        bpy.utils.unregister_class(cls)
