"""The compiled part of the Python module, built by CMake (see pyproject.toml).

CMake configures the project with the module on and the tests off, in setuptools' temporary
build folder, and builds the module's target alone; the file it makes is then placed where
setuptools puts the extension.
"""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = pathlib.Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run([
            "cmake", "-S", str(SOURCE_DIR), "-B", str(build_dir), "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DALTIUM_SCHLIB_BUILD_TESTS=OFF", "-DALTIUM_SCHLIB_BUILD_TOOLS=OFF",
            "-DALTIUM_SCHLIB_INSTALL=OFF", "-DALTIUM_SCHLIB_BUILD_COMPANION=ON",
            "-DALTIUM_SCHLIB_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}",
        ], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_altium_schlib", "-j", jobs], check=True)
        built = next((build_dir / "bindings" / "python" / "altium_schlib").glob("_altium_schlib*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(ext_modules=[Extension("altium_schlib._altium_schlib", sources=[])], cmdclass={"build_ext": CMakeBuild})
