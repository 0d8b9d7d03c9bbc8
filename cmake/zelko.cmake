# Helpers for the build description: each folder of src/ defines its own
# library with zelko_library(), naming its sources and what it sits on.

# zelko_library(NAME SOURCES file... [DEPENDS target...] [PRIVATE_DEPENDS target...])
# A static library of the program's own code. Its sources are named relative
# to the calling folder; -Wsign-conversion is on, so every signed/unsigned
# conversion in our own code is a visible cast.
function(zelko_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS")
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  if(ARG_DEPENDS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  endif()
  if(ARG_PRIVATE_DEPENDS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPENDS})
  endif()
  target_compile_options(${name} PRIVATE -Wsign-conversion)
endfunction()

# zelko_host_tool(NAME SOURCE) gives the path of a small generator program
# that runs on the build machine: a target of this build natively, and under
# emscripten a program compiled with the machine's own compiler.
function(zelko_host_tool name source out_var)
  if(EMSCRIPTEN)
    find_program(ZELKO_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(exe "${CMAKE_BINARY_DIR}/tools/${name}")
    add_custom_command(
      OUTPUT "${exe}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/tools"
      COMMAND "${ZELKO_HOST_CXX}" -std=c++20 -O1 "${source}" -o "${exe}"
      DEPENDS "${source}"
      COMMENT "Building ${name} for this machine")
    set(${out_var} "${exe}" PARENT_SCOPE)
  else()
    add_executable(${name} "${source}")
    target_compile_options(${name} PRIVATE -Wsign-conversion)
    set(${out_var} ${name} PARENT_SCOPE)
  endif()
endfunction()
