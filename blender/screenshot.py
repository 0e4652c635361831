"""The README's screenshot: a cloth of the project's own making imported in Blender, its skin's
weights for one node in Weight Paint, drawn in a window (under Xvfb where there is no screen):

    blender -b --factory-startup --python-expr \
        "import bpy; bpy.ops.wm.save_as_mainfile(filepath='/tmp/empty.blend')"
    xvfb-run -s "-screen 0 1280x800x24" blender --factory-startup /tmp/empty.blend \
        --python blender/screenshot.py \
        -- build/python/io_scene_qvr.zip examples/sample.qvr docs/images/blender-import.png

(a file named on the command line keeps the splash screen away).
"""

import math
import os
import shutil
import sys
import tempfile

import bpy

addon, sample, target = sys.argv[sys.argv.index("--") + 1:][:3]
bpy.ops.preferences.addon_install(filepath=os.path.abspath(addon))
bpy.ops.preferences.addon_enable(module="io_scene_qvr")
from io_scene_qvr import qvr  # noqa: E402

# A cape of 12 x 18 vertices from the sample's first mesh: pinned along its top, held by the hip
# above and more and more by the knee below, links across, down and diagonally.
COLUMNS, ROWS = 12, 18
document = qvr.load(sample)
mesh = document["meshes"][0]
count = COLUMNS * ROWS
vectors, normals, influences = [], [], []
for row in range(ROWS):
    for column in range(COLUMNS):
        x = (column / (COLUMNS - 1) - 0.5) * 1.6
        z = -row * 0.12
        y = 0.15 * math.sin(column * 0.9) * (row / ROWS) + 0.05 * row / ROWS
        vectors.append([x, y, z, 1.0])
        normals.append([0.0, -1.0, 0.0, 0.0])
        knee = row / (ROWS - 1)
        influences.append([["hip", 1.0 - knee], ["knee", knee]] if 0 < knee < 1 else
                          [["hip" if knee == 0 else "knee", 1.0]])
mesh["vertexCount"] = count
mesh["skinVectorCount"] = count
mesh["skin"].update(vectorsA=vectors, vectorsB=normals, influences=influences)
mesh["skinCalc"] = list(range(count))


def at(row, column):
    return row * COLUMNS + column


standard = [[at(r, c), at(r, c + 1), 0.5, 1.0, 0.25] for r in range(ROWS) for c in range(COLUMNS - 1)]
bend = [[at(r, c), at(r + 1, c), 0.5, 1.0, 0.25] for r in range(ROWS - 1) for c in range(COLUMNS)]
stretch = [[at(r, c), at(r + 1, c + 1), 0.5, 2.0] for r in range(ROWS - 1) for c in range(COLUMNS - 1)]
constraints = mesh["constraints"]
constraints["Standard"]["entries"] = standard
constraints["Bend"]["entries"] = bend
constraints["Stretch"]["entries"] = stretch
constraints["Fixation"]["entries"] = [[at(0, c), 1.0] for c in range(COLUMNS)]
scratch = tempfile.mkdtemp(prefix="qvr-shot-")
path = os.path.join(scratch, "cape.qvr")
with open(path, "wb") as file:
    file.write(qvr.build(document))

for obj in list(bpy.data.objects):
    bpy.data.objects.remove(obj)
bpy.ops.import_scene.qvr(filepath=path)
cape = bpy.data.objects["cape"]
for obj in bpy.data.objects:
    obj.hide_set(obj is not cape)
bpy.context.view_layer.objects.active = cape
cape.select_set(True)
cape.vertex_groups.active_index = cape.vertex_groups["knee"].index
bpy.ops.object.mode_set(mode="EDIT")


def shoot():
    for area in bpy.context.screen.areas:
        if area.type == "VIEW_3D":
            space = area.spaces.active
            space.region_3d.view_perspective = "ORTHO"
            with bpy.context.temp_override(area=area, region=area.regions[-1]):
                bpy.ops.view3d.view_axis(type="FRONT")
                bpy.ops.mesh.select_all(action="DESELECT")
                bpy.ops.view3d.view_all()
            # The pinned vertices selected; the knee's weights drawn on the edges.
            cape.vertex_groups.active_index = cape.vertex_groups["Fixation"].index
            bpy.ops.object.vertex_group_select()
            cape.vertex_groups.active_index = cape.vertex_groups["knee"].index
            space.overlay.show_weight = True
            area.tag_redraw()
        if area.type == "PROPERTIES":
            area.spaces.active.context = "DATA"  # the vertex groups
    bpy.app.timers.register(save, first_interval=1.0)


def save():
    bpy.ops.screen.screenshot(filepath=os.path.abspath(target))
    shutil.rmtree(scratch, ignore_errors=True)
    bpy.ops.wm.quit_blender()


bpy.app.timers.register(shoot, first_interval=1.0)
