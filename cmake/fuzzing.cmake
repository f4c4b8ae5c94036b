# Fuzz targets. Ordinary builds link each target with a replay main that runs saved inputs, so
# the targets compile everywhere and their corpora run as tests. With ALTIUM_SCHLIB_BUILD_FUZZ
# (clang only) they link libFuzzer instead, and every target of the project is instrumented for
# coverage with AddressSanitizer and UndefinedBehaviorSanitizer.

if(ALTIUM_SCHLIB_BUILD_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ALTIUM_SCHLIB_BUILD_FUZZ needs clang (libFuzzer); use the fuzz preset")
endif()

# add_fuzz_target(<name> SOURCES <files> LIBRARIES <targets>): one fuzz target, an executable
# whose sources define LLVMFuzzerTestOneInput.
function(altium_schlib_add_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(${name} PROPERTIES ALTIUM_SCHLIB_FUZZ_TARGET ON)
  altium_schlib_set_warnings(${name})
  if(NOT ALTIUM_SCHLIB_BUILD_FUZZ)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()
endfunction()

# Instruments every target built in `directory` and below. Coverage feedback has to reach the
# libraries, and an executable that links an instrumented library has to link the sanitizer
# runtimes, so this runs once the whole project is configured (see altium_schlib_fuzz_build),
# in the top directory's scope: it relies on no variable of this file.
function(altium_schlib_instrument_for_fuzzing directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                           -fno-sanitize-recover=all -fno-omit-frame-pointer)
    get_target_property(is_fuzz_target ${target} ALTIUM_SCHLIB_FUZZ_TARGET)
    if(is_fuzz_target)
      target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    elseif(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    altium_schlib_instrument_for_fuzzing(${subdirectory})
  endforeach()
endfunction()

# In a fuzz build, instruments the whole project at the end of the top-level configure step, so
# targets defined after fuzz/ are covered too.
function(altium_schlib_fuzz_build)
  if(ALTIUM_SCHLIB_BUILD_FUZZ)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}
                   CALL altium_schlib_instrument_for_fuzzing ${PROJECT_SOURCE_DIR})
  endif()
endfunction()
