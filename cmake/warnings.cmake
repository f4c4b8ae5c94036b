# One place for the project's warning flags; every target of ours calls this.
function(altium_schlib_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
  # clang flags libstdc++ 12's own use of the deprecated get_temporary_buffer (in stable_sort)
  # as if it were ours.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wno-deprecated-declarations)
  endif()
endfunction()

# Code that becomes part of the altium_schlib library: hidden unless marked ALTIUM_SCHLIB_API,
# so a shared build exports the public functions alone, and position-independent when the
# library is shared.
function(altium_schlib_set_library_code target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(BUILD_SHARED_LIBS)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()
