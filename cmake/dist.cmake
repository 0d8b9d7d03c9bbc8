# What is installed besides the programs, cmake --install, and the Debian
# package made by CPack (make package).
#
# Besides the programs: the screenshot of the main menu made
# by the runner, the man pages and the Debian changelog compressed as Debian
# wants them.
find_program(ZELKO_GZIP gzip REQUIRED)
set(ZELKO_DIST_DIR "${CMAKE_BINARY_DIR}/dist")
file(MAKE_DIRECTORY "${ZELKO_DIST_DIR}")
set(ZELKO_SCREENSHOT "${ZELKO_DIST_DIR}/screenshot/menu.png")
add_custom_command(
  OUTPUT "${ZELKO_SCREENSHOT}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${ZELKO_DIST_DIR}/screenshot"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${ZELKO_DIST_DIR}/screenshot/play"
  COMMAND "${CMAKE_COMMAND}" -E copy asetus.dat 301.dat 501.dat "${ZELKO_DIST_DIR}/screenshot/play"
  COMMAND zelko-headless --dir "${ZELKO_DIST_DIR}/screenshot/play" --out "${ZELKO_DIST_DIR}/screenshot"
          "${CMAKE_SOURCE_DIR}/dist/screenshot.script"
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}/data"
  DEPENDS zelko-headless "${CMAKE_SOURCE_DIR}/dist/screenshot.script"
  COMMENT "Taking the screenshot of the main menu"
  VERBATIM)

set(ZELKO_COMPRESSED "")
foreach(page zelko.6 zelko-headless.6 changelog)
  add_custom_command(
    OUTPUT "${ZELKO_DIST_DIR}/${page}.gz"
    COMMAND sh -c "\"${ZELKO_GZIP}\" -9nc < \"$0\" > \"$1\"" "${CMAKE_SOURCE_DIR}/dist/${page}" "${ZELKO_DIST_DIR}/${page}.gz"
    DEPENDS "${CMAKE_SOURCE_DIR}/dist/${page}"
    VERBATIM)
  list(APPEND ZELKO_COMPRESSED "${ZELKO_DIST_DIR}/${page}.gz")
endforeach()
add_custom_target(zelko-dist ALL DEPENDS "${ZELKO_SCREENSHOT}" ${ZELKO_COMPRESSED})
add_dependencies(zelko-dist zelko-icons)

# ---------------------------------------------------------------------------
# cmake --install: any prefix, DESTDIR honoured.
# Installing needs only what is installed built (make package builds just
# that), not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(TARGETS zelko zelko-headless RUNTIME DESTINATION "${ZELKO_INSTALL_BINDIR}")
install(FILES data/asetus.dat data/301.dat data/501.dat DESTINATION "${ZELKO_DATA_DESTINATION}")
install(FILES dist/${ZELKO_APP_ID}.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES dist/${ZELKO_APP_ID}.metainfo.xml DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(size ${ZELKO_ICON_SIZES})
  install(FILES "${ZELKO_ICON_DIR}/${size}x${size}/apps/zelko.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
install(FILES "${ZELKO_DIST_DIR}/zelko.6.gz" "${ZELKO_DIST_DIR}/zelko-headless.6.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
install(FILES README.md LICENSE dist/FONTS DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES "${ZELKO_SCREENSHOT}" DESTINATION "${CMAKE_INSTALL_DOCDIR}" RENAME screenshot.png)
install(FILES dist/copyright "${ZELKO_DIST_DIR}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# ---------------------------------------------------------------------------
# cpack -G DEB (make package): a Debian package of the installed tree.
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
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.example.org/zelko")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# A package always installs under /usr; the game finds its data relative to
# its own place, whatever prefix the build tree was configured for.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
