"""fbxbake: FBX scenes baked into meshes and bone matrices, in Python's own process.

    import fbxbake
    scene = fbxbake.bake("walk.fbx")
    mesh = scene.meshes[0]
    mesh.positions            # numpy (vertices, 3) float32, a view of the library's memory
    scene.matrices            # numpy (frames, bones, 4, 4) float32
    fbxbake.write_files(scene, "walk")        # walk.smo, walk.amo, walk.oaf
    fbxbake.convert(["assets/"], "out", jobs=4)  # as the fbxbake program converts them

Every value is the one the fbxbake program writes. The arrays are read-only views of the memory
the library baked into (no copy); each keeps its scene's memory alive for as long as it lives.
The library is called through ctypes, which lets other Python threads run meanwhile: bakes and
conversions on several threads run side by side.
"""
from __future__ import annotations

import ctypes
import os
import stat
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from typing import Callable, Iterable, List, Optional, Sequence, Union

from . import _native

__all__ = [
    "BakeError",
    "Diagnostic",
    "Mesh",
    "Scene",
    "FileStatus",
    "ConvertReport",
    "bake",
    "bake_bytes",
    "write_files",
    "convert",
    "convert_file",
    "plan_files",
    "version",
    "Status",
    "Take",
    "TakeFrames",
    "list_takes",
]

PathLike = Union[str, bytes, "os.PathLike[str]"]
# Told how far a bake has come: the phase ("reading", "meshes", "animation") and the fraction of it
# done, 0 to 1. An exception it raises stops the bake and reaches the caller.
ProgressFunction = Callable[[str, float], None]


class Status:
    """The library's statuses (fbxbake_c.h)."""

    OK = 0
    UNREADABLE = 1
    NOT_FBX = 2
    UNSUPPORTED_VERSION = 6
    CORRUPTED = 7
    TAKE_NOT_FOUND = 8
    OUT_OF_MEMORY = 100
    FAILED = 101
    OUTPUT_FAILED = 102
    CANCELLED = 103
    INVALID_ARGUMENT = 104


class BakeError(Exception):
    """A bake, a conversion or a write that failed: `status` (a Status value) and `message`, one
    line naming the input and the reason."""

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status
        self.message = message


def version() -> str:
    """The library's version, "MAJOR.MINOR.PATCH", as the program's --version gives it."""
    return _native.library().fbxbake_version().decode()


def _text(raw: bytes) -> str:
    # Names are the file's bytes: any that are not UTF-8 survive as surrogates (os.fsdecode's way).
    return raw.decode("utf-8", "surrogateescape")


@dataclass(frozen=True)
class Diagnostic:
    """One thing the program reports about the file: a fixed text ("fixed") or a note about a
    value of the file ("note", "warning: ..."), and the mesh it is about (-1: no one mesh).
    `code` is its stable code ("no-skin", "empty-mesh", ...; the program's --strict=CODE names
    it), `expected` true for one that says the file is as expected (the program counts those
    rather than printing them)."""

    text: str
    mesh: int
    kind: str
    code: str = ""
    expected: bool = False


@dataclass(frozen=True)
class Take:
    """One take of the file and its frames' timing: its name, whether the file has it at all
    (`in_file` false: no take, nothing baked), its local span in FBX time units (46186158000 to
    the second), the rate, whether frame 0 is at its start, its frame count at that rate (may be
    negative) and, with all takes, the NAME of BASE@NAME.oaf its frames go to."""

    name: str
    in_file: bool
    start: int
    stop: int
    frames_per_second: int
    from_start: bool
    frame_count: int
    file_name: str


def _take(raw: "_native.Take") -> Take:
    return Take(
        _text(_native.text_at(raw.name, raw.name_length)),
        bool(raw.in_file),
        raw.start,
        raw.stop,
        raw.frames_per_second,
        bool(raw.from_start),
        raw.frame_count,
        _text(_native.text_at(raw.file_name, raw.file_name_length)),
    )


