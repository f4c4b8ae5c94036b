# Install rules, the CMake package, the pkg-config file and the Debian package.
#
# Components: "tool" is the program and its man page, which is what the Debian package holds;
# "development" is the header, the static libraries, the CMake package and altium_schlib.pc,
# which `cmake --install` puts in place too (no component given means every component).
option(ALTIUM_SCHLIB_INSTALL "Generate the install rules and the package configuration" ${PROJECT_IS_TOP_LEVEL})
if(NOT ALTIUM_SCHLIB_INSTALL)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(altium_schlib_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/altium_schlib)
set(altium_schlib_man_page ${PROJECT_SOURCE_DIR}/man/tarvel-altium-schlib-svg.1)
set(altium_schlib_man_page_gz ${PROJECT_BINARY_DIR}/man/tarvel-altium-schlib-svg.1.gz)

# The public header uses std::expected: whoever includes it needs C++23.
target_compile_features(altium_schlib INTERFACE cxx_std_23)

# The program and its man page. Debian ships man pages compressed; -n keeps the archive
# free of the build's time and file name, so the package is reproducible.
add_custom_command(
  OUTPUT ${altium_schlib_man_page_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND gzip -9 -n -c ${altium_schlib_man_page} > ${altium_schlib_man_page_gz}
  DEPENDS ${altium_schlib_man_page}
  COMMENT "Compressing the man page"
  VERBATIM)
add_custom_target(altium_schlib_man_page ALL DEPENDS ${altium_schlib_man_page_gz})

install(TARGETS tarvel-altium-schlib-svg
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES ${altium_schlib_man_page_gz}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)

# The library. cfb is installed and exported beside altium_schlib because a static
# altium_schlib needs its objects at the consumer's link step.
install(TARGETS altium_schlib cfb
  EXPORT altium_schlib_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/altium_schlib/altium_schlib.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/altium_schlib COMPONENT development)

# find_package(altium_schlib CONFIG): altium_schlib::altium_schlib (and altium_schlib::cfb).
install(EXPORT altium_schlib_targets
  NAMESPACE altium_schlib::
  FILE altium_schlibTargets.cmake
  DESTINATION ${altium_schlib_cmake_dir}
  COMPONENT development)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/altium_schlibConfig.cmake.in
  ${PROJECT_BINARY_DIR}/altium_schlibConfig.cmake
  INSTALL_DESTINATION ${altium_schlib_cmake_dir})
# Before 1.0 a new minor version may change the interface.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/altium_schlibConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/altium_schlibConfig.cmake
    ${PROJECT_BINARY_DIR}/altium_schlibConfigVersion.cmake
  DESTINATION ${altium_schlib_cmake_dir}
  COMPONENT development)

# pkg-config: the prefix is found from the .pc file's own place, so the file stays right when
# `cmake --install --prefix` installs elsewhere than the configured prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(altium_schlib_pc_prefix "${CMAKE_INSTALL_PREFIX}")
  set(altium_schlib_pc_libdir "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH altium_schlib_pc_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" altium_schlib_pc_up "${altium_schlib_pc_up}")
  set(altium_schlib_pc_prefix "\${pcfiledir}/${altium_schlib_pc_up}")
  set(altium_schlib_pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(altium_schlib_pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(altium_schlib_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/altium_schlib.pc.in
  ${PROJECT_BINARY_DIR}/altium_schlib.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/altium_schlib.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# `cpack -G DEB`: a Debian package of the program alone. The library is for building against
# from source; it stays out of the package, which therefore needs no -dev dependencies.
set(CPACK_PACKAGE_NAME tarvel-altium-schlib-svg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tarvel-altium-schlib-svg developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SVG preview of a symbol in an Altium schematic library")
set(CPACK_PACKAGE_DESCRIPTION [[
tarvel-altium-schlib-svg reads the first component of an Altium schematic
symbol library (.SchLib, an MS-CFB compound document) and prints an SVG
image of its symbol on standard output: the component body, a stub per pin
with its number and name, and a title with the component name and the
number of pins. It is built to read damaged and hostile files safely.]])
set(CPACK_PACKAGE_CONTACT "tarvel-altium-schlib-svg developers <maintainers@tarvel.invalid>")
set(ALTIUM_SCHLIB_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}" CACHE STRING
  "Maintainer field of the Debian package: Name <address>")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME tarvel-altium-schlib-svg)
set(CPACK_DEBIAN_TOOL_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ALTIUM_SCHLIB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps computes the dependencies: none for the static program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")
include(CPack)
