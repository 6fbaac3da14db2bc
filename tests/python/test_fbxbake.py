"""The Python package against the program: the corpus baked to the program's files, arrays that
are views of the library's memory, errors as exceptions with the library's status, threads, and
batches with the program's statuses."""
import ctypes
import gc
import os
import pathlib
import threading

import numpy as np
import pytest

import fbxbake
from fbxbake import _native
from conftest import SOURCE, SUFFIXES, same_as_program

SAMPLE = SOURCE / "samples" / "character.fbx"


def test_every_corpus_file_bakes_to_the_program_files(corpus, program_outputs, corpus_names, tmp_path):
    baked = 0
    for name in corpus_names:
        stem = name[:-4]
        path = corpus / "fbx" / name
        if not (program_outputs / (stem + ".smo")).exists():
            with pytest.raises(fbxbake.BakeError) as refused:
                fbxbake.bake(path)
            assert refused.value.status in (fbxbake.Status.UNREADABLE, fbxbake.Status.UNSUPPORTED_VERSION,
                                            fbxbake.Status.CORRUPTED), name
            continue
        scene = fbxbake.bake(path)
        fbxbake.write_files(scene, tmp_path / "py")
        assert same_as_program(program_outputs, stem, tmp_path / "py") == [], name
        # The values, not only their spelling: the counts the files begin with, and the matrices'
        # shape (frames, matrices a frame, 4, 4).
        smo = (program_outputs / (stem + ".smo")).read_text(encoding="latin-1").split()
        oaf = (program_outputs / (stem + ".oaf")).read_text(encoding="latin-1").split(maxsplit=2)
        assert len(scene.meshes) == int(smo[0]), name
        assert (scene.frame_count, scene.cluster_count) == (int(oaf[0]), int(oaf[1])), name
        assert scene.matrices.shape[0] == max(scene.frame_count, 0) and scene.matrices.shape[2:] == (4, 4)
        from_bytes = fbxbake.bake_bytes(path.read_bytes(), name=name)
        for mine, theirs in zip(scene.meshes, from_bytes.meshes, strict=True):
            assert mine.name == theirs.name
            # Bytes, not values: a file's NaN is kept as it is.
            assert mine.vertices.tobytes() == theirs.vertices.tobytes(), name
            assert mine.indices.tobytes() == theirs.indices.tobytes(), name
        baked += 1
    assert baked > 0


def test_the_arrays_are_views_of_the_library_memory():
    scene = fbxbake.bake(SAMPLE)
    mesh = scene.meshes[0]
    library = _native.library()
    raw = _native.Mesh(size=ctypes.sizeof(_native.Mesh))
    library.fbxbake_get_mesh(scene._handle.address, 0, ctypes.byref(raw))
    assert mesh.vertices.ctypes.data == raw.vertices
    assert mesh.indices.ctypes.data == raw.indices
    for array, offset, shape in [
        (mesh.positions, 0, (3,)),
        (mesh.normals, 12, (3,)),
        (mesh.uvs, 24, (2,)),
        (mesh.weights, 32, (4,)),
        (mesh.bones, 48, (4,)),
    ]:
        assert array.ctypes.data == raw.vertices + offset
        assert array.shape == (raw.vertex_count,) + shape and array.strides[0] == 52
        assert not array.flags.writeable
    frames = _native.Frames(size=ctypes.sizeof(_native.Frames))
    library.fbxbake_get_frames(scene._handle.address, ctypes.byref(frames))
    assert scene.matrices.ctypes.data == frames.matrices
    assert scene.matrices.shape == (scene.frame_count, frames.matrices_per_frame, 4, 4)
    # Row 3 is the translation: a point goes to (x, y, z, 1) @ M.
    assert np.all(scene.matrices[:, :, :3, 3] == 0) and np.all(scene.matrices[:, :, 3, 3] == 1)
    # Kept alive by the arrays alone.
    positions, matrices, expected = mesh.positions, scene.matrices, mesh.positions.copy()
    del scene, mesh
    gc.collect()
    assert np.array_equal(positions, expected) and matrices.shape[0] > 0


@pytest.mark.parametrize(
    "call, status, said",
    [
        (lambda tmp: fbxbake.bake(tmp / "missing.fbx"), fbxbake.Status.UNREADABLE, "missing.fbx"),
        (lambda tmp: fbxbake.bake_bytes(b"not an FBX file at all", name="junk.fbx"), fbxbake.Status.NOT_FBX, "junk.fbx"),
        (lambda tmp: fbxbake.bake_bytes(SAMPLE.read_bytes()[:2000], name="cut.fbx"), None, "cut.fbx"),
        (lambda tmp: fbxbake.bake(SAMPLE, memory_limit=1000), fbxbake.Status.OUT_OF_MEMORY, "character.fbx"),
        (lambda tmp: fbxbake.write_files(fbxbake.bake(SAMPLE), tmp / "no folder" / "x"), fbxbake.Status.OUTPUT_FAILED,
         "no folder"),
    ],
    ids=["missing", "not FBX", "cut off", "over the memory limit", "unwritable"],
)
def test_failures_raise_with_the_library_status(tmp_path, call, status, said):
    with pytest.raises(fbxbake.BakeError) as raised:
        call(tmp_path)
    if status is not None:
        assert raised.value.status == status
    assert said in raised.value.message and str(raised.value) == raised.value.message