class _Handle:
    """Owns one fbxbake_result; freed when the last scene, mesh or array using it is gone."""

    __slots__ = ("address", "_free")

    def __init__(self, address: int) -> None:
        self.address = address
        self._free = _native.library().fbxbake_result_free

    def __del__(self) -> None:
        if self.address:
            self._free(self.address)
            self.address = 0


class _Memory:
    """Memory of a result, shown to numpy through the array interface: numpy keeps this object,
    and with it the result, as the base of every array made of it."""

    __slots__ = ("__array_interface__", "_owner")

    def __init__(self, owner: _Handle, address: int, shape: tuple, typestr: str) -> None:
        self._owner = owner
        self.__array_interface__ = {
            "data": (address, True),
            "shape": shape,
            "typestr": typestr,
            "version": 3,
        }


def _numpy():
    import numpy

    return numpy


def _vertex_dtype():
    numpy = _numpy()
    # fbxbake_vertex: 52 bytes, no padding.
    return numpy.dtype(
        {
            "names": ["position", "normal", "uv", "weights", "bones"],
            "formats": [("<f4", 3), ("<f4", 3), ("<f4", 2), ("<f4", 4), ("u1", 4)],
            "offsets": [0, 12, 24, 32, 48],
            "itemsize": 52,
        }
    )


def _view(owner: _Handle, address: Optional[int], count: int, dtype, shape: tuple):
    numpy = _numpy()
    if count == 0 or not address:
        empty = numpy.zeros(shape, dtype=dtype)
        empty.flags.writeable = False
        return empty
    memory = _Memory(owner, address, (count,), "|V%d" % dtype.itemsize)
    array = numpy.asarray(memory).view(dtype).reshape(shape)
    return array


class Mesh:
    """One mesh of the mesh files: its name, its distinct vertices in order of first use and
    three indices per triangle, as read-only numpy views of the library's memory."""

    def __init__(self, owner: _Handle, raw: _native.Mesh) -> None:
        numpy = _numpy()
        self.name: str = _text(_native.text_at(raw.name, raw.name_length))
        # The vertices as one structured array (fields position, normal, uv, weights, bones).
        self.vertices = _view(owner, raw.vertices, raw.vertex_count, _vertex_dtype(), (raw.vertex_count,))
        self.indices = _view(owner, raw.indices, raw.index_count, numpy.dtype("<u4"), (raw.index_count,))

    @property
    def positions(self):
        """(vertices, 3) float32."""
        return self.vertices["position"]

    @property
    def normals(self):
        """(vertices, 3) float32."""
        return self.vertices["normal"]

    @property
    def uvs(self):
        """(vertices, 2) float32, v already flipped (1 - v)."""
        return self.vertices["uv"]

    @property
    def weights(self):
        """(vertices, 4) float32, largest first, summing to one (skinned meshes)."""
        return self.vertices["weights"]

    @property
    def bones(self):
        """(vertices, 4) uint8: the clusters of the mesh's first skin (low 8 bits)."""
        return self.vertices["bones"]

    @property
    def triangles(self):
        """(triangles, 3) uint32: the indices, three a row."""
        return self.indices.reshape(-1, 3)

    def __repr__(self) -> str:
        return f"<fbxbake.Mesh {self.name!r}: {len(self.vertices)} vertices, {len(self.indices) // 3} triangles>"


def _diagnostics(handle: _Handle) -> List[Diagnostic]:
    library = _native.library()
    found = []
    for index in range(library.fbxbake_diagnostic_count(handle.address)):
        raw = _native.Diagnostic(size=ctypes.sizeof(_native.Diagnostic))
        library.fbxbake_get_diagnostic(handle.address, index, ctypes.byref(raw))
        kind = "fixed" if raw.kind == 0 else "note"
        found.append(
            Diagnostic(
                _text(_native.text_at(raw.text, raw.text_length)),
                raw.mesh,
                kind,
                _text(_native.text_at(raw.code, raw.code_length)),
                bool(raw.expected),
            )
        )
    return found


def _matrices(handle: "_Handle", frames: "_native.Frames"):
    # Per frame, per mesh with a skin, per cluster of its first skin; element [r, c]: rows 0-2 the
    # images of the axes, row 3 the translation (a vertex is a row vector).
    return _view(
        handle,
        frames.matrices,
        frames.matrix_count * 16,
        _numpy().dtype("<f4"),
        (max(frames.frame_count, 0), frames.matrices_per_frame, 4, 4),
    )


