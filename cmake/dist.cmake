# What is installed besides the programs, cmake --install, and the Debian
# package made by CPack (make package).
#
# Besides the programs: the desktop entry and the metainfo under the
# application's id (ZELKO_APP_ID), the screenshots of the main menu made by
# the runner, the man pages and the Debian changelog compressed as Debian
# wants them.
find_program(ZELKO_GZIP gzip REQUIRED)
set(ZELKO_DIST_DIR "${CMAKE_BINARY_DIR}/dist")
file(MAKE_DIRECTORY "${ZELKO_DIST_DIR}")

# The screenshots for software centres: the runner's shot of the main menu
# (320x200) scaled sharply to 4:3, as the window shows it, at the size the
# metainfo names and at a thumbnail's. Their addresses hang under ZELKO_URL.
set(ZELKO_SCREENSHOT_WIDTH 1280)
set(ZELKO_SCREENSHOT_HEIGHT 960)
set(ZELKO_THUMBNAIL_WIDTH 640)
set(ZELKO_THUMBNAIL_HEIGHT 480)
set(zelko_shot_dir "${ZELKO_DIST_DIR}/screenshot")
set(ZELKO_SCREENSHOTS "")
foreach(size "${ZELKO_SCREENSHOT_WIDTH}x${ZELKO_SCREENSHOT_HEIGHT}" "${ZELKO_THUMBNAIL_WIDTH}x${ZELKO_THUMBNAIL_HEIGHT}")
  list(APPEND ZELKO_SCREENSHOTS "${zelko_shot_dir}/menu-${size}.png")
endforeach()
list(GET ZELKO_SCREENSHOTS 0 zelko_large_shot)
list(GET ZELKO_SCREENSHOTS 1 zelko_thumbnail_shot)
get_filename_component(zelko_large_name "${zelko_large_shot}" NAME)
get_filename_component(zelko_thumbnail_name "${zelko_thumbnail_shot}" NAME)
set(ZELKO_SCREENSHOT_URL "${ZELKO_URL}/screenshots/${zelko_large_name}")
set(ZELKO_THUMBNAIL_URL "${ZELKO_URL}/screenshots/${zelko_thumbnail_name}")

add_executable(zelko-shotscale "${PROJECT_SOURCE_DIR}/tools/shotscale.cpp")
target_link_libraries(zelko-shotscale PRIVATE zelko_host_logic)
target_compile_options(zelko-shotscale PRIVATE -Wsign-conversion)
add_custom_command(
  OUTPUT ${ZELKO_SCREENSHOTS}
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${zelko_shot_dir}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${zelko_shot_dir}/play"
  COMMAND "${CMAKE_COMMAND}" -E copy asetus.dat 301.dat 501.dat "${zelko_shot_dir}/play"
  COMMAND zelko-headless --dir "${zelko_shot_dir}/play" --out "${zelko_shot_dir}" "${CMAKE_SOURCE_DIR}/dist/screenshot.script"
  COMMAND zelko-shotscale "${zelko_shot_dir}/menu.png" "${ZELKO_SCREENSHOT_WIDTH}x${ZELKO_SCREENSHOT_HEIGHT}" "${zelko_large_shot}"
  COMMAND zelko-shotscale "${zelko_shot_dir}/menu.png" "${ZELKO_THUMBNAIL_WIDTH}x${ZELKO_THUMBNAIL_HEIGHT}" "${zelko_thumbnail_shot}"
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}/data"
  DEPENDS zelko-headless zelko-shotscale "${CMAKE_SOURCE_DIR}/dist/screenshot.script"
  COMMENT "Taking the screenshots of the main menu"
  VERBATIM)

