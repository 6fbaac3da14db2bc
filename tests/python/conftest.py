"""What the tests share: the corpus, the program's outputs of it (made by ctest's
ProgramCorpusOutputs) and a folder of their own."""
import os
import pathlib

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def corpus() -> pathlib.Path:
    folder = pathlib.Path(os.environ.get("FBXBAKE_CORPUS_DIR", SOURCE.parent / "shared" / "corpus"))
    if not (folder / "MANIFEST.tsv").exists():
        pytest.skip(f"the shared corpus is absent: {folder}")
    return folder


@pytest.fixture(scope="session")
def program_outputs(corpus) -> pathlib.Path:
    folder = os.environ.get("FBXBAKE_PROGRAM_OUTPUTS")
    if not folder or not pathlib.Path(folder).is_dir():
        pytest.skip("the program's outputs of the corpus are absent (ctest's ProgramCorpusOutputs makes them)")
    return pathlib.Path(folder)


@pytest.fixture(scope="session")
def corpus_names(corpus) -> list:
    lines = (corpus / "MANIFEST.tsv").read_text(encoding="utf-8").splitlines()[1:]
    return [line.split("\t")[0] for line in lines if line]


SUFFIXES = (".smo", ".amo", ".oaf")


def same_as_program(program_outputs: pathlib.Path, stem: str, written_base: pathlib.Path) -> list:
    """The suffixes whose written file differs from the program's."""
    return [
        suffix
        for suffix in SUFFIXES
        if (program_outputs / (stem + suffix)).read_bytes() != pathlib.Path(str(written_base) + suffix).read_bytes()
    ]
