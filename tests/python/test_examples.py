"""The examples of docs/python.md run as written, on the example library."""

import os
import pathlib
import subprocess
import sys

from conftest import DEMO, SOURCE_DIR

EXAMPLES = SOURCE_DIR / "examples" / "python"


def example(name: str, *arguments: str) -> str:
    done = subprocess.run([sys.executable, str(EXAMPLES / name), *arguments], capture_output=True, text=True,
                          check=True, env=os.environ)
    return done.stdout


def test_examples(tmp_path: pathlib.Path) -> None:
    assert "demo.SchLib\tOPA_SHDN_SO8\t8 pins\n" in example("list_components.py", str(DEMO.parent))
    assert example("draw_parts.py", str(DEMO), str(tmp_path)) == f"{tmp_path / 'OPA_SHDN_SO8.1.svg'}\n"
    assert (tmp_path / "OPA_SHDN_SO8.1.svg").read_text().endswith("</svg>\n")
    assert example("without_footprint.py", str(DEMO)) == f"{DEMO}\tOPA_SHDN_SO8\n"
    assert example("many_libraries.py", str(DEMO), str(DEMO)) == f"{DEMO}\tOPA_SHDN_SO8\t8\n" * 2