class TakeFrames:
    """One take's frames of a bake with all takes, as its BASE@NAME.oaf holds them: the take,
    the frame and cluster counts and the (frames, bones, 4, 4) matrices."""

    def __init__(self, take: Take, frames: "_native.Frames", handle: "_Handle") -> None:
        self.take = take
        self.frame_count: int = frames.frame_count
        self.cluster_count: int = frames.cluster_count
        self.matrices = _matrices(handle, frames)

    def __repr__(self) -> str:
        return f"<fbxbake.TakeFrames {self.take.name!r}: {self.frame_count} frames>"


class Scene:
    """A baked scene: the meshes, the animation's frame and cluster counts, its matrices, the
    take baked (or, with all takes, each take's frames) and the diagnostics, each the program's
    value."""

    def __init__(self, handle: _Handle) -> None:
        library = _native.library()
        numpy = _numpy()
        self._handle = handle
        self.meshes: List[Mesh] = []
        for index in range(library.fbxbake_mesh_count(handle.address)):
            raw = _native.Mesh(size=ctypes.sizeof(_native.Mesh))
            library.fbxbake_get_mesh(handle.address, index, ctypes.byref(raw))
            self.meshes.append(Mesh(handle, raw))
        frames = _native.Frames(size=ctypes.sizeof(_native.Frames))
        library.fbxbake_get_frames(handle.address, ctypes.byref(frames))
        # Whole frames of the take baked at its rate (may be negative, then there are no
        # matrices); none with all takes.
        self.frame_count: int = frames.frame_count
        self.cluster_count: int = frames.cluster_count
        self.matrices = _matrices(handle, frames)
        raw = _native.Take(size=ctypes.sizeof(_native.Take))
        library.fbxbake_get_take(handle.address, ctypes.byref(raw))
        # The take the frames above are of (with all takes it says nothing).
        self.take: Take = _take(raw)
        # With all takes: each take's frames, in the take list's order.
        self.takes: List[TakeFrames] = []
        for index in range(library.fbxbake_take_count(handle.address)):
            raw = _native.Take(size=ctypes.sizeof(_native.Take))
            each = _native.Frames(size=ctypes.sizeof(_native.Frames))
            library.fbxbake_get_take_at(handle.address, index, ctypes.byref(raw), ctypes.byref(each))
            self.takes.append(TakeFrames(_take(raw), each, handle))
        everything = _diagnostics(handle)
        # The fixed texts, and the notes about the file's values, each in the order sent.
        self.diagnostics: List[Diagnostic] = [d for d in everything if d.kind == "fixed"]
        self.notes: List[Diagnostic] = [d for d in everything if d.kind == "note"]

    def __repr__(self) -> str:
        return f"<fbxbake.Scene: {len(self.meshes)} meshes, {self.frame_count} frames>"


def _message(handle_address: int) -> str:
    library = _native.library()
    return _text(
        _native.text_at(
            library.fbxbake_result_message(handle_address),
            library.fbxbake_result_message_length(handle_address),
        )
    )


@dataclass(frozen=True)
class _TakeChoice:
    """The take options of a call, as the program's --take, --all-takes, --fps, --from-start."""

    take: Optional[str] = None
    fps: int = 60
    all_takes: bool = False
    from_start: bool = False

    def apply(self, options: "_native.Options") -> None:
        if self.take is not None:
            # The structure keeps the bytes alive as long as it lives.
            options.take = self.take.encode("utf-8", "surrogateescape")
        options.all_takes = 1 if self.all_takes else 0
        options.frames_per_second = int(self.fps)
        options.from_start = 1 if self.from_start else 0


