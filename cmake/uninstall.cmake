# make uninstall: removes what cmake --install put under a prefix, as its
# install_manifest.txt lists it, and nothing else: each file (or link) named
# there, then the project's own folders (named zelko) that this leaves empty.
# A manifest naming anything outside the prefix is refused whole, so a
# manifest from another prefix removes nothing.
#
#   cmake -DMANIFEST=build/install/install_manifest.txt -DPREFIX=/usr/local -P cmake/uninstall.cmake
#
# DESTDIR is honoured as by the install.

if(NOT DEFINED MANIFEST OR NOT DEFINED PREFIX OR NOT IS_ABSOLUTE "${PREFIX}")
  message(FATAL_ERROR "usage: cmake -DMANIFEST=FILE -DPREFIX=/ABSOLUTE/PREFIX -P uninstall.cmake")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "${MANIFEST} does not exist: nothing was installed from this build")
endif()

set(root "$ENV{DESTDIR}${PREFIX}")
cmake_path(NORMAL_PATH root)
string(REGEX REPLACE "/$" "" root "${root}")

file(STRINGS "${MANIFEST}" listed)
set(installed "")
foreach(file IN LISTS listed)
  cmake_path(NORMAL_PATH file)
  string(FIND "${file}" "${root}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${MANIFEST} names ${file}, which is not under ${root}: nothing removed")
  endif()
  list(APPEND installed "${file}")
endforeach()

# The files, and the folders of the project's own between them and the
# prefix (share/games/zelko, share/doc/zelko/screenshots ...).
set(folders "")
foreach(file IN LISTS installed)
  if(IS_DIRECTORY "${file}" AND NOT IS_SYMLINK "${file}")
    message(WARNING "${file} is a folder now, left alone")
  elseif(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(parent "${file}" DIRECTORY)
  string(LENGTH "${root}" prefix_length)
  string(LENGTH "${parent}" length)
  while(length GREATER prefix_length)
    string(SUBSTRING "${parent}" ${prefix_length} -1 inside)
    if(inside MATCHES "/zelko(/|$)")
      list(APPEND folders "${parent}")
    endif()
    get_filename_component(parent "${parent}" DIRECTORY)
    string(LENGTH "${parent}" length)
  endwhile()
endforeach()

# Deepest first, each only when nothing is left in it.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}" AND NOT left)
    message(STATUS "Removing ${folder}/")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
