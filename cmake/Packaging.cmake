# Packaging: the manual pages, package documents and library development
# files for `cmake --install`, and the Debian packages that `cpack -G DEB`
# makes from a release build configured with -DCMAKE_INSTALL_PREFIX=/usr.
#
# Installed layout, under the prefix (/usr in the packages), by component and
# Debian package; LIBDIR is lib/<multiarch> under /usr (GNUInstallDirs):
#
# programs -> kestrel
#   bin/kestrel, bin/kestrel_d                 extended variant (src/CMakeLists.txt)
#   bin/kestrel-double, bin/kestrel_d-double   double variant
#   bin/kes, bin/unkes                         both variants; unkes a link to kes
#   share/man/man1/kestrel.1.gz, kestrel_d.1.gz, kes.1.gz
#   share/man/man1/kestrel-double.1.gz, kestrel_d-double.1.gz   links to the first two
#   share/man/man1/unkes.1.gz                  a link to kes.1.gz
#   share/doc/kestrel/copyright, changelog.gz
# library -> libkestrel0 (the SONAME's package name)
#   LIBDIR/libkestrel.so.0.1.0, libkestrel.so.0 (a link)   (src/CMakeLists.txt)
#   share/doc/libkestrel0/copyright, changelog.gz
# development -> libkestrel-dev
#   include/kestrel.h, LIBDIR/libkestrel.a, LIBDIR/libkestrel.so (a link)
#   LIBDIR/pkgconfig/kestrel.pc
#   LIBDIR/cmake/Kestrel/KestrelConfig.cmake, KestrelConfigVersion.cmake,
#     KestrelTargets.cmake, KestrelTargets-<config>.cmake
#   share/man/man3/kestrel.3.gz
#   share/doc/libkestrel-dev/copyright, changelog.gz
#
# Pages and changelog are compressed with gzip -9n (no name, no time stamp),
# as Debian policy asks; where there is no gzip they are installed as they are.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KESTREL_PACKAGE_MAINTAINER "The Kestrel developers <kestrel-dev@example.invalid>"
    CACHE STRING "Maintainer field of the Debian packages: Name <address>")

# The run-time package is named after the SONAME, as Debian names libraries:
# a new SONAME is a new package that installs beside the old one.
get_target_property(KESTREL_SOVERSION kestrel_shared SOVERSION)
set(KESTREL_SONAME libkestrel.so.${KESTREL_SOVERSION})
set(KESTREL_RUNTIME_PACKAGE libkestrel${KESTREL_SOVERSION})
set(KESTREL_DEV_PACKAGE libkestrel-dev)

find_program(KESTREL_GZIP gzip)
set(kestrel_gz "")
if(KESTREL_GZIP)
  set(kestrel_gz ".gz")
endif()
set(kestrel_packaged_files "")

# kestrel_compressed(<source> <built name>): <built name>${kestrel_gz} in the
# build tree, compressed from <source> at build time when gzip is at hand.
function(kestrel_compressed source built)
  if(KESTREL_GZIP)
    add_custom_command(
      OUTPUT ${built}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${built}
      COMMAND ${KESTREL_GZIP} -9nf ${built}
      DEPENDS ${source}
      COMMENT "Compressing ${built}.gz"
      VERBATIM)
  else()
    configure_file(${source} ${built} COPYONLY)
  endif()
  set(kestrel_packaged_files ${kestrel_packaged_files} ${built}${kestrel_gz} PARENT_SCOPE)
endfunction()

# Manual pages --------------------------------------------------------------

