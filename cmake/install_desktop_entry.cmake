# Part of cmake --install (cmake/dist.cmake): writes the desktop entry now
# that the prefix is known, and installs it.
#
# What the entry runs: a staged install (DESTDIR set: a package, or a
# distribution's build) runs the program by its full path, for the PATH of the
# session it ends up in is not the one seen here (systemd's lacks /usr/games).
# Installing in place keeps the plain name when the programs' folder is on
# the PATH of the one installing and comes first there with a zelko, else the
# full path too.
#
# Given: ZELKO_ENTRY_TEMPLATE (the entry with @ZELKO_DESKTOP_EXEC@ left in),
# ZELKO_ENTRY (where to write it), ZELKO_INSTALL_BINDIR and
# ZELKO_APPLICATIONS_DIR (each under the prefix unless absolute).

function(zelko_under_prefix dir out)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  cmake_path(NORMAL_PATH dir)
  string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# One argument of an Exec line: as it is when it holds only plain
# characters, else quoted with \ " ` $ escaped; then % doubled, and every
# backslash doubled once more for the entry's string escapes.
function(zelko_exec_argument value out)
  if(value MATCHES "[\n\r]")
    message(FATAL_ERROR "A desktop entry cannot run a program whose path holds a line break: ${value}")
  endif()
  if(NOT value MATCHES "^[A-Za-z0-9/._+,:@=-]+$")
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "`" "\\`" value "${value}")
    string(REPLACE "$" "\\$" value "${value}")
    set(value "\"${value}\"")
  endif()
  string(REPLACE "%" "%%" value "${value}")
  string(REPLACE "\\" "\\\\" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

zelko_under_prefix("${ZELKO_INSTALL_BINDIR}" bindir)
zelko_under_prefix("${ZELKO_APPLICATIONS_DIR}" applications)
set(exec "${bindir}/zelko")
if("$ENV{DESTDIR}" STREQUAL "")
  string(REPLACE ":" ";" search "$ENV{PATH}")
  foreach(dir IN LISTS search)
    if(NOT IS_ABSOLUTE "${dir}")
      continue()
    endif()
    cmake_path(NORMAL_PATH dir)
    string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
    if(dir STREQUAL bindir)
      set(exec zelko)
      break()
    endif()
    if(EXISTS "${dir}/zelko")
      break()  # another zelko would be found first
    endif()
  endforeach()
endif()
zelko_exec_argument("${exec}" exec_line)

file(READ "${ZELKO_ENTRY_TEMPLATE}" entry)
string(REPLACE "@ZELKO_DESKTOP_EXEC@" "${exec_line}" entry "${entry}")
file(WRITE "${ZELKO_ENTRY}" "${entry}")
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${ZELKO_ENTRY}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
