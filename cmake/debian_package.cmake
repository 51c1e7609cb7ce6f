# The Debian package that `cpack` makes from the installed tree: qmvcrypt_VERSION_ARCH.deb.
# Its Depends come from dpkg-shlibdeps, which reads the libraries the installed programs link.
# The media probe loads FFmpeg's libraries only when it measures a file, and the cover readers
# load libjpeg, libtiff and OpenJPEG only for a cover of their format: the package recommends the
# packages that provide them, with the versions their shlibs files ask for (libpng, which qmvinfo
# links, is in Depends).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qmvcrypt)
set(CPACK_PACKAGE_CONTACT "The qmvcrypt developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "protect media files with a password for a media player")
set(description "qmvcrypt turns a media file into a password-protected\n\
container for the companion media player and back; qmvinfo shows what containers\n\
hold without decrypting them.")
if(QMV_BUILD_MOUNT)
    string(APPEND description "\n\
qmvmount shows containers as their decrypted media files in a read-only FUSE\n\
mount, without writing a plain byte to disk.")
    # libfuse3 mounts for a user through fuse3's fusermount3 program, which no link shows.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS fuse3)
endif()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The licence as Debian wants it in /usr/share/doc/qmvcrypt/copyright, in its machine-readable
# format, made from LICENSE: its copyright line and its notice, under Expat, Debian's name for
# this MIT licence. Installed by every install, so that the plain tree carries the licence too.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(Permission .*)$")
    message(FATAL_ERROR "LICENSE has no copyright line followed by the permission notice")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" notice)
# Each line of the text indented by a space, an empty line as " ."
string(REPLACE "\n\n" "\n.\n" notice "${notice}")
string(REPLACE "\n" "\n " notice "${notice}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${holder}
License: Expat
 ${notice}
")
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# qmv_recommend_provider(SONAME): appends to `recommends` what the shlibs file of the installed
# package that provides SONAME asks for ("libavformat59 (>= 7:5.1)"), or that package's name.
function(qmv_recommend_provider soname)
    # In this machine's library folders, not in another architecture's:
    # "libavformat59:amd64: /usr/lib/x86_64-linux-gnu/libavformat.so.59"
    string(JOIN / pattern "*" ${CMAKE_LIBRARY_ARCHITECTURE} ${soname})
    execute_process(COMMAND ${DPKG_QUERY} --search ${pattern}
                    OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT owner MATCHES "^([^:, ]+)(:[^:, ]+)?: ")
        message(WARNING "No installed package provides ${soname}: the package cannot recommend it")
        return()
    endif()
    set(package ${CMAKE_MATCH_1})
    execute_process(COMMAND ${DPKG_QUERY} --control-show ${package}${CMAKE_MATCH_2} shlibs
                    OUTPUT_VARIABLE shlibs ERROR_QUIET)
    # A shlibs line: library name, its major version, the dependency ("libavformat 59 ...").
    set(dependency ${package})
    if(soname MATCHES "^(.+)\\.so\\.([^.]+)$")
        if(shlibs MATCHES "(^|\n)${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ([^\n]+)")
            set(dependency "${CMAKE_MATCH_2}")
        endif()
    endif()
    set(recommends ${recommends} "${dependency}" PARENT_SCOPE)
endfunction()

find_program(DPKG_QUERY dpkg-query)
get_property(loaded_libraries GLOBAL PROPERTY QMV_LOADED_LIBRARIES)
set(recommends)
if(DPKG_QUERY)
    foreach(soname IN LISTS loaded_libraries)
        qmv_recommend_provider(${soname})
    endforeach()
endif()
list(REMOVE_DUPLICATES recommends)
list(JOIN recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)

include(CPack)
