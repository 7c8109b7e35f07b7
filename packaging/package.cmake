# make package: a Debian package of everything installed, with its copyright
# and changelog, at a version that rises with every commit.

# ---- the version ----
# The door calls itself 1.01 whatever the build, so that alone would never
# install over an earlier build. The package's version adds the time of the
# commit built, in UTC: 1.01+git20261225.015146. A shallow clone has that
# commit's time too; a tree without its history (a tarball) takes
# SOURCE_DATE_EPOCH, else the time of its newest file (git archive gives
# every file the commit's time).

# The seconds since 1970 of the commit that the source tree is, in out_epoch,
# and its short name in out_commit; both "" when the tree is no clone of its
# own (a tarball unpacked inside another clone is not).
function(tavi_commit_time out_epoch out_commit)
  set(epoch "")
  set(commit "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" RESULT_VARIABLE failed
      OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    get_filename_component(top "${top}" REALPATH)
    get_filename_component(source "${PROJECT_SOURCE_DIR}" REALPATH)
    if(NOT failed AND top STREQUAL source)
      execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE epoch
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%h
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE commit
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  set(${out_epoch} "${epoch}" PARENT_SCOPE)
  set(${out_commit} "${commit}" PARENT_SCOPE)
endfunction()

# The seconds since 1970 of the newest file of the source tree (the build
# directories inside it left out), in out_epoch.
function(tavi_tree_time out_epoch)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
    "${PROJECT_SOURCE_DIR}/CMakeLists.txt" "${PROJECT_SOURCE_DIR}/LICENSE"
    "${PROJECT_SOURCE_DIR}/admin/*" "${PROJECT_SOURCE_DIR}/door/*" "${PROJECT_SOURCE_DIR}/hosts/*"
    "${PROJECT_SOURCE_DIR}/interbbs/*" "${PROJECT_SOURCE_DIR}/macros/*" "${PROJECT_SOURCE_DIR}/man/*"
    "${PROJECT_SOURCE_DIR}/node/*" "${PROJECT_SOURCE_DIR}/packaging/*" "${PROJECT_SOURCE_DIR}/programs/*"
    "${PROJECT_SOURCE_DIR}/platform/*" "${PROJECT_SOURCE_DIR}/screens/*" "${PROJECT_SOURCE_DIR}/share/*"
    "${PROJECT_SOURCE_DIR}/wall/*")
  set(newest 0)
  foreach(f IN LISTS files)
    file(TIMESTAMP "${f}" t "%s" UTC)
    if(t GREATER newest)
      set(newest ${t})
    endif()
  endforeach()
  set(${out_epoch} ${newest} PARENT_SCOPE)
endfunction()

tavi_commit_time(TAVI_SOURCE_EPOCH TAVI_SOURCE_COMMIT)
if(TAVI_SOURCE_EPOCH STREQUAL "")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(TAVI_SOURCE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  else()
    tavi_tree_time(TAVI_SOURCE_EPOCH)
  endif()
endif()
# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${TAVI_SOURCE_EPOCH}")
string(TIMESTAMP TAVI_SOURCE_STAMP "%Y%m%d.%H%M%S" UTC)
string(TIMESTAMP TAVI_SOURCE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(DEFINED saved_epoch)
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
else()
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
set(TAVI_PACKAGE_VERSION "${PROJECT_VERSION}+git${TAVI_SOURCE_STAMP}")

# ---- the copyright file and the changelog ----
set(TAVI_MAINTAINER "The TAVI developers <tavi@example.org>")

# /usr/share/doc/tavi/copyright in Debian's machine-readable form: the
# LICENSE file's text, each line indented, a blank line as " .".
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license)
string(REGEX REPLACE "^BSD 2-Clause License\n\n" "" license "${license}")
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: tavi\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 the TAVI authors\n"
  "License: BSD-2-Clause\n"
  " ${license}\n")

execute_process(COMMAND sh "${PROJECT_SOURCE_DIR}/packaging/changelog.sh" "${PROJECT_SOURCE_DIR}"
  "${TAVI_PACKAGE_VERSION}" "${TAVI_SOURCE_DATE}" "${TAVI_MAINTAINER}"
  OUTPUT_FILE "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "packaging/changelog.sh could not write the changelog")
endif()
set(changelog "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(OUTPUT "${changelog}"
  COMMAND gzip -9nc "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog" > "${changelog}"
  DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog" VERBATIM)
add_custom_target(tavi_changelog ALL DEPENDS "${changelog}")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright" "${changelog}"
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian says of the static programs that is not so (the file says why).
install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides"
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tavi)

# ---- the package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavi)
set(CPACK_PACKAGE_VERSION "${TAVI_PACKAGE_VERSION}")
set(CPACK_PACKAGE_VENDOR "The TAVI developers")
set(CPACK_PACKAGE_CONTACT "${TAVI_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-liner wall door for BBS callers")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A door for bulletin board systems: a wall of the latest one-line\n"
  "messages, a line added under a name, a handle or an alias, a history of\n"
  "the lines that fell off, and %NAME-style macros. It runs for callers of\n"
  "Linux BBSes on standard input and output or on a socket the BBS hands\n"
  "over; its wall files are the classic DOS door's.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# The archive's members and files carry the commit's time, not the
# build's, so that two builds of one commit are the same bytes (cpack reads
# this file as it runs; a SOURCE_DATE_EPOCH given to it wins).
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/packaging/cpack-time.cmake"
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} \"${TAVI_SOURCE_EPOCH}\")\nendif()\n")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_BINARY_DIR}/packaging/cpack-time.cmake")
include(CPack)
