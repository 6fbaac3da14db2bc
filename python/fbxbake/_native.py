"""The shared library's C interface (fbxbake_c.h), declared for ctypes.

Loaded once per process, from the first of: the FBXBAKE_LIBRARY environment variable (a path), the
place the installation wrote into _location.py (relative to this package), and the system's search
for a library named fbxbake.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from typing import Optional

FBXBAKE_OK = 0
FBXBAKE_INVALID_ARGUMENT = 104

PROGRESS_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_double)


class Options(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32),
        ("memory_limit", ctypes.c_uint64),
        ("name", ctypes.c_char_p),
        ("progress", PROGRESS_FUNCTION),
        ("progress_context", ctypes.c_void_p),
        ("take", ctypes.c_char_p),
        ("all_takes", ctypes.c_int32),
        ("frames_per_second", ctypes.c_int32),
        ("from_start", ctypes.c_int32),
        ("reserved2", ctypes.c_uint32),
    ]


class Take(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("in_file", ctypes.c_int32),
        ("name", ctypes.c_void_p),
        ("name_length", ctypes.c_size_t),
        ("start", ctypes.c_int64),
        ("stop", ctypes.c_int64),
        ("frames_per_second", ctypes.c_int32),
        ("from_start", ctypes.c_int32),
        ("frame_count", ctypes.c_int64),
        ("file_name", ctypes.c_void_p),
        ("file_name_length", ctypes.c_size_t),
    ]


class Mesh(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("name", ctypes.c_void_p),
        ("name_length", ctypes.c_size_t),
        ("vertices", ctypes.c_void_p),
        ("vertex_count", ctypes.c_size_t),
        ("indices", ctypes.c_void_p),
        ("index_count", ctypes.c_size_t),
    ]


class Frames(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("frame_count", ctypes.c_int64),
        ("cluster_count", ctypes.c_int32),
        ("matrices_per_frame", ctypes.c_size_t),
        ("matrix_count", ctypes.c_size_t),
        ("matrices", ctypes.c_void_p),
    ]


class Diagnostic(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("kind", ctypes.c_int32),
        ("text", ctypes.c_void_p),
        ("text_length", ctypes.c_size_t),
        ("mesh", ctypes.c_int32),
        ("code", ctypes.c_void_p),
        ("code_length", ctypes.c_size_t),
        ("expected", ctypes.c_int32),
    ]


def _library_paths() -> list[str]:
    paths = []
    if os.environ.get("FBXBAKE_LIBRARY"):
        paths.append(os.environ["FBXBAKE_LIBRARY"])
    try:
        from ._location import LIBRARY_FROM_PACKAGE
    except ImportError:
        pass
    else:
        paths.append(os.path.normpath(os.path.join(os.path.dirname(__file__), LIBRARY_FROM_PACKAGE)))
    found = ctypes.util.find_library("fbxbake")
    if found:
        paths.append(found)
    return paths


def _declare(library: ctypes.CDLL) -> ctypes.CDLL:
    result_p = ctypes.c_void_p
    result_pp = ctypes.POINTER(ctypes.c_void_p)
    status = ctypes.c_int32
    table = {
        "fbxbake_version": (ctypes.c_char_p, []),
        "fbxbake_machine_memory": (ctypes.c_uint64, []),
        "fbxbake_options_init_size": (None, [ctypes.POINTER(Options), ctypes.c_uint32]),
        "fbxbake_list_takes": (status, [ctypes.c_char_p, ctypes.POINTER(Options), result_pp]),
        "fbxbake_get_take": (status, [result_p, ctypes.POINTER(Take)]),
        "fbxbake_take_count": (ctypes.c_size_t, [result_p]),
        "fbxbake_get_take_at": (
            status,
            [result_p, ctypes.c_size_t, ctypes.POINTER(Take), ctypes.POINTER(Frames)],
        ),
        "fbxbake_bake_file": (status, [ctypes.c_char_p, ctypes.POINTER(Options), result_pp]),
        "fbxbake_bake_bytes": (status, [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(Options), result_pp]),
        "fbxbake_convert_file": (
            status,
            [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(Options), result_pp],
        ),
        "fbxbake_result_free": (None, [result_p]),
        "fbxbake_result_status": (status, [result_p]),
        "fbxbake_result_message": (ctypes.c_void_p, [result_p]),
        "fbxbake_result_message_length": (ctypes.c_size_t, [result_p]),
        "fbxbake_result_exit_status": (ctypes.c_int, [result_p]),
        "fbxbake_mesh_count": (ctypes.c_size_t, [result_p]),
        "fbxbake_get_mesh": (status, [result_p, ctypes.c_size_t, ctypes.POINTER(Mesh)]),
        "fbxbake_get_frames": (status, [result_p, ctypes.POINTER(Frames)]),
        "fbxbake_diagnostic_count": (ctypes.c_size_t, [result_p]),
        "fbxbake_get_diagnostic": (status, [result_p, ctypes.c_size_t, ctypes.POINTER(Diagnostic)]),
        "fbxbake_write_files": (status, [result_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]),
        "fbxbake_string_free": (None, [ctypes.c_void_p]),
    }
    for name, (restype, argtypes) in table.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


_library: Optional[ctypes.CDLL] = None


def library() -> ctypes.CDLL:
    """The shared library, loaded and declared on first use."""
    global _library
    if _library is not None:
        return _library
    problems = []
    for path in _library_paths():
        try:
            loaded = ctypes.CDLL(path)
        except OSError as error:
            problems.append(f"{path}: {error}")
            continue
        _library = _declare(loaded)
        return _library
    raise ImportError(
        "fbxbake: the shared library (libfbxbake.so, fbxbake.dll) was not found"
        + (": " + "; ".join(problems) if problems else "")
        + "; set FBXBAKE_LIBRARY to its path"
    )


def text_at(address: Optional[int], length: int) -> bytes:
    """The `length` bytes at `address` (none for a null address)."""
    return ctypes.string_at(address, length) if address else b""


def encode_path(path: "os.PathLike[str] | str | bytes") -> bytes:
    """A path as the library takes it: UTF-8 on Windows, the name's bytes elsewhere."""
    if sys.platform == "win32":
        return os.fspath(path).encode("utf-8") if not isinstance(path, bytes) else path
    return os.fsencode(path)
