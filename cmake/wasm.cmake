# The WebAssembly build, included from the top CMakeLists.txt in place of the native one: the
# module build/wasm/schlib.wasm and the page build/wasm/web/index.html.

# The JSON library is header-only: its headers are taken from the build machine alone, without
# the rest of /usr/include, whose C headers are not WASI's.
find_path(ALTIUM_SCHLIB_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(wasm_json_include ${PROJECT_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${wasm_json_include})
file(CREATE_LINK ${ALTIUM_SCHLIB_JSON_INCLUDE}/nlohmann ${wasm_json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${wasm_json_include})

set(ALTIUM_SCHLIB_INSTALL OFF)
add_subdirectory(src/common)
add_subdirectory(src/cfb)
add_subdirectory(src/lib)
add_subdirectory(src/wasm)
add_subdirectory(web)
# Its tests are the default build's (tests/wasm/), which compare it with the native program.
