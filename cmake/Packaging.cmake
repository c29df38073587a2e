# Packaging: the manual pages and package documents for `cmake --install`,
# and the Debian package that `cpack -G DEB` makes from a release build.
#
# Installed layout, under the prefix (/usr in the package):
#   bin/kestrel, bin/kestrel_d                 extended variant (src/CMakeLists.txt)
#   bin/kestrel-double, bin/kestrel_d-double   double variant
#   bin/kes, bin/unkes                         both variants; unkes a link to kes
#   share/man/man1/kestrel.1.gz, kestrel_d.1.gz, kes.1.gz
#   share/man/man1/kestrel-double.1.gz, kestrel_d-double.1.gz   links to the first two
#   share/man/man1/unkes.1.gz                  a link to kes.1.gz
#   share/doc/kestrel/copyright, changelog.gz
# Pages and changelog are compressed with gzip -9n (no name, no time stamp),
# as Debian policy asks; where there is no gzip they are installed as they are.

include(GNUInstallDirs)

set(KESTREL_PACKAGE_MAINTAINER "The Kestrel developers <kestrel-dev@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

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
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
kestrel_compressed(${PROJECT_SOURCE_DIR}/docs/man/kes.1 ${kestrel_man_dir}/kes.1)
file(CREATE_LINK kes.1${kestrel_gz} ${kestrel_man_dir}/unkes.1${kestrel_gz} SYMBOLIC)
install(FILES ${kestrel_man_dir}/kes.1${kestrel_gz} ${kestrel_man_dir}/unkes.1${kestrel_gz}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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
 arithmetic variant, and kes, which holds both, built from one set of
 sources.

Files: *
Copyright: @kestrel_copyright_notice@
License: Expat

License: Expat
 @kestrel_license_text@
]] @ONLY)
install(FILES ${kestrel_doc_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Dated by SOURCE_DATE_EPOCH when it is set, so that a package can be rebuilt
# byte for byte.
string(TIMESTAMP kestrel_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${kestrel_doc_dir}/changelog.in CONTENT [[
kestrel (@PROJECT_VERSION@) unstable; urgency=medium

  * Kestrel @PROJECT_VERSION@: kestrel and kestrel_d in the extended variant,
    kestrel-double and kestrel_d-double in the double variant, and kes
    (unkes), the conventional front end over both.

 -- @KESTREL_PACKAGE_MAINTAINER@  @kestrel_changelog_date@
]] @ONLY)
kestrel_compressed(${kestrel_doc_dir}/changelog.in ${kestrel_doc_dir}/changelog)
install(FILES ${kestrel_doc_dir}/changelog${kestrel_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(kestrel_documents ALL DEPENDS ${kestrel_packaged_files})

# Debian package ------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Kestrel developers")
set(CPACK_PACKAGE_CONTACT ${KESTREL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless context-mixing file compressor")
# The DEB generator installs under /usr by its own default; setting
# CPACK_PACKAGING_INSTALL_PREFIX would put the source package under usr/ too.
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kestrel_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kes compresses files into FILE.ari and restores them (kes -d, unkes) with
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
# The depends line comes from the binaries' shared libraries where
# dpkg-shlibdeps is at hand, and file, with which cpack finds the binaries;
# else it names what a g++ 12 build links.
find_program(KESTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KESTREL_FILE file)
if(KESTREL_DPKG_SHLIBDEPS AND KESTREL_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()

# cpack --config CPackSourceConfig.cmake: the sources without build trees.
set(CPACK_SOURCE_GENERATOR TGZ)
# No backslashes: CPack writes these into CPackSourceConfig.cmake and reads
# them back, where "\\." would be an invalid escape.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/[.]git$" "/build/" "/out/" "[.]swp$" "/__pycache__/")

include(CPack)