class _Call:
    """The options of one call, with the caller's progress function wrapped so that what it
    raises stops the bake and is raised again once the library has returned."""

    def __init__(
        self,
        memory_limit: int,
        progress: Optional[ProgressFunction],
        name: Optional[bytes] = None,
        takes: Optional["_TakeChoice"] = None,
    ):
        self.raised: Optional[BaseException] = None
        self.options = _native.Options()
        _native.library().fbxbake_options_init_size(ctypes.byref(self.options), ctypes.sizeof(_native.Options))
        self.options.memory_limit = int(memory_limit)
        if name is not None:
            self.options.name = name
        if takes is not None:
            takes.apply(self.options)
        self._progress = None
        if progress is not None:

            def told(_context, phase, fraction):
                try:
                    progress(phase.decode(), fraction)
                except BaseException as raised:  # noqa: B902 - handed back to the caller
                    self.raised = raised
                    return 1
                return 0

            # Kept alive for the call: ctypes does not hold the callback itself.
            self._progress = _native.PROGRESS_FUNCTION(told)
            self.options.progress = self._progress

    def finish(self, status: int, result: ctypes.c_void_p) -> _Handle:
        if not result.value:
            raise BakeError(status, "fbxbake: no result (out of memory)")
        handle = _Handle(result.value)
        if self.raised is not None:
            raise self.raised
        if status != Status.OK:
            raise BakeError(status, _message(handle.address))
        return handle


def bake(
    path: PathLike,
    *,
    take: Optional[str] = None,
    fps: int = 60,
    all_takes: bool = False,
    from_start: bool = False,
    memory_limit: int = 0,
    progress: Optional[ProgressFunction] = None,
) -> Scene:
    """Bakes the FBX file at `path` as the program converts it; its take files are read from its
    folder. `memory_limit`: the bytes the input, its arrays and the result may use (0: the
    machine's budget). Raises BakeError (with the library's status and message) when it cannot.
    `take`: the take to bake by its exact name (None: the file's first; one the file does not
    hold raises BakeError with Status.TAKE_NOT_FOUND, naming the takes it has); `all_takes`:
    every take, each into Scene.takes (not with `take`); `fps`: the frame rate, 1 to 1000;
    `from_start`: frames from the take's own start instead of time 0 (the program's --take,
    --all-takes, --fps and --from-start)."""
    call = _Call(memory_limit, progress, takes=_TakeChoice(take, fps, all_takes, from_start))
    result = ctypes.c_void_p()
    status = _native.library().fbxbake_bake_file(
        _native.encode_path(path), ctypes.byref(call.options), ctypes.byref(result)
    )
    return Scene(call.finish(status, result))


def bake_bytes(
    data: Union[bytes, bytearray, memoryview],
    *,
    name: str = "FBX bytes",
    take: Optional[str] = None,
    fps: int = 60,
    all_takes: bool = False,
    from_start: bool = False,
    memory_limit: int = 0,
    progress: Optional[ProgressFunction] = None,
) -> Scene:
    """Bakes an FBX file held in memory (read during the call only; its take files are never
    opened), called `name` in messages. The same bytes as a file give the same scene as bake."""
    view = memoryview(data).cast("B")
    if view.readonly:
        # Read in place: ctypes hands the bytes object's own buffer.
        held = bytes(view) if not isinstance(data, bytes) else data
        address = ctypes.cast(ctypes.c_char_p(held), ctypes.c_void_p).value
    else:
        held = (ctypes.c_char * len(view)).from_buffer(view)
        address = ctypes.addressof(held)
    call = _Call(
        memory_limit,
        progress,
        name.encode("utf-8", "surrogateescape"),
        _TakeChoice(take, fps, all_takes, from_start),
    )
    result = ctypes.c_void_p()
    status = _native.library().fbxbake_bake_bytes(
        address, len(view), ctypes.byref(call.options), ctypes.byref(result)
    )
    del held
    return Scene(call.finish(status, result))


def list_takes(path: PathLike, *, fps: int = 60, from_start: bool = False, memory_limit: int = 0) -> List[Take]:
    """The takes of the FBX file at `path`, read but not baked, with their frame counts at `fps`
    and the start rule, and the names their frame files get with all takes (the program's
    --list-takes). Raises BakeError when the file cannot be read."""
    call = _Call(memory_limit, None, takes=_TakeChoice(None, fps, False, from_start))
    library = _native.library()
    result = ctypes.c_void_p()
    status = library.fbxbake_list_takes(_native.encode_path(path), ctypes.byref(call.options), ctypes.byref(result))
    handle = call.finish(status, result)
    takes = []
    for index in range(library.fbxbake_take_count(handle.address)):
        raw = _native.Take(size=ctypes.sizeof(_native.Take))
        library.fbxbake_get_take_at(handle.address, index, ctypes.byref(raw), None)
        takes.append(_take(raw))
    return takes


