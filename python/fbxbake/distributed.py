"""The FBX files of a folder tree converted on a Dask cluster, each file one task.

    from dask.distributed import Client
    import fbxbake.distributed
    client = Client("tcp://scheduler:8786")
    report = fbxbake.distributed.convert_tree(client, "/shared/assets", "/shared/baked")
    print(report.converted, report.refused, report.failed)

Every worker must see `source` and `output_dir` at the same paths (a file system the machines
share) and import this package. Each task converts one file as the program does: its three files
are written under hidden temporary names (on Linux, unnamed files that vanish with the process) and
put in place together under the folder's lock, so that a worker lost mid-run leaves no half-written
file, and the file is run again on another worker (Dask reschedules the tasks of a worker that is
gone). Outputs are the same bytes the program writes with `fbxbake -o output_dir source`.
"""
from __future__ import annotations

import os
import uuid
from typing import Callable, List, Optional, Union

from . import ConvertReport, FileStatus, PathLike, PlannedFile, convert_file, plan_files, refuse_shared_outputs


def _convert_on_worker(input: str, output_dir: str, relative: Optional[str]) -> FileStatus:
    # Each of the worker's threads converts one file at a time: each gets its share of the memory
    # there.
    from . import _native

    threads = 1
    try:
        from distributed import get_worker

        threads = max(1, get_worker().state.nthreads)
    except (ImportError, ValueError, AttributeError):
        pass
    share = _native.library().fbxbake_machine_memory() // threads
    return convert_file(input, output_dir, relative, memory_limit=share)


def convert_tree(
    client,
    source: PathLike,
    output_dir: PathLike,
    *,
    on_file: Optional[Callable[[FileStatus], None]] = None,
) -> ConvertReport:
    """Converts every FBX file below `source` (as the program finds them) into `output_dir`,
    named by their paths below `source`, one Dask task per file on `client`'s cluster. Returns
    each file's status, in the order of the files, and the totals. `on_file`, when given, is told
    each file's status as it comes in, on the calling thread."""
    from distributed import as_completed

    planned, refused = plan_files([source])
    output = os.fsdecode(output_dir)
    run = uuid.uuid4().hex
    futures = {}
    ordered: List[Union[FileStatus, object]] = []
    for index, item in enumerate(refuse_shared_outputs(planned, output)):
        if isinstance(item, FileStatus):
            ordered.append(item)
            continue
        assert isinstance(item, PlannedFile)
        future = client.submit(
            _convert_on_worker, item.input, output, item.relative, key=f"fbxbake-{run}-{index}", pure=False
        )
        futures[future] = len(ordered)
        ordered.append(future)
    for future in as_completed(list(futures)):
        status = future.result()
        ordered[futures[future]] = status
        if on_file is not None:
            on_file(status)
    return ConvertReport(refused + [s for s in ordered if isinstance(s, FileStatus)])
