#!/usr/bin/env python3
"""Every corpus file converted at once with --manifest (with --rigid, with --place, and with both
and every take at another rate from each take's start, each through -o and -j), and so the scenes
of several takes that make_take_scenes writes: each manifest must validate against
docs/manifest.schema.json, name the meshes, bones and takes that the scene reader gives
(fbxdump --scene), name each take's frame file, and split the matrices of every frame file exactly,
mesh by mesh.

usage: manifest_corpus_test.py FBXBAKE FBXDUMP SCHEMA CORPUS_DIR [MAKE_TAKE_SCENES]
Exits 0 when all hold, 1 when any does not, 77 (skipped) without the corpus or the validator."""
import json
import os
import re
import subprocess
import sys
import tempfile

SKIPPED = 77
TIME_UNITS_PER_SECOND = 46186158000

# The runs: their options, and whether they bake every take.
RUNS = (
    (["--rigid"], False),
    (["--place"], False),
    (["--place", "--rigid", "--all-takes", "--fps", "30", "--from-start"], True),
)


SKIP = object()  # a name whose spelling is not worth comparing


def dump_token(name):
    """The name as fbxdump --scene --json gives it (the text view's spelling between its quotes: a
    byte that is not UTF-8 "\\xc1" in both, a backslash or quote of the name's own escaped), or
    SKIP for a name of control characters, whose escapes are not worth spelling here."""
    if not name.isprintable():
        return SKIP
    return re.sub(r'\\(?!x[0-9a-f]{2})', r'\\\\', name).replace('"', '\\"')


def scene_of(fbxdump, path):
    """Per mesh: its node and the links of its first skin's clusters; per take: its name and its
    local start and stop in seconds."""
    out = subprocess.run([fbxdump, "--scene", "--json", path], capture_output=True, check=True).stdout
    dumped = json.loads(out.decode("utf-8"))
    meshes = [{"node": m["node"], "skins": m["skins"], "links": [c["bone"] for c in m["clusters"]]}
              for m in dumped["meshes"]]
    takes = [(t["name"], t["start"], t["stop"]) for t in dumped["takes"]]
    return {"meshes": meshes, "takes": takes}


def frames_of(length, rate):
    """Whole frames at `rate` in `length` time units, truncated toward zero."""
    whole = abs(length) * rate // TIME_UNITS_PER_SECOND
    return whole if length >= 0 else -whole


def check_takes(manifest, takes, all_takes):
    """The takes baked against the scene reader's: every take, or the first, at the run's rate."""
    problems = []
    options = manifest["options"]
    wanted = takes if all_takes else takes[:1]
    listed = manifest["takes"]
    if options["allTakes"] != all_takes:
        problems.append("the options say allTakes %s" % options["allTakes"])
    if not all_takes and not takes:
        wanted = [None]
    if len(listed) != len(wanted):
        return problems + ["%d takes, the scene reader gives %d" % (len(listed), len(wanted))]
    files = set()
    for take, read in zip(listed, wanted):
        if take["rate"] != options["framesPerSecond"]:
            problems.append("take %r at %d fps, the run's rate is %d" % (take["name"], take["rate"], options["framesPerSecond"]))
        files.add(take["file"])
        if read is None:
            if take["name"] is not None or take["frames"] != 0:
                problems.append("a file without takes bakes a named take or frames")
            continue
        name = dump_token(take["name"])
        if name is not SKIP and name != read[0]:
            problems.append("take %r, the reader gives %s" % (take["name"], read[0]))
        # The reader's times are seconds to the microsecond.
        if any(abs(units / TIME_UNITS_PER_SECOND - seconds) > 1e-6
               for units, seconds in zip((take["start"], take["stop"]), read[1:])):
            problems.append("take %r spans %d..%d, the reader gives %s..%s s" % ((take["name"], take["start"], take["stop"]) + read[1:]))
        length = take["stop"] - (take["start"] if options["fromStart"] else 0)
        if take["frames"] != frames_of(length, take["rate"]):
            problems.append("take %r counts %d frames, not %d" % (take["name"], take["frames"], frames_of(length, take["rate"])))
    if len(files) != len(listed):
        problems.append("two takes share a frame file")
    return problems


