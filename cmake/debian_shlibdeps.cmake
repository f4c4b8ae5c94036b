# Included by cpack through CPACK_PROJECT_CONFIG_FILE: sets the Depends of the shared library's
# package to what dpkg-shlibdeps finds for the built library, as CPack does for the other
# packages. Needs ALTIUM_SCHLIB_RUNTIME_LIBRARY (the library) and ALTIUM_SCHLIB_SHLIBDEPS_DIR
# (a scratch directory).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# dpkg-shlibdeps insists on a debian/control file in its working directory.
file(MAKE_DIRECTORY ${ALTIUM_SCHLIB_SHLIBDEPS_DIR}/debian)
file(WRITE ${ALTIUM_SCHLIB_SHLIBDEPS_DIR}/debian/control "")
execute_process(
  COMMAND dpkg-shlibdeps -O ${ALTIUM_SCHLIB_RUNTIME_LIBRARY}
  WORKING_DIRECTORY ${ALTIUM_SCHLIB_SHLIBDEPS_DIR}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps on ${ALTIUM_SCHLIB_RUNTIME_LIBRARY} failed: ${errors}")
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
