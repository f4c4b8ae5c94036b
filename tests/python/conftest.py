"""What the Python module's tests share: the commands they compare with, and the libraries."""

import os
import pathlib
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
DEMO = SOURCE_DIR / "examples" / "demo.SchLib"


def command(variable: str) -> str:
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} is not set (ctest sets it)")
    return path


@pytest.fixture(scope="session")
def companion() -> str:
    return command("ALTIUM_SCHLIB_COMPANION")


@pytest.fixture(scope="session")
def preview_command() -> str:
    return command("ALTIUM_SCHLIB_PREVIEW")


def run(*arguments: str) -> subprocess.CompletedProcess[bytes]:
    """A command's output and status; never raises for a failing status."""
    return subprocess.run(arguments, capture_output=True, check=False)


def corpus_libraries() -> list[pathlib.Path]:
    folder = pathlib.Path(os.environ.get("ALTIUM_SCHLIB_CORPUS_DIR", SOURCE_DIR.parent / "shared" / "corpus"))
    if not folder.is_dir():
        return []
    return sorted(p for p in folder.iterdir() if p.suffix.lower() == ".schlib")
