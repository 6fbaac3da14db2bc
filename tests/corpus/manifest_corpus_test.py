#!/usr/bin/env python3
"""Every corpus file converted at once with --manifest (with --rigid, then with --place, each
through -o and -j): each manifest must validate against docs/manifest.schema.json, name the meshes
and bones that the scene reader gives (fbxdump --scene), and split the matrices of its animation
file exactly, mesh by mesh.

usage: manifest_corpus_test.py FBXBAKE FBXDUMP SCHEMA CORPUS_DIR
Exits 0 when all hold, 1 when any does not, 77 (skipped) without the corpus or the validator."""
import json
import os
import re
import subprocess
import sys
import tempfile

SKIPPED = 77


def dump_token(name):
    """The name as fbxdump --scene spells it (a byte that is not UTF-8 spelled "\\xc1" in both),
    or None for a name of control characters, whose escapes are not worth spelling here."""
    if not name.isprintable():
        return None
    if name and not re.search(r'[ "\\]', name):
        return name
    # Bytes that are not UTF-8 are escapes in both spellings already; a backslash of the name's own
    # is doubled by fbxdump.
    quoted = re.sub(r'\\(?!x[0-9a-f]{2})', r'\\\\', name).replace('"', '\\"')
    return '"' + quoted + '"'


def scene_of(fbxdump, path):
    """Per mesh: its node token and the link tokens of its first skin's clusters."""
    out = subprocess.run([fbxdump, "--scene", path], capture_output=True, check=True).stdout
    meshes = []
    for line in out.decode("utf-8", "replace").splitlines():
        mesh = re.match(r"mesh \d+ node=(.*) control_points=.* skins=(\d+) clusters=\d+$", line)
        if mesh:
            meshes.append({"node": mesh.group(1), "skins": int(mesh.group(2)), "links": []})
            continue
        cluster = re.match(r"  cluster \d+ link=(.*) mode=\S+ indices=\d+$", line)
        if cluster and meshes:
            meshes[-1]["links"].append(cluster.group(1))
    return meshes


def check(manifest, scene, oaf_text, option):
    problems = []
    if len(manifest["meshes"]) != len(scene):
        return ["%d meshes, the scene reader gives %d" % (len(manifest["meshes"]), len(scene))]
    expected_first = 0
    for mesh, read in zip(manifest["meshes"], scene):
        node = "-" if mesh["node"] is None else dump_token(mesh["node"])
        if node is not None and node != read["node"]:
            problems.append("mesh %d is named %r, the reader gives %s" % (mesh["index"], mesh["node"], read["node"]))
        if mesh["skin"] == "rigid":
            if option != "--rigid" or read["skins"] != 0 or mesh["bones"] != [mesh["node"]]:
                problems.append("mesh %d is rigid where it should not be, or not on its own node" % mesh["index"])
        else:
            links = [l for l in read["links"]] if read["skins"] > 0 else []
            bones = ["-" if b is None else dump_token(b) for b in mesh["bones"]]
            if [b for b in bones if b is not None] != [l for l, b in zip(links, bones) if b is not None] or len(bones) != len(links):
                problems.append("mesh %d has bones %s, the reader gives %s" % (mesh["index"], bones, links))
        if mesh["matrices"]["first"] != expected_first or mesh["matrices"]["count"] != mesh["clusters"]:
            problems.append("mesh %d's matrices do not follow the mesh before it" % mesh["index"])
        expected_first += mesh["clusters"]
    if expected_first != manifest["matricesPerFrame"]:
        problems.append("the meshes' matrices do not add up to a frame's")
    lines = oaf_text.split("\r\n")
    frames = int(lines[0])
    take = manifest["takes"][0]
    if take["frames"] != frames:
        problems.append("the take counts %d frames, the animation file %d" % (take["frames"], frames))
    matrix_lines = len(lines) - 3  # the two counts, and the empty text after the last line end
    if matrix_lines != max(frames, 0) * manifest["matricesPerFrame"]:
        problems.append("%d matrix lines, not %d frames of %d" % (matrix_lines, frames, manifest["matricesPerFrame"]))
    return problems


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    fbxbake, fbxdump, schema_path, corpus = sys.argv[1:]
    inputs = os.path.join(corpus, "fbx")
    if not os.path.isdir(inputs):
        print("skipped: the corpus folder %s is absent" % inputs)
        return SKIPPED
    try:
        import jsonschema
    except ImportError:
        print("skipped: no JSON Schema validator (python3-jsonschema; scripts/install-deps)")
        return SKIPPED
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    names = sorted(n for n in os.listdir(inputs) if n.lower().endswith(".fbx"))
    scenes = {}
    failures = 0
    for option in ("--rigid", "--place"):
        with tempfile.TemporaryDirectory(prefix="fbxbake_manifests.") as out:
            run = subprocess.run([fbxbake, "-q", "--manifest", option, "-j", "4", "-o", out, inputs],
                                 stdin=subprocess.DEVNULL, capture_output=True)
            checked = 0
            for name in names:
                base = os.path.join(out, name[:-4])
                if not os.path.exists(base + ".smo"):
                    continue  # refused: it has no set at all
                if not os.path.exists(base + ".json"):
                    print("FAIL %s %s: a set without its manifest" % (option, name))
                    failures += 1
                    continue
                with open(base + ".json", "rb") as f:
                    manifest = json.loads(f.read().decode("utf-8"))
                errors = [e.message for e in validator.iter_errors(manifest)]
                if not errors:
                    if name not in scenes:
                        scenes[name] = scene_of(fbxdump, os.path.join(inputs, name))
                    with open(base + ".oaf", "rb") as f:
                        errors = check(manifest, scenes[name], f.read().decode("ascii"), option)
                for error in errors:
                    print("FAIL %s %s: %s" % (option, name, error))
                failures += bool(errors)
                checked += 1
            print("%s: %d manifests checked of %d files (exit status %d)" % (option, checked, len(names), run.returncode))
            if checked == 0:
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