def test_a_progress_function_is_told_and_what_it_raises_stops_the_bake():
    told = []
    fbxbake.bake(SAMPLE, progress=lambda phase, fraction: told.append((phase, fraction)))
    assert [phase for phase, _ in told if _ == 0] == ["reading", "meshes", "animation"]
    assert told[-1] == ("animation", 1.0)

    class Stop(Exception):
        pass

    def stop(phase, fraction):
        if phase == "meshes":
            raise Stop()

    with pytest.raises(Stop):
        fbxbake.bake(SAMPLE, progress=stop)


def test_bakes_on_several_threads_give_the_same_scenes():
    expected = fbxbake.bake(SAMPLE)
    scenes = [None] * 8
    errors = []

    def work(slot):
        try:
            scenes[slot] = fbxbake.bake_bytes(bytearray(SAMPLE.read_bytes())) if slot % 2 else fbxbake.bake(SAMPLE)
        except Exception as error:  # reported below
            errors.append(error)

    threads = [threading.Thread(target=work, args=(slot,)) for slot in range(len(scenes))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    for scene in scenes:
        assert np.array_equal(scene.meshes[0].vertices, expected.meshes[0].vertices)
        assert np.array_equal(scene.matrices, expected.matrices)


def test_convert_gives_the_program_files_and_statuses(corpus, program_outputs, corpus_names, tmp_path):
    report = fbxbake.convert([corpus / "fbx"], tmp_path / "out", jobs=2)
    assert len(report.files) == len(corpus_names)
    for status in report.files:
        stem = pathlib.Path(status.input).name[:-4]
        converted = (program_outputs / (stem + ".smo")).exists()
        assert status.exit_status == (0 if converted else 1), status
        if converted:
            assert same_as_program(program_outputs, stem, tmp_path / "out" / stem) == [], stem
        else:
            assert status.input in status.message, status
    assert report.converted + report.refused == len(corpus_names) and report.failed == 0
    assert report.exit_status == (1 if report.refused else 0)
    assert not [p for p in (tmp_path / "out").iterdir() if p.name.startswith(".")]


def test_convert_plans_as_the_program_does(tmp_path):
    (tmp_path / "in" / "sub").mkdir(parents=True)
    (tmp_path / "empty").mkdir()
    for name in ["b.fbx", "A.FBX", "sub/c.Fbx", "notes.txt"]:
        (tmp_path / "in" / name).write_bytes(SAMPLE.read_bytes())
    # Outputs that two inputs would share: the later input is refused.
    (tmp_path / "twin").mkdir()
    (tmp_path / "twin" / "b.fbx").write_bytes(SAMPLE.read_bytes())
    report = fbxbake.convert([tmp_path / "empty", tmp_path / "in", tmp_path / "twin" / "b.fbx", tmp_path / "in" / "b.fbx"],
                             tmp_path / "out", jobs=2)
    seen = [(pathlib.Path(f.input).relative_to(tmp_path).as_posix(), f.exit_status) for f in report.files]
    assert seen == [("empty", 1), ("in/A.FBX", 0), ("in/b.fbx", 0), ("in/sub/c.Fbx", 0), ("twin/b.fbx", 1)]
    assert "would replace those of" in report.files[-1].message
    assert sorted(p.relative_to(tmp_path / "out").as_posix() for p in (tmp_path / "out").rglob("*.*")) == sorted(
        f"{stem}{suffix}" for stem in ["A", "b", "sub/c"] for suffix in SUFFIXES)
    assert report.exit_status == 1


def test_convert_beside_the_input_and_an_output_that_fails(tmp_path):
    (tmp_path / "walk.fbx").write_bytes(SAMPLE.read_bytes())
    beside = fbxbake.convert_file(tmp_path / "walk.fbx")
    assert (beside.exit_status, beside.status) == (0, fbxbake.Status.OK)
    fbxbake.write_files(fbxbake.bake(SAMPLE), tmp_path / "mine")
    for suffix in SUFFIXES:
        assert (tmp_path / ("walk" + suffix)).read_bytes() == (tmp_path / ("mine" + suffix)).read_bytes()
    # A folder where an output goes: the program's status 2, and the older files stay.
    (tmp_path / "held").mkdir()
    (tmp_path / "held" / "walk.amo").mkdir()
    failed = fbxbake.convert_file(tmp_path / "walk.fbx", tmp_path / "held")
    assert (failed.exit_status, failed.status) == (2, fbxbake.Status.OUTPUT_FAILED)
    assert "walk.amo" in failed.message
    assert sorted(p.name for p in (tmp_path / "held").iterdir()) == ["walk.amo"]


# ---- Takes, on the scene of three takes that write_take_scene writes ----------------------------
# "Idle" 0-1 s, "Walk" 0.5-2 s, "a:b" 0-0.5 s; FBX time runs at 46186158000 units a second.
SECOND = 46186158000


@pytest.fixture(scope="session")
def take_scene() -> pathlib.Path:
    path = os.environ.get("FBXBAKE_TAKE_SCENE")
    if not path or not pathlib.Path(path).is_file():
        pytest.skip("the scene of three takes is absent (ctest's TakeSceneFixture writes it)")
    return pathlib.Path(path)


@pytest.mark.parametrize(
    "options, name, start, stop, fps, frames",
    [
        ({}, "Idle", 0, SECOND, 60, 60),
        ({"take": "Walk"}, "Walk", SECOND // 2, 2 * SECOND, 60, 120),
        ({"take": "Walk", "fps": 24, "from_start": True}, "Walk", SECOND // 2, 2 * SECOND, 24, 36),
        ({"take": "a:b", "fps": 30}, "a:b", 0, SECOND // 2, 30, 15),
    ],
    ids=["first", "by name", "rate from start", "rate"],
)
def test_bake_takes_the_take_and_rate_asked_for(take_scene, options, name, start, stop, fps, frames):
    scene = fbxbake.bake(take_scene, **options)
    take = scene.take
    assert (take.name, take.in_file, take.start, take.stop, take.frames_per_second, take.frame_count) == (
        name, True, start, stop, fps, frames)
    assert take.from_start == options.get("from_start", False)
    assert scene.frame_count == frames and scene.matrices.shape[:2] == (frames, 1)
    assert scene.takes == []
    # Only the unasked first take of three says the file does not have exactly one.
    codes = [(d.code, d.expected) for d in scene.diagnostics]
    assert codes == ([("takes", False)] if not options else [])


def test_all_takes_give_each_takes_frames_and_the_programs_files(take_scene, tmp_path):
    scene = fbxbake.bake(take_scene, all_takes=True)
    assert scene.frame_count == 0 and scene.matrices.size == 0
    assert [(t.take.name, t.take.file_name, t.frame_count) for t in scene.takes] == [
        ("Idle", "Idle", 60), ("Walk", "Walk", 120), ("a:b", "a_b", 30)]
    for each in scene.takes:
        one = fbxbake.bake(take_scene, take=each.take.name)
        assert each.matrices.tobytes() == one.matrices.tobytes(), each.take.name
    fbxbake.write_files(scene, tmp_path / "library")
    report = fbxbake.convert([str(take_scene)], tmp_path / "converted", jobs=1, all_takes=True)
    assert report.exit_status == 0, report.files
    for suffix in (".smo", ".amo", "@Idle.oaf", "@Walk.oaf", "@a_b.oaf"):
        converted = tmp_path / "converted" / (take_scene.stem + suffix)
        assert (tmp_path / ("library" + suffix)).read_bytes() == converted.read_bytes(), suffix
    assert not (tmp_path / "library.oaf").exists()


def test_list_takes_reads_without_baking(take_scene):
    listed = fbxbake.list_takes(take_scene, fps=30)
    assert [(t.name, t.frame_count, t.frames_per_second, t.file_name) for t in listed] == [
        ("Idle", 30, 30, "Idle"), ("Walk", 60, 30, "Walk"), ("a:b", 15, 30, "a_b")]


@pytest.mark.parametrize(
    "options, status, said",
    [
        ({"take": "walk"}, fbxbake.Status.TAKE_NOT_FOUND, 'no take "walk" in the file; its takes: "Idle", "Walk", "a:b"'),
        ({"take": "Walk", "all_takes": True}, fbxbake.Status.FAILED, "a take is named and all takes are asked for"),
        ({"fps": 1001}, fbxbake.Status.FAILED, "from 1 to 1000, not 1001"),
    ],
    ids=["unknown take", "take and all takes", "rate too high"],
)
def test_take_options_that_cannot_be_baked_raise(take_scene, options, status, said):
    with pytest.raises(fbxbake.BakeError) as raised:
        fbxbake.bake(take_scene, **options)
    assert raised.value.status == status and said in raised.value.message
    converted = fbxbake.convert_file(take_scene, take_scene.parent / "unused", **options)
    assert (converted.status, converted.exit_status) == (status, 1 if status == fbxbake.Status.TAKE_NOT_FOUND else 2)
    assert not (take_scene.parent / "unused").exists()
