# Install rules, the CMake package and the pkg-config file; altium_schlib_add_package() for the
# Debian packages, which cmake/packaging.cmake declares once every component has its rules.
#
# Components, one Debian package each:
#   svg          the program tarvel-altium-schlib-svg and its man page;
#   runtime      libaltium_schlib.so.0 (shared builds only);
#   development  the headers, the link files (libaltium_schlib.so or .a), the CMake package and
#                altium_schlib.pc.
#   companion    the companion command, its man page, MIME type and thumbnailer entry
#                (src/companion/CMakeLists.txt).
# `cmake --install` without a component installs them all.
option(ALTIUM_SCHLIB_INSTALL "Generate the install rules and the package configuration" ${PROJECT_IS_TOP_LEVEL})
if(NOT ALTIUM_SCHLIB_INSTALL)
  return()
endif()

include(CMakePackageConfigHelpers)

set(altium_schlib_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/altium_schlib)
set(altium_schlib_debian_dir ${PROJECT_SOURCE_DIR}/packaging/debian)

# The program and its man page. Debian ships man pages compressed; -n keeps the archive
# free of the build's time and file name, so the package is reproducible.
set(altium_schlib_man_page_gz ${PROJECT_BINARY_DIR}/man/tarvel-altium-schlib-svg.1.gz)
add_custom_command(
  OUTPUT ${altium_schlib_man_page_gz}
  COMMAND gzip -9 -n -f -k ${PROJECT_BINARY_DIR}/man/tarvel-altium-schlib-svg.1
  DEPENDS ${PROJECT_BINARY_DIR}/man/tarvel-altium-schlib-svg.1
  COMMENT "Compressing the man page"
  VERBATIM)
add_custom_target(altium_schlib_man_page ALL DEPENDS ${altium_schlib_man_page_gz})

install(TARGETS tarvel-altium-schlib-svg
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT svg)
install(FILES ${altium_schlib_man_page_gz}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT svg)

# The library: the shared object in runtime, its link file and the static archive in
# development.
install(TARGETS altium_schlib
  EXPORT altium_schlib_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES
    ${PROJECT_SOURCE_DIR}/include/altium_schlib/altium_schlib.hpp
    ${PROJECT_SOURCE_DIR}/include/altium_schlib/canvas.hpp
    ${PROJECT_SOURCE_DIR}/include/altium_schlib/documents.hpp
    ${PROJECT_SOURCE_DIR}/include/altium_schlib/drawing.hpp
    ${PROJECT_SOURCE_DIR}/include/altium_schlib/error.hpp
    ${PROJECT_SOURCE_DIR}/include/altium_schlib/kicad.hpp
    ${PROJECT_SOURCE_DIR}/include/altium_schlib/library.hpp
    ${PROJECT_SOURCE_DIR}/include/altium_schlib/marks.hpp
    ${PROJECT_SOURCE_DIR}/include/altium_schlib/symbol.hpp
    ${PROJECT_SOURCE_DIR}/include/altium_schlib/writer.hpp
    ${PROJECT_BINARY_DIR}/include/altium_schlib/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/altium_schlib COMPONENT development)

# find_package(altium_schlib CONFIG): altium_schlib::altium_schlib.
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

# Settings common to every Debian package (cmake/packaging.cmake declares the packages).
set(CPACK_PACKAGE_NAME tarvel-altium-schlib-svg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tarvel-altium-schlib-svg developers")
# Each package's synopsis is the first line of its own description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_CONTACT "tarvel-altium-schlib-svg developers <maintainers@tarvel.invalid>")
set(ALTIUM_SCHLIB_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}" CACHE STRING
  "Maintainer field of the Debian packages: Name <address>")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ALTIUM_SCHLIB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE tarvel-altium-schlib-svg)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies on shared libraries are computed by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The Debian revision. The first entry of packaging/debian/changelog must name this version.
set(ALTIUM_SCHLIB_DEBIAN_REVISION 1)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ALTIUM_SCHLIB_DEBIAN_REVISION})
set(altium_schlib_debian_version ${PROJECT_VERSION}-${ALTIUM_SCHLIB_DEBIAN_REVISION})
file(STRINGS ${altium_schlib_debian_dir}/changelog altium_schlib_changelog_top LIMIT_COUNT 1)
if(NOT altium_schlib_changelog_top MATCHES "^tarvel-altium-schlib-svg \\(${altium_schlib_debian_version}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not begin with an entry for "
                      "${altium_schlib_debian_version}: ${altium_schlib_changelog_top}")
endif()
set(altium_schlib_changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${altium_schlib_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${altium_schlib_debian_dir}/changelog ${altium_schlib_changelog_gz}
  DEPENDS ${altium_schlib_debian_dir}/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(altium_schlib_debian_changelog ALL DEPENDS ${altium_schlib_changelog_gz})

# altium_schlib_add_package(<component> NAME <package> SECTION <section> DESCRIPTION <text>
#                           [DEPENDS <control field text>])
# One Debian package of a component: its control fields, the copyright file and the changelog
# in /usr/share/doc/<package>, and its lintian override. DESCRIPTION is the synopsis line, a line feed, and the
# extended description.
function(altium_schlib_add_package component)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;SECTION;DESCRIPTION;DEPENDS" "")
  string(TOUPPER ${component} upper)
  install(FILES ${altium_schlib_debian_dir}/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${arg_NAME} COMPONENT ${component})
  # The files only a Debian package needs: installed when the component is named, as cpack does,
  # not by a plain `cmake --install`.
  install(FILES ${altium_schlib_changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${arg_NAME} COMPONENT ${component} EXCLUDE_FROM_ALL)
  # lintian asks the first upload of a package to Debian to close its "intent to package" bug;
  # these packages are built by the project, not uploaded to Debian, so there is none.
  file(WRITE ${PROJECT_BINARY_DIR}/packaging/lintian/${arg_NAME}
    "# Built by the project itself, not uploaded to Debian: no ITP bug to close.\n"
    "${arg_NAME}: initial-upload-closes-no-bugs\n")
  install(FILES ${PROJECT_BINARY_DIR}/packaging/lintian/${arg_NAME}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component} EXCLUDE_FROM_ALL)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${arg_NAME} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${arg_DESCRIPTION}" PARENT_SCOPE)
  if(DEFINED arg_DEPENDS)
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${arg_DEPENDS}" PARENT_SCOPE)
  endif()
  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} PARENT_SCOPE)
endfunction()

