# The Debian packages, one per install component: `cpack -G DEB` in a build configured with
# -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX=/usr (the preset "package"). Included at the end
# of the top-level CMakeLists.txt, after every directory has made its install rules, so that a
# program in its own directory becomes a package with one more altium_schlib_add_package() here.
altium_schlib_add_package(svg NAME tarvel-altium-schlib-svg SECTION electronics DESCRIPTION [[
SVG preview of a symbol in an Altium schematic library
tarvel-altium-schlib-svg reads the first component of an Altium schematic
symbol library (.SchLib, an MS-CFB compound document) and prints an SVG
image of its symbol on standard output: the component body, a stub per pin
with its number and name, and a title with the component name and the
number of pins. It is built to read damaged and hostile files safely.]])

set(altium_schlib_library_description [[
The library altium_schlib reads the first component of an Altium schematic
symbol library (.SchLib, an MS-CFB compound document) into a JSON symbol
document, and draws that document as an SVG image. Failures are returned as
values; it is built to read damaged and hostile files safely.]])
set(altium_schlib_dev_depends "nlohmann-json3-dev (>= 3.10)")
if(BUILD_SHARED_LIBS)
  # The library package is named after the SONAME, as Debian requires.
  get_target_property(ALTIUM_SCHLIB_SOVERSION altium_schlib SOVERSION)
  set(ALTIUM_SCHLIB_RUNTIME_PACKAGE libaltium-schlib${ALTIUM_SCHLIB_SOVERSION})
  altium_schlib_add_package(runtime NAME ${ALTIUM_SCHLIB_RUNTIME_PACKAGE} SECTION libs
    DESCRIPTION "reader and SVG renderer of Altium schematic symbols\n${altium_schlib_library_description}
.
This package holds the shared library.")
  # CPack's own ldconfig calls in maintainer scripts are outdated; a trigger does the same.
  # CPack writes them whenever it runs dpkg-shlibdeps on a shared library, so for this package
  # cmake/debian_shlibdeps.cmake runs it instead, and the shlibs file is written here.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
  configure_file(${altium_schlib_debian_dir}/shlibs.in ${PROJECT_BINARY_DIR}/packaging/shlibs @ONLY)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/packaging/shlibs ${altium_schlib_debian_dir}/triggers)
  string(PREPEND altium_schlib_dev_depends "${ALTIUM_SCHLIB_RUNTIME_PACKAGE} (= ${altium_schlib_debian_version}), ")
endif()
altium_schlib_add_package(development NAME libaltium-schlib-dev SECTION libdevel
  DEPENDS "${altium_schlib_dev_depends}"
  DESCRIPTION "reader and SVG renderer of Altium schematic symbols (development)\n${altium_schlib_library_description}
.
This package holds the header, the CMake package and the pkg-config file.")

# The companion in a package of its own, so that the preview command's package needs neither
# cairo nor a font. Its Depends: the shared libraries, from dpkg-shlibdeps, the font that the
# preview's monospace text is drawn in, and the fonts whose widths are those of the fonts the
# libraries name (Times New Roman, Arial and Courier New: Liberation; Cambria: Caladea; Calibri:
# Carlito; the program's fonts.conf says which stands in for which), so that drawn pin names
# and title blocks fit as designed. The MIME type and the thumbnailer entry serve only where a
# MIME database is built from them: shared-mime-info's trigger on /usr/share/mime/packages
# rebuilds it when this package is installed or removed.
if(ALTIUM_SCHLIB_BUILD_COMPANION)
  altium_schlib_add_package(companion NAME tarvel-altium-schlib SECTION electronics
    DEPENDS "fonts-dejavu-core, fonts-liberation2 | fonts-liberation, fonts-crosextra-caladea, fonts-crosextra-carlito"
    DESCRIPTION [[
lists, checks, draws, converts and edits Altium schematic libraries
tarvel-altium-schlib lists the components of Altium schematic symbol
libraries (.SchLib), checks them against named rules, draws any part as its
author drew it (SVG, PNG, PDF, sheets of pages, a searchable catalogue page),
gives it as JSON, prints libraries as text for version control, converts
them to KiCad symbol libraries and back, and splits, merges, renames and sets
their components; many libraries are read in one run on all processors.
.
It also makes .SchLib files a MIME type of their own and lets file managers
show their symbols as thumbnails.]])
  set(CPACK_DEBIAN_COMPANION_PACKAGE_RECOMMENDS shared-mime-info)
endif()

# The Python module in Debian's folder of Python 3 packages. It links the library and the
# companion's drawing code in, as the companion does, so its Depends (from dpkg-shlibdeps) are the
# libraries those need and the fonts that its PNG and PDF texts are drawn in; the interpreter is
# Debian 12's Python 3.11, for which the module is built.
if(ALTIUM_SCHLIB_BUILD_PYTHON)
  altium_schlib_add_package(python NAME python3-altium-schlib SECTION python
    DEPENDS "python3 (>= 3.11), python3 (<< 3.12), fonts-dejavu-core, fonts-liberation"
    DESCRIPTION [[
Python module reading and drawing Altium schematic libraries
The module altium_schlib reads the components of Altium schematic symbol
libraries (.SchLib) into typed Python objects (components, symbols with their
pins, drawings with their items), and draws any part as SVG, PNG or PDF, as
the drawing document in JSON, or a whole library as a KiCad symbol library.
Reading and drawing release the GIL, so threads over components run at once.]])
  # Its Python files byte-compiled on installation and the compiled files removed before it is,
  # as Debian's own Python packages do (py3compile, py3clean).
  configure_file(${altium_schlib_debian_dir}/python-postinst ${PROJECT_BINARY_DIR}/packaging/python/postinst COPYONLY)
  configure_file(${altium_schlib_debian_dir}/python-prerm ${PROJECT_BINARY_DIR}/packaging/python/prerm COPYONLY)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/packaging/python/postinst ${PROJECT_BINARY_DIR}/packaging/python/prerm)
endif()

# Read by cpack (once per generator): the library package's Depends from dpkg-shlibdeps.
if(BUILD_SHARED_LIBS)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/cpack_project.cmake CONTENT "\
set(ALTIUM_SCHLIB_RUNTIME_LIBRARY [[$<TARGET_FILE:altium_schlib>]])
set(ALTIUM_SCHLIB_SHLIBDEPS_DIR [[${PROJECT_BINARY_DIR}/packaging/shlibdeps]])
include([[${PROJECT_SOURCE_DIR}/cmake/debian_shlibdeps.cmake]])
")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/cpack_project.cmake)
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")
include(CPack)