def check(manifest, scene, frame_texts):
    """`frame_texts`: each take's frame file, by its name in the manifest."""
    problems = []
    option = "--rigid" if manifest["options"]["rigid"] else None
    scene = scene["meshes"]
    if len(manifest["meshes"]) != len(scene):
        return ["%d meshes, the scene reader gives %d" % (len(manifest["meshes"]), len(scene))]
    expected_first = 0
    for mesh, read in zip(manifest["meshes"], scene):
        node = None if mesh["node"] is None else dump_token(mesh["node"])
        if node is not SKIP and node != read["node"]:
            problems.append("mesh %d is named %r, the reader gives %s" % (mesh["index"], mesh["node"], read["node"]))
        if mesh["skin"] == "rigid":
            if option != "--rigid" or read["skins"] != 0 or mesh["bones"] != [mesh["node"]]:
                problems.append("mesh %d is rigid where it should not be, or not on its own node" % mesh["index"])
        else:
            links = [l for l in read["links"]] if read["skins"] > 0 else []
            bones = [None if b is None else dump_token(b) for b in mesh["bones"]]
            if [b for b in bones if b is not SKIP] != [l for l, b in zip(links, bones) if b is not SKIP] or len(bones) != len(links):
                problems.append("mesh %d has bones %s, the reader gives %s" % (mesh["index"], bones, links))
        if mesh["matrices"]["first"] != expected_first or mesh["matrices"]["count"] != mesh["clusters"]:
            problems.append("mesh %d's matrices do not follow the mesh before it" % mesh["index"])
        expected_first += mesh["clusters"]
    if expected_first != manifest["matricesPerFrame"]:
        problems.append("the meshes' matrices do not add up to a frame's")
    for take in manifest["takes"]:
        lines = frame_texts[take["file"]].split("\r\n")
        frames = int(lines[0])
        if take["frames"] != frames:
            problems.append("take %r counts %d frames, %s %d" % (take["name"], take["frames"], take["file"], frames))
        matrix_lines = len(lines) - 3  # the two counts, and the empty text after the last line end
        if matrix_lines != max(frames, 0) * manifest["matricesPerFrame"]:
            problems.append("%s: %d matrix lines, not %d frames of %d" % (take["file"], matrix_lines, frames, manifest["matricesPerFrame"]))
    return problems


def check_folder(fbxbake, fbxdump, validator, inputs, options, all_takes, scenes, required=()):
    """Converts every file of `inputs` at once with `options`; the number of failures. The files
    named in `required` must give a manifest of several takes."""
    failures = 0
    label = "%s %s" % (" ".join(options), os.path.basename(inputs))
    names = sorted(n for n in os.listdir(inputs) if n.lower().endswith(".fbx"))
    with tempfile.TemporaryDirectory(prefix="fbxbake_manifests.") as out:
        run = subprocess.run([fbxbake, "-q", "--manifest"] + options + ["-j", "4", "-o", out, inputs],
                             stdin=subprocess.DEVNULL, capture_output=True)
        checked = 0
        for name in names:
            base = os.path.join(out, name[:-4])
            if not os.path.exists(base + ".smo"):
                if name in required:
                    print("FAIL %s %s: no set" % (label, name))
                    failures += 1
                continue  # refused: it has no set at all
            if not os.path.exists(base + ".json"):
                print("FAIL %s %s: a set without its manifest" % (label, name))
                failures += 1
                continue
            with open(base + ".json", "rb") as f:
                manifest = json.loads(f.read().decode("utf-8"))
            errors = [e.message for e in validator.iter_errors(manifest)]
            if not errors:
                path = os.path.join(inputs, name)
                if path not in scenes:
                    scenes[path] = scene_of(fbxdump, path)
                errors = check_takes(manifest, scenes[path]["takes"], all_takes)
                if name in required and len(manifest["takes"]) < 2:
                    errors.append("a file of several takes gives %d" % len(manifest["takes"]))
                if all_takes and os.path.exists(base + ".oaf"):
                    errors.append("every take asked for, and a lone frame file written")
            if not errors:
                frame_texts = {}
                for take in manifest["takes"]:
                    with open(os.path.join(out, take["file"]), "rb") as f:
                        frame_texts[take["file"]] = f.read().decode("ascii")
                errors = check(manifest, scenes[path], frame_texts)
            for error in errors:
                print("FAIL %s %s: %s" % (label, name, error))
            failures += bool(errors)
            checked += 1
        print("%s: %d manifests checked of %d files (exit status %d)" % (label, checked, len(names), run.returncode))
        if checked == 0:
            failures += 1
    return failures


def main():
    if len(sys.argv) not in (5, 6):
        print(__doc__)
        return 2
    fbxbake, fbxdump, schema_path, corpus = sys.argv[1:5]
    make_take_scenes = sys.argv[5] if len(sys.argv) == 6 else None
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
    scenes = {}
    failures = 0
    # The corpus's one file of several takes.
    several = {"synthetic_anim_stack_no_props_7100_ascii.fbx"}
    for options, all_takes in RUNS:
        failures += check_folder(fbxbake, fbxdump, validator, inputs, options, all_takes, scenes,
                                 several if all_takes else ())
    if make_take_scenes is not None:
        with tempfile.TemporaryDirectory(prefix="fbxbake_take_scenes.") as made:
            subprocess.run([make_take_scenes, made], capture_output=True, check=True)
            fixtures = set(os.listdir(made))
            for options, all_takes in RUNS:
                failures += check_folder(fbxbake, fbxdump, validator, made, options, all_takes,
                                         scenes, fixtures if all_takes else ())
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
