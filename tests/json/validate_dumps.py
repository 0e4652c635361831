"""The JSON form's schema and the program agree: the dump of every cloth file named validates
against docs/qvr.schema.json, the schema refuses documents that the build refuses (one for
each kind of shape error), and takes other spellings that the build takes.

    python3 validate_dumps.py QVR SCHEMA FILE_OR_FOLDER...

Files that qvr cannot dump (broken ones) are passed over; at least one must validate.
"""

import copy
import json
import pathlib
import subprocess
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("validate_dumps.py: needs the jsonschema module (Debian: apt-get install "
             "python3-jsonschema)")


def main():
    qvr, schema_path, *places = sys.argv[1:]
    schema = json.loads(pathlib.Path(schema_path).read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)

    files = []
    for place in map(pathlib.Path, places):
        files += sorted(place.glob("*.qvr")) if place.is_dir() else [place]
    failures = []
    validated = []
    for path in files:
        run = subprocess.run([qvr, "dump", str(path)], capture_output=True, stdin=subprocess.DEVNULL)
        if run.returncode != 0:
            continue
        document = json.loads(run.stdout)
        errors = [f"{path.name}: /{'/'.join(map(str, error.absolute_path))}: {error.message}"
                  for error in validator.iter_errors(document)]
        failures += errors[:5]
        validated.append(document)
    if not validated:
        failures.append("no file dumped")

    # Documents the build refuses, one for each kind of shape error a schema can say, each an
    # edit of the first dump that has what it edits; and spellings the build takes, which the
    # schema must take too.
    def tags(tree):
        for tag in tree:
            yield tag
            if isinstance(tag, dict):
                yield from tags(tag.get("children", []))

    def mesh_with(section):
        return lambda d: next((m for m in d["meshes"] if section in m), None)

    def tag_of(*types):
        return lambda d: next((t for t in tags(d["tree"])
                               if isinstance(t, dict) and t["type"] in types), None)

    refused = {
        "a float of no documented form":
            (mesh_with("skin"), lambda m: m["skin"]["vectorsA"][0].__setitem__(0, "nan")),
        "a NaN string of a pattern that is no NaN":
            (mesh_with("skin"), lambda m: m["skin"]["vectorsA"][0].__setitem__(0, "NaN:0x7F800000")),
        "a float beyond a float's range":
            (mesh_with("skin"), lambda m: m["skin"]["vectorsA"][0].__setitem__(0, 1e39)),
        "a vector of three": (mesh_with("skin"), lambda m: m["skin"]["vectorsA"][0].pop()),
        "a fraction in an integer field":
            (mesh_with("vertexCount"), lambda m: m.__setitem__("vertexCount", 4.5)),
        "a negative number in an unsigned field":
            (mesh_with("vertexCount"), lambda m: m.__setitem__("vertexCount", -1)),
        "an integer beyond its width":
            (mesh_with("linkSources"), lambda m: m["linkSources"][0].__setitem__(0, 65536)),
        "an unknown section": (mesh_with("skin"), lambda m: m.__setitem__("colour", 1)),
        "an unknown member of a section":
            (mesh_with("force"), lambda m: m["force"].__setitem__("colour", 1)),
        "a skin without its influences": (mesh_with("skin"), lambda m: m["skin"].pop("influences")),
        "a group of more than 255 entries":
            (mesh_with("rcnGroups"), lambda m: m["rcnGroups"]["groups"].append([0] * 256)),
        "a fixed part of another size":
            (mesh_with("collisionGroups"), lambda m: m["collisionGroups"][0].__setitem__("fixedPart", 81)),
        "a header parameter on a kind without one":
            (lambda d: next((m for m in d["meshes"] if "Stretch" in m.get("constraints", {})), None),
             lambda m: m["constraints"]["Stretch"].__setitem__("headerParam", 0)),
        "a member of another tag type": (tag_of("SimMesh"), lambda t: t.__setitem__("name", "x")),
        "a capsule without its params":
            (tag_of("Capsule_Standard", "Capsule_Tapered"), lambda t: t.pop("params")),
        "a SimMesh without its mesh": (tag_of("SimMesh"), lambda t: t.pop("mesh")),
        "an extra parameter on a standard capsule":
            (tag_of("Capsule_Standard"), lambda t: t.__setitem__("extraParam", 0)),
        "children of a tag that holds none":
            (tag_of("Capsule_Standard", "Capsule_Tapered"), lambda t: t.__setitem__("children", ["Cols"])),
        "a tag of values of its own given as its type alone":
            (lambda d: d["tree"], lambda t: t.append("SimMesh")),
        "a String without its text": (lambda d: d["tree"], lambda t: t.append({"type": "String"})),
        "an unknown tag type": (lambda d: d["tree"], lambda t: t.append("StringTable")),
        "another format": (lambda d: d, lambda d: d.__setitem__("format", "qvr JSON 2")),
    }
    taken = {
        "an integral number with a fraction in an integer field":
            (mesh_with("vertexCount"), lambda m: m.__setitem__("vertexCount", float(m["vertexCount"]))),
        "an empty children on a tag that holds none":
            (tag_of("Capsule_Standard", "Capsule_Tapered"), lambda t: t.__setitem__("children", [])),
        "a float below the smallest subnormal":
            (mesh_with("skin"), lambda m: m["skin"]["vectorsA"][0].__setitem__(0, 1e-50)),
    }
    for cases, refuse in ((refused, True), (taken, False)):
        for what, (find, edit) in cases.items():
            base = next((d for d in validated if find(d) is not None), None)
            if base is None:
                failures.append(f"no dump has what {what} edits")
                continue
            document = copy.deepcopy(base)
            edit(find(document))
            if validator.is_valid(document) == refuse:
                failures.append(f"the schema {'takes' if refuse else 'refuses'} {what}")

    for failure in failures:
        print(failure)
    print(f"schema: {len(validated)} dumps validated, {len(failures)} failures")
    return 1 if failures else 0


sys.exit(main())
