# The files that document a release in the package: the Debian changelog
# (compressed), the machine-readable copyright file with the licence of
# LICENSE, and the AppStream metadata, whose release is the changelog's top
# entry. Made when CMake runs; a change to their sources runs it again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             changelog copyright.in tavrel.metainfo.xml.in ${PROJECT_SOURCE_DIR}/LICENSE)

# The top entry: "tavrel (VERSION) ..." down to " -- NAME <MAIL>  Www, DD Mmm YYYY ...".
file(READ changelog changelog)
if(NOT changelog MATCHES "^tavrel \\(([^)]+)\\)")
  message(FATAL_ERROR "packaging/changelog does not start with an entry 'tavrel (VERSION) ...'")
endif()
set(TAVREL_RELEASE_VERSION ${CMAKE_MATCH_1})
if(NOT TAVREL_RELEASE_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: its top entry is for ${TAVREL_RELEASE_VERSION}; "
                      "add one for ${PROJECT_VERSION}")
endif()
if(NOT changelog MATCHES "\n -- [^\n]+>  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: the top entry has no ' -- NAME <MAIL>  DATE' line")
endif()
set(day ${CMAKE_MATCH_1})
set(month_name ${CMAKE_MATCH_2})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${month_name} month)
if(month LESS 0)
  message(FATAL_ERROR "packaging/changelog: no month '${month_name}'")
endif()
math(EXPR month "${month} + 1")
string(LENGTH "${month}" digits)
if(digits EQUAL 1)
  set(month 0${month})
endif()
string(LENGTH "${day}" digits)
if(digits EQUAL 1)
  set(day 0${day})
endif()
set(TAVREL_RELEASE_DATE ${year}-${month}-${day})

execute_process(COMMAND gzip -9n --stdout ${CMAKE_CURRENT_SOURCE_DIR}/changelog
                OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)

# The licence text as a field's continuation: every line indented by a space,
# an empty line as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n" "\n " licence " ${licence}")
string(REGEX REPLACE "\n \n" "\n .\n" licence "${licence}")
string(REGEX REPLACE "\n \n" "\n .\n" TAVREL_LICENCE_TEXT "${licence}")
configure_file(copyright.in copyright @ONLY)

configure_file(tavrel.metainfo.xml.in ${TAVREL_APPSTREAM_ID}.metainfo.xml @ONLY)
