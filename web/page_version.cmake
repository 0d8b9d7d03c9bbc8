# Writes the page's service worker, OUTPUT, from TEMPLATE: the page's files
# (FILES, names relative to DIR separated by "|") and, as its version, a hash
# of their names and content, so that any change to them makes a new one.
#
#   cmake -DDIR=... -DFILES=a|b -DTEMPLATE=sw.js.in -DOUTPUT=sw.js -P page_version.cmake
string(REPLACE "|" ";" files "${FILES}")
set(contents "")
set(quoted "")
foreach(file ${files})
  if(NOT EXISTS "${DIR}/${file}")
    message(FATAL_ERROR "the page's file ${DIR}/${file} is missing")
  endif()
  file(SHA256 "${DIR}/${file}" hash)
  string(APPEND contents "${file} ${hash}\n")
  list(APPEND quoted "\"${file}\"")
endforeach()
string(SHA256 version "${contents}")
string(SUBSTRING "${version}" 0 16 ZELKO_PAGE_VERSION)
list(PREPEND quoted "\"./\"")
string(JOIN ", " ZELKO_PAGE_FILES ${quoted})
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
