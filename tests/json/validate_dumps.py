"""The JSON form's schema and the program agree: the dump of every cloth file named validates
against docs/qvr.schema.json, and the schema refuses documents that the build refuses.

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

    # Documents the build refuses, each an edit of a dump that has a skin and a tree.
    base = next((d for d in validated if any("skin" in mesh for mesh in d["meshes"])), None)
    if base is not None:
        mesh = next(i for i, m in enumerate(base["meshes"]) if "skin" in m)
        edits = {
            "a float of no documented form": lambda d: d["meshes"][mesh]["skin"]["vectorsA"][0]
            .__setitem__(0, "nan"),
            "a vector of three": lambda d: d["meshes"][mesh]["skin"]["vectorsA"][0].pop(),
            "an unknown section": lambda d: d["meshes"][mesh].__setitem__("colour", 1),
            "an unknown tag type": lambda d: d["tree"].append("StringTable"),
            "another format": lambda d: d.__setitem__("format", "qvr JSON 2"),
        }
        for what, edit in edits.items():
            document = copy.deepcopy(base)
            edit(document)
            if validator.is_valid(document):
                failures.append(f"the schema takes {what}")

    for failure in failures:
        print(failure)
    print(f"schema: {len(validated)} dumps validated, {len(failures)} failures")
    return 1 if failures else 0


sys.exit(main())
