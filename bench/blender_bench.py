"""The add-on's import and export beside qvr.load(arrays=True) and qvr.build in the same Blender,
in the same rounds (run by python_bench.py --blender):

    blender -b --factory-startup --python bench/blender_bench.py -- ADDON.zip FILE.qvr RUNS
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

import bpy

addon, path, runs = sys.argv[sys.argv.index("--") + 1:][:3]
bpy.ops.preferences.addon_install(filepath=addon)
bpy.ops.preferences.addon_enable(module="io_scene_qvr")
from io_scene_qvr import qvr  # noqa: E402

scratch = tempfile.mkdtemp(prefix="qvr-blender-bench-")
out = os.path.join(scratch, "out.qvr")


def clear():
    for collection in list(bpy.data.collections):
        bpy.data.collections.remove(collection)
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    for mesh in list(bpy.data.meshes):
        bpy.data.meshes.remove(mesh)


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


rounds = []
for _ in range(int(runs)):
    clear()
    document = {}
    load = timed(lambda: document.update(qvr.load(path, arrays=True)))
    build = timed(lambda: qvr.build(document))
    imported = timed(lambda: bpy.ops.import_scene.qvr(filepath=path))
    for obj in bpy.data.objects:
        obj.select_set(True)
    exported = timed(lambda: bpy.ops.export_scene.qvr(filepath=out))
    rounds.append({"load": load, "build": build, "import": imported, "export": exported})

for key in rounds[0]:
    print(f"  Blender {qvr.backend}: {key:<10} {statistics.median(r[key] for r in rounds):8.3f} s")
for top, bottom in (("import", "load"), ("export", "build")):
    ratio = statistics.median(r[top] / r[bottom] for r in rounds)
    verdict = "met" if ratio <= 3 else "NOT met"
    print(f"  Blender: the add-on's {top} {ratio:.2f} x qvr.{bottom if bottom == 'build' else 'load(arrays=True)'}"
          f" (target 3: {verdict}; rounds: "
          + ", ".join(f"{r[top] / r[bottom]:.2f}" for r in rounds) + ")")
shutil.rmtree(scratch, ignore_errors=True)