set(kestrel_man_dir ${PROJECT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${kestrel_man_dir})
foreach(page kestrel kestrel_d)
  kestrel_compressed(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${kestrel_man_dir}/${page}.1)
  # The double variant's name opens the same page.
  file(CREATE_LINK ${page}.1${kestrel_gz} ${kestrel_man_dir}/${page}-double.1${kestrel_gz} SYMBOLIC)
  install(FILES ${kestrel_man_dir}/${page}.1${kestrel_gz} ${kestrel_man_dir}/${page}-double.1${kestrel_gz}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endforeach()
kestrel_compressed(${PROJECT_SOURCE_DIR}/docs/man/kes.1 ${kestrel_man_dir}/kes.1)
file(CREATE_LINK kes.1${kestrel_gz} ${kestrel_man_dir}/unkes.1${kestrel_gz} SYMBOLIC)
install(FILES ${kestrel_man_dir}/kes.1${kestrel_gz} ${kestrel_man_dir}/unkes.1${kestrel_gz}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
kestrel_compressed(${PROJECT_SOURCE_DIR}/docs/man/kestrel.3 ${kestrel_man_dir}/kestrel.3)
install(FILES ${kestrel_man_dir}/kestrel.3${kestrel_gz}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)

# Copyright notice and changelog --------------------------------------------

set(kestrel_doc_dir ${PROJECT_BINARY_DIR}/doc)
# The copyright file carries LICENSE: its notice as the Copyright field, its
# permission text as the licence, each line indented and an empty line as
# " ." (the machine-readable copyright format). Expat is that format's name
# for the MIT licence.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE kestrel_license)
if(NOT kestrel_license MATCHES "Copyright \\(c\\) ([^\n]+)\n+(Permission .*)$")
  message(FATAL_ERROR "LICENSE has no copyright line followed by the permission text")
endif()
set(kestrel_copyright_notice ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" kestrel_license_text)
string(REPLACE "\n\n" "\n.\n" kestrel_license_text "${kestrel_license_text}")
string(REPLACE "\n" "\n " kestrel_license_text "${kestrel_license_text}")
file(CONFIGURE OUTPUT ${kestrel_doc_dir}/copyright CONTENT [[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kestrel
Upstream-Contact: @KESTREL_PACKAGE_MAINTAINER@
Comment: Kestrel @PROJECT_VERSION@, a lossless context-mixing compressor:
 the programs kestrel and kestrel_d, each in the extended and the double
 arithmetic variant, kes, which holds both, and libkestrel, the codec as a
 C library, built from one set of sources.

Files: *
Copyright: @kestrel_copyright_notice@
License: Expat

License: Expat
 @kestrel_license_text@
]] @ONLY)

# Dated by SOURCE_DATE_EPOCH when it is set, so that a package can be rebuilt
# byte for byte.
string(TIMESTAMP kestrel_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${kestrel_doc_dir}/changelog.in CONTENT [[
kestrel (@PROJECT_VERSION@) unstable; urgency=medium

  * Kestrel @PROJECT_VERSION@: kestrel and kestrel_d in the extended variant,
    kestrel-double and kestrel_d-double in the double variant, and kes
    (unkes), the conventional front end over both.
  * libkestrel, the codec behind a C interface: @KESTREL_RUNTIME_PACKAGE@, the
    shared library, and @KESTREL_DEV_PACKAGE@, its header, static library,
    pkg-config and CMake files.

 -- @KESTREL_PACKAGE_MAINTAINER@  @kestrel_changelog_date@
]] @ONLY)
kestrel_compressed(${kestrel_doc_dir}/changelog.in ${kestrel_doc_dir}/changelog)

# Every package has its own /usr/share/doc/<package> with both files, as
# Debian policy asks.
set(package_of_programs kestrel)
set(package_of_library ${KESTREL_RUNTIME_PACKAGE})
set(package_of_development ${KESTREL_DEV_PACKAGE})
foreach(component programs library development)
  install(FILES ${kestrel_doc_dir}/copyright ${kestrel_doc_dir}/changelog${kestrel_gz}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package_of_${component}}
          COMPONENT ${component})
endforeach()

add_custom_target(kestrel_documents ALL DEPENDS ${kestrel_packaged_files})

# pkg-config and CMake files of the library ---------------------------------

# libkestrel.a is C++ inside: a program in any language that links it links
# the C++ run-time libraries it was built with, those the C++ compiler adds
# to a link and the C compiler does not (for g++: stdc++ and m).
set(KESTREL_STATIC_RUNTIME ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
if(CMAKE_C_IMPLICIT_LINK_LIBRARIES)
  list(REMOVE_ITEM KESTREL_STATIC_RUNTIME ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
endif()
list(REMOVE_DUPLICATES KESTREL_STATIC_RUNTIME)
list(TRANSFORM KESTREL_STATIC_RUNTIME PREPEND -l REGEX "^[^-/]" OUTPUT_VARIABLE kestrel_pc_libs_private)
list(JOIN kestrel_pc_libs_private " " kestrel_pc_libs_private)

# kestrel.pc names the prefix the files are installed under, which only the
# install knows (cmake --install --prefix, DESTDIR, cpack): it is written
# then. The directories under it are this configuration's.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(kestrel_pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(kestrel_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(kestrel_pc ${PROJECT_BINARY_DIR}/pkgconfig/kestrel.pc)
install(CODE "
  set(KESTREL_PC_LIBDIR [==[${kestrel_pc_LIBDIR}]==])
  set(KESTREL_PC_INCLUDEDIR [==[${kestrel_pc_INCLUDEDIR}]==])
  set(KESTREL_PC_VERSION [==[${PROJECT_VERSION}]==])
  set(KESTREL_PC_LIBS_PRIVATE [==[${kestrel_pc_libs_private}]==])
  configure_file([==[${PROJECT_SOURCE_DIR}/cmake/kestrel.pc.in]==] [==[${kestrel_pc}]==] @ONLY)"
  COMPONENT development)
install(FILES ${kestrel_pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# find_package(Kestrel): under LIBDIR, since the targets file names the
# architecture's libraries.
set(kestrel_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrel)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KestrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/KestrelConfig.cmake INSTALL_DESTINATION ${kestrel_cmake_dir})
# The SONAME's number is the major version: what a new major version breaks,
# a new SONAME breaks too.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/KestrelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/KestrelConfig.cmake
              ${PROJECT_BINARY_DIR}/cmake/KestrelConfigVersion.cmake
        DESTINATION ${kestrel_cmake_dir} COMPONENT development)
install(EXPORT KestrelTargets NAMESPACE Kestrel:: DESTINATION ${kestrel_cmake_dir}
        COMPONENT development)

# Debian packages -----------------------------------------------------------

# One package per component, named as Debian names them.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Kestrel developers")
set(CPACK_PACKAGE_CONTACT ${KESTREL_PACKAGE_MAINTAINER})
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it above every
# package's description; each has its own synopsis line below.
# The DEB generator installs under /usr by its own default; setting
# CPACK_PACKAGING_INSTALL_PREFIX would put the source package under usr/ too.
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <package>_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME kestrel)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "lossless context-mixing file compressor
kes compresses files into FILE.ari and restores them (kes -d, unkes) with
the options of xz and zstd: standard input and output, -c, -o, -f, -t, -l,
--rm. Every byte is predicted from a context tree of all orders up to a
limit, the contexts' statistics are mixed into one frequency table, and the
result is range coded.
.
The model computes in one of two arithmetic variants, x87 80-bit extended
precision or IEEE binary64, and a file restores only with the variant that
wrote it. kes holds both and restores either. kestrel and kestrel_d are the
fixed programs of the extended variant, one file each, kestrel-double and
kestrel_d-double those of the double variant.")

set(kestrel_library_description "libkestrel compresses a buffer into a Kestrel file and restores it: the
codec of kes, kestrel and kestrel_d behind a C interface, with reusable
contexts, limits on the memory and the work a restore may take, and a
progress callback that can cancel. It never prints, exits or throws, and
sets the floating-point modes its model needs around its own work.
.
The model computes in one of two arithmetic variants, x87 80-bit extended
precision or IEEE binary64, and a file restores only with the variant that
wrote it; the library holds both and can try either.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${KESTREL_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SOURCE kestrel)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "lossless context-mixing compression library
${kestrel_library_description}
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${KESTREL_DEV_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SOURCE kestrel)
# The unversioned link and the CMake targets name this very build's library.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${KESTREL_RUNTIME_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "lossless context-mixing compression library - development files
${kestrel_library_description}
.
This package holds what builds against it: the header kestrel.h, the
static library, the pkg-config file kestrel.pc, the CMake package Kestrel
(target Kestrel::kestrel) and the manual page kestrel(3).")

# The programs' depends line comes from their shared libraries where
# dpkg-shlibdeps is at hand, and file, with which cpack finds the binaries;
# else it names what a g++ 12 build links. The library packages' lines are
# set at cpack time (cmake/KestrelCPackOptions.cmake.in).
find_program(KESTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KESTREL_FILE file)
set(KESTREL_FALLBACK_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
if(KESTREL_DPKG_SHLIBDEPS AND KESTREL_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${KESTREL_FALLBACK_DEPENDS})
endif()
# CPack's own dpkg-shlibdeps run also writes maintainer scripts that call
# ldconfig, which Debian replaced by a trigger: the run-time package gets
# the trigger instead, and its depends line from KestrelCPackOptions.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)

# The run-time package's control files: the symbols file (comments left
# out), the shlibs line for programs that read no symbols files (the newest
# version the symbols name: the oldest library that has them all), and the
# trigger that updates the loader's cache.
set(kestrel_control_dir ${PROJECT_BINARY_DIR}/deb-control/${KESTREL_RUNTIME_PACKAGE})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/cmake/libkestrel.symbols.in)
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/libkestrel.symbols.in kestrel_symbols)
list(FILTER kestrel_symbols EXCLUDE REGEX "^#")
set(KESTREL_SHLIBS_VERSION 0)
foreach(line IN LISTS kestrel_symbols)
  if(line MATCHES "^ [^ ]+ ([0-9][^ ]*)$" AND CMAKE_MATCH_1 VERSION_GREATER KESTREL_SHLIBS_VERSION)
    set(KESTREL_SHLIBS_VERSION ${CMAKE_MATCH_1})
  endif()
endforeach()
list(JOIN kestrel_symbols "\n" kestrel_symbols)
string(CONFIGURE "${kestrel_symbols}\n" kestrel_symbols @ONLY)
file(WRITE ${kestrel_control_dir}/symbols "${kestrel_symbols}")
file(WRITE ${kestrel_control_dir}/shlibs
     "libkestrel ${KESTREL_SOVERSION} ${KESTREL_RUNTIME_PACKAGE} (>= ${KESTREL_SHLIBS_VERSION})\n")
file(WRITE ${kestrel_control_dir}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${kestrel_control_dir}/shlibs ${kestrel_control_dir}/symbols ${kestrel_control_dir}/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

configure_file(${PROJECT_SOURCE_DIR}/cmake/KestrelCPackOptions.cmake.in
               ${PROJECT_BINARY_DIR}/KestrelCPackOptions.cmake.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/KestrelCPackOptions.cmake
     INPUT ${PROJECT_BINARY_DIR}/KestrelCPackOptions.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/KestrelCPackOptions.cmake)

# cpack --config CPackSourceConfig.cmake: the sources without build trees.
set(CPACK_SOURCE_GENERATOR TGZ)
# No backslashes: CPack writes these into CPackSourceConfig.cmake and reads
# them back, where "\\." would be an invalid escape.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/[.]git$" "/build/" "/out/" "[.]swp$" "/__pycache__/")

include(CPack)