def write_files(scene: Scene, base: PathLike) -> None:
    """Writes `base`.smo, `base`.amo and `base`.oaf (with all takes, instead of `base`.oaf, one
    `base`@NAME.oaf per take) with the program's bytes, put in place together or not at all. Raises BakeError (Status.OUTPUT_FAILED) saying which file failed and why."""
    library = _native.library()
    problem = ctypes.c_void_p()
    status = library.fbxbake_write_files(scene._handle.address, _native.encode_path(base), ctypes.byref(problem))
    if status == Status.OK:
        return
    text = "cannot write the files"
    if problem.value:
        text = _text(ctypes.string_at(problem.value))
        library.fbxbake_string_free(problem)
    raise BakeError(status, text)


# ---- Conversions into files, as the program runs them ----------------------------------------

# The program's exit statuses for a file (and a run: the worst of its files').
EXIT_CONVERTED = 0
EXIT_INPUT_REFUSED = 1
EXIT_OUTPUT_FAILED = 2


@dataclass(frozen=True)
class FileStatus:
    """What came of one input: `exit_status` the program's for the file (0 converted, 1 refused,
    2 an output failed), `status` the library's, `message` why when it was not converted, and
    the diagnostics and notes the program prints about it."""

    input: str
    exit_status: int
    status: int
    message: str = ""
    diagnostics: List[Diagnostic] = field(default_factory=list)


@dataclass(frozen=True)
class ConvertReport:
    """A batch's files, in the order planned, and its totals."""

    files: List[FileStatus]

    @property
    def converted(self) -> int:
        return sum(1 for f in self.files if f.exit_status == EXIT_CONVERTED)

    @property
    def refused(self) -> int:
        return sum(1 for f in self.files if f.exit_status == EXIT_INPUT_REFUSED)

    @property
    def failed(self) -> int:
        return sum(1 for f in self.files if f.exit_status == EXIT_OUTPUT_FAILED)

    @property
    def exit_status(self) -> int:
        """The program's exit status for the whole run: an output failed, else a file refused."""
        if self.failed:
            return EXIT_OUTPUT_FAILED
        return EXIT_INPUT_REFUSED if self.refused else EXIT_CONVERTED


@dataclass(frozen=True)
class PlannedFile:
    """One file of a batch: its path, and its path below the folder it was found in (None: named
    itself), which names its outputs in an output folder."""

    input: str
    relative: Optional[str]


def _fbx_files(folder: str) -> List[str]:
    # As the program walks a folder: every name ending in ".fbx" in any case, links to folders not
    # followed, sorted by their bytes.
    found = []
    for root, folders, names in os.walk(folder, followlinks=False):
        for name in names:
            if name.lower().endswith(".fbx"):
                path = os.path.join(root, name)
                try:
                    if stat.S_ISREG(os.stat(path).st_mode):
                        found.append(os.path.relpath(path, folder))
                except OSError:
                    found.append(os.path.relpath(path, folder))
    return sorted(found, key=os.fsencode)


def plan_files(paths: Iterable[PathLike]) -> tuple[List[PlannedFile], List[FileStatus]]:
    """The files the inputs name, in the program's order (a folder's FBX files sorted, a file as
    named), and the refusals of folders that hold no FBX file."""
    planned: List[PlannedFile] = []
    refused: List[FileStatus] = []
    for path in paths:
        text = os.fsdecode(path)
        if os.path.isdir(text):
            files = _fbx_files(text)
            if not files:
                refused.append(FileStatus(text, EXIT_INPUT_REFUSED, Status.UNREADABLE, f"{text}: no .fbx file below this folder"))
            planned.extend(PlannedFile(os.path.join(text, f), f) for f in files)
        else:
            planned.append(PlannedFile(text, None))
    return planned, refused