# The manual pages' headers name the release (cmake/version.cmake): their
# .TH line is written with its date and version here, at configure time, and
# the page rewritten only when that changes it.
set(ZELKO_COMPRESSED "")
foreach(page zelko.6 zelko-headless.6)
  set(source "${CMAKE_SOURCE_DIR}/dist/${page}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  file(READ "${source}" text)
  set(header "^\\.TH ([^ \n]+) ([0-9]) \"[^\"\n]*\" \"zelko [^\"\n]*\"")
  if(NOT text MATCHES "${header}")
    message(FATAL_ERROR "${source}: the first line is not .TH NAME 6 \"DATE\" \"zelko VERSION\" ...")
  endif()
  string(REGEX REPLACE "${header}" ".TH \\1 \\2 \"${ZELKO_RELEASE_DATE}\" \"zelko ${PROJECT_VERSION}\"" text "${text}")
  set(released "${ZELKO_DIST_DIR}/man/${page}")
  set(old "")
  if(EXISTS "${released}")
    file(READ "${released}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${released}" "${text}")
  endif()
  list(APPEND zelko_pages "${released}")
endforeach()
foreach(page ${zelko_pages} "${CMAKE_SOURCE_DIR}/dist/changelog")
  get_filename_component(name "${page}" NAME)
  add_custom_command(
    OUTPUT "${ZELKO_DIST_DIR}/${name}.gz"
    COMMAND sh -c "\"${ZELKO_GZIP}\" -9nc < \"$0\" > \"$1\"" "${page}" "${ZELKO_DIST_DIR}/${name}.gz"
    DEPENDS "${page}"
    VERBATIM)
  list(APPEND ZELKO_COMPRESSED "${ZELKO_DIST_DIR}/${name}.gz")
endforeach()
# The screenshots and the compressed pages belong to this target alone, the
# icons to zelko-icons (src/app): a target that needs them depends on these
# targets, so that a parallel make runs each command once.
add_custom_target(zelko-dist ALL DEPENDS ${ZELKO_SCREENSHOTS} ${ZELKO_COMPRESSED})
add_dependencies(zelko-dist zelko-icons)

# The desktop entry, the metainfo and the copyright file, from their
# templates (the application's id, the home page). The entry as
# configured runs the program by its full path under the configured prefix
# (the package's form, and the one the validators check); cmake --install
# writes the entry again once the prefix is known (below).
set(ZELKO_DESKTOP_ENTRY "${ZELKO_DIST_DIR}/${ZELKO_APP_ID}.desktop")
set(ZELKO_METAINFO "${ZELKO_DIST_DIR}/${ZELKO_APP_ID}.metainfo.xml")
set(ZELKO_DESKTOP_EXEC "${ZELKO_FULL_BINDIR}/zelko")
configure_file(dist/zelko.desktop.in "${ZELKO_DESKTOP_ENTRY}" @ONLY)
set(ZELKO_DESKTOP_EXEC "@ZELKO_DESKTOP_EXEC@")
configure_file(dist/zelko.desktop.in "${ZELKO_DIST_DIR}/desktop-entry.in" @ONLY)
configure_file(dist/zelko.metainfo.xml.in "${ZELKO_METAINFO}" @ONLY)
configure_file(dist/copyright "${ZELKO_DIST_DIR}/copyright" @ONLY)

# ---------------------------------------------------------------------------
# cmake --install: any prefix, DESTDIR honoured.
# Installing needs only what is installed built (make package builds just
# that), not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# Modes of their own: 644 for the files (install's default), 755 for the
# programs and the folders made. CMake masks the folders it makes with the
# umask all the same, so make package runs cpack, whose staging they are,
# under umask 022.
set(zelko_folder_modes OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${zelko_folder_modes})
install(TARGETS zelko zelko-headless RUNTIME DESTINATION "${ZELKO_INSTALL_BINDIR}")
install(FILES data/asetus.dat data/301.dat data/501.dat DESTINATION "${ZELKO_DATA_DESTINATION}")
install(CODE "set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${zelko_folder_modes})
set(ZELKO_ENTRY_TEMPLATE \"${ZELKO_DIST_DIR}/desktop-entry.in\")
set(ZELKO_ENTRY \"${ZELKO_DIST_DIR}/install/${ZELKO_APP_ID}.desktop\")
set(ZELKO_INSTALL_BINDIR \"${ZELKO_INSTALL_BINDIR}\")
set(ZELKO_APPLICATIONS_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")
include(\"${PROJECT_SOURCE_DIR}/cmake/install_desktop_entry.cmake\")")
install(FILES "${ZELKO_METAINFO}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
# The icons under the application's id, the name the desktop entry and the
# metainfo give, and the one a Flatpak exports.
foreach(size ${ZELKO_ICON_SIZES})
  install(FILES "${ZELKO_ICON_DIR}/${size}x${size}/apps/zelko.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" RENAME "${ZELKO_APP_ID}.png")
endforeach()
install(FILES "${ZELKO_DIST_DIR}/zelko.6.gz" "${ZELKO_DIST_DIR}/zelko-headless.6.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
install(FILES README.md LICENSE dist/FONTS DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES ${ZELKO_SCREENSHOTS} DESTINATION "${CMAKE_INSTALL_DOCDIR}/screenshots")
install(FILES "${ZELKO_DIST_DIR}/copyright" "${ZELKO_DIST_DIR}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# ---------------------------------------------------------------------------
# cpack -G DEB (make package): a Debian package of the installed tree. With
# SOURCE_DATE_EPOCH in the environment (the Makefile sets it from the last
# commit) every time stamp in the archive is that time, so two builds of the
# same sources give the same bytes.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelko)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Zelko-tiimi")
set(CPACK_PACKAGE_CONTACT "Zelko-tiimi <zelko-tiimi@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "darts game of 301 and 501 with double in and double out")
set(CPACK_PACKAGE_DESCRIPTION
    "Zelko is a single-player darts game with Finnish texts. The player types a\n"
    "name, then aims a wobbling cross-hair at the dartboard with the arrow keys and\n"
    "throws with Enter, counting 301 or 501 down to exactly zero. The five best\n"
    "times of each game are kept as TOP-5 lists.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZELKO_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# A package always installs under /usr; the game finds its data relative to
# its own place, whatever prefix the build tree was configured for.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${zelko_folder_modes})
include(CPack)
