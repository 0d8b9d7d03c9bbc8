# The release, kept in one place: dist/changelog, newest entry first. A
# release is one new entry there (and its git tag v<version>): its version is
# the one the programs' --version, the package and the manual pages give,
# and every entry becomes one <release> of the metainfo. The game's own
# screens keep their "v.2.1".
#
# Sets, before project():
#   ZELKO_RELEASE_VERSION   the top entry's version (2.1.N)
#   ZELKO_RELEASE_DATE      its date, YYYY-MM-DD
#   ZELKO_METAINFO_RELEASES the metainfo's <release> elements, newest first,
#                           each with the entry's items as its description
set(zelko_changelog "${CMAKE_CURRENT_LIST_DIR}/../dist/changelog")
cmake_path(NORMAL_PATH zelko_changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${zelko_changelog}")
file(READ "${zelko_changelog}" zelko_text)

# The text goes into XML, so its markup characters are escaped first. Then
# ; [ and ], which would cut or join the CMake list of lines the text is
# split into, stand in for themselves as <sc>, <lb> and <rb> (no < is left
# to clash with) until the elements are written.
string(REPLACE "&" "&amp;" zelko_text "${zelko_text}")
string(REPLACE "<" "&lt;" zelko_text "${zelko_text}")
string(REPLACE ">" "&gt;" zelko_text "${zelko_text}")
string(REPLACE ";" "<sc>" zelko_text "${zelko_text}")
string(REPLACE "[" "<lb>" zelko_text "${zelko_text}")
string(REPLACE "]" "<rb>" zelko_text "${zelko_text}")
string(REPLACE "\n" ";" zelko_lines "${zelko_text}")

set(zelko_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(ZELKO_RELEASE_VERSION "")
set(ZELKO_METAINFO_RELEASES "")
set(zelko_version "")
set(zelko_items "")
set(zelko_item "")
foreach(zelko_line IN LISTS zelko_lines)
  if(zelko_line MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^) ]+)\\) ")
    # An entry's first line: package (version) distribution; urgency=...
    if(NOT zelko_version STREQUAL "")
      message(FATAL_ERROR "${zelko_changelog}: the entry of ${zelko_version} has no trailer line")
    endif()
    set(zelko_version "${CMAKE_MATCH_1}")
    if(NOT zelko_version MATCHES "^[0-9]+\\.[0-9]+(\\.[0-9]+)?$")
      message(FATAL_ERROR "${zelko_changelog}: ${zelko_version} is not a release version (2.1.N)")
    endif()
    set(zelko_items "")
    set(zelko_item "")
  elseif(zelko_line MATCHES "^  \\* (.*)$")
    if(NOT zelko_item STREQUAL "")
      string(APPEND zelko_items "          <li>${zelko_item}</li>\n")
    endif()
    set(zelko_item "${CMAKE_MATCH_1}")
  elseif(zelko_line MATCHES "^    +(.*)$" AND NOT zelko_item STREQUAL "")
    string(APPEND zelko_item " ${CMAKE_MATCH_1}")
  elseif(zelko_line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    # The trailer: maintainer and an RFC 5322 date; the entry ends here.
    if(zelko_version STREQUAL "")
      message(FATAL_ERROR "${zelko_changelog}: a trailer line without its entry: ${zelko_line}")
    endif()
    list(FIND zelko_months "${CMAKE_MATCH_2}" zelko_month)
    if(zelko_month LESS 0)
      message(FATAL_ERROR "${zelko_changelog}: no month ${CMAKE_MATCH_2} in the date of ${zelko_version}")
    endif()
    math(EXPR zelko_month "${zelko_month} + 1")
    string(LENGTH "${CMAKE_MATCH_1}" zelko_day_digits)
    set(zelko_day "${CMAKE_MATCH_1}")
    if(zelko_day_digits EQUAL 1)
      set(zelko_day "0${zelko_day}")
    endif()
    if(zelko_month LESS 10)
      set(zelko_month "0${zelko_month}")
    endif()
    set(zelko_date "${CMAKE_MATCH_3}-${zelko_month}-${zelko_day}")
    if(NOT zelko_item STREQUAL "")
      string(APPEND zelko_items "          <li>${zelko_item}</li>\n")
    endif()
    if(ZELKO_RELEASE_VERSION STREQUAL "")
      set(ZELKO_RELEASE_VERSION "${zelko_version}")
      set(ZELKO_RELEASE_DATE "${zelko_date}")
    endif()
    string(APPEND ZELKO_METAINFO_RELEASES
           "    <release version=\"${zelko_version}\" date=\"${zelko_date}\">\n"
           "      <description>\n"
           "        <ul>\n"
           "${zelko_items}"
           "        </ul>\n"
           "      </description>\n"
           "    </release>\n")
    set(zelko_version "")
  endif()
endforeach()
if(ZELKO_RELEASE_VERSION STREQUAL "" OR NOT zelko_version STREQUAL "")
  message(FATAL_ERROR "${zelko_changelog}: no complete entry (a first line, items, a trailer line)")
endif()
string(REGEX REPLACE "\n$" "" ZELKO_METAINFO_RELEASES "${ZELKO_METAINFO_RELEASES}")
string(REPLACE "<sc>" ";" ZELKO_METAINFO_RELEASES "${ZELKO_METAINFO_RELEASES}")
string(REPLACE "<lb>" "[" ZELKO_METAINFO_RELEASES "${ZELKO_METAINFO_RELEASES}")
string(REPLACE "<rb>" "]" ZELKO_METAINFO_RELEASES "${ZELKO_METAINFO_RELEASES}")