def convert_file(
    input: PathLike,
    output_dir: Optional[PathLike] = None,
    relative: Optional[str] = None,
    *,
    take: Optional[str] = None,
    fps: int = 60,
    all_takes: bool = False,
    from_start: bool = False,
    memory_limit: int = 0,
) -> FileStatus:
    """Converts one FBX file into its three files as the program does: beside it (named by the
    input without its last four characters) or in `output_dir` (named by `relative`, its path
    below the folder it was found in, else its file name), put in place together or not at all.
    Never raises for the file's own failures: they are in the FileStatus. The take options are
    bake's."""
    library = _native.library()
    call = _Call(memory_limit, None, takes=_TakeChoice(take, fps, all_takes, from_start))
    result = ctypes.c_void_p()
    status = library.fbxbake_convert_file(
        _native.encode_path(input),
        None if output_dir is None else _native.encode_path(output_dir),
        None if relative is None else _native.encode_path(relative),
        ctypes.byref(call.options),
        ctypes.byref(result),
    )
    if not result.value:
        return FileStatus(os.fsdecode(input), EXIT_INPUT_REFUSED, status, "out of memory")
    handle = _Handle(result.value)
    return FileStatus(
        os.fsdecode(input),
        library.fbxbake_result_exit_status(handle.address),
        status,
        _message(handle.address),
        _diagnostics(handle),
    )


def convert(
    paths: Union[PathLike, Sequence[PathLike]],
    output_dir: Optional[PathLike] = None,
    jobs: int = 0,
    *,
    take: Optional[str] = None,
    fps: int = 60,
    all_takes: bool = False,
    from_start: bool = False,
) -> ConvertReport:
    """Converts the FBX files that `paths` name (files, and the FBX files below folders) as the
    program does, `jobs` files at a time (0: one per core), each with its share of the machine's
    memory, with bake's take options. Returns each file's status in the program's order and the
    run's totals."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    planned, refused = plan_files(paths)
    jobs = jobs or os.cpu_count() or 1
    share = _native.library().fbxbake_machine_memory() // jobs

    def run(item: Union[PlannedFile, FileStatus]) -> FileStatus:
        if isinstance(item, FileStatus):
            return item
        relative = item.relative if output_dir is not None else None
        return convert_file(
            item.input,
            output_dir,
            relative,
            take=take,
            fps=fps,
            all_takes=all_takes,
            from_start=from_start,
            memory_limit=share,
        )

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        statuses = list(pool.map(run, refuse_shared_outputs(planned, output_dir)))
    return ConvertReport(refused + statuses)


def _output_base(planned: PlannedFile, output_dir: Optional[PathLike]) -> bytes:
    # The input's name without its last four characters (bytes here, as the program counts them
    # on Linux), in the output folder when there is one.
    if output_dir is None:
        named = os.fsencode(planned.input)
        return named[:-4] if len(named) > 4 else b""
    relative = os.fsencode(planned.relative if planned.relative is not None else os.path.basename(planned.input))
    return os.path.join(os.fsencode(output_dir), relative[:-4] if len(relative) > 4 else b"")


def refuse_shared_outputs(
    planned: List[PlannedFile], output_dir: Optional[PathLike]
) -> List[Union[PlannedFile, FileStatus]]:
    """The planned files with the program's rule for outputs that two inputs would share: the same
    file named twice is converted once, and a later input whose outputs would replace an
    earlier one's is refused rather than left to whichever finishes last."""
    owners: dict = {}
    kept: List[Union[PlannedFile, FileStatus]] = []
    for p in planned:
        key = os.path.normcase(os.path.realpath(_output_base(p, output_dir)))
        owner = owners.get(key)
        if owner is None:
            owners[key] = p
            kept.append(p)
        elif os.path.realpath(owner.input) != os.path.realpath(p.input):
            kept.append(
                FileStatus(
                    p.input,
                    EXIT_INPUT_REFUSED,
                    Status.UNREADABLE,
                    f"{p.input}: its outputs would replace those of {owner.input}, converted in this run",
                )
            )
    return kept
