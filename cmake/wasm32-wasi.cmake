# The WebAssembly build (the wasm preset): clang 19 for wasm32-wasi with Debian's WASI libc,
# libc++ (built without exceptions) and builtins, all under /usr. Modules are reactors: no main,
# the page calls their exported functions.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mexec-model=reactor")
# Header-only packages of the build machine (the JSON library) are found where Debian puts them;
# libraries and programs never are.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(ALTIUM_SCHLIB_WASM ON)
