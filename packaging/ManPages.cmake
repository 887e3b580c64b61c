# The manual pages, made by help2man from each program's --help whenever the
# program or the page's extra sections (man/PROGRAM.h2m: files, environment,
# examples) change. tavrelctl's text is its help with every command's help
# (man/tavrelctl-help.sh), so its page grows with the help and needs no edit.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(WARNING "help2man not found: no manual pages (scripts/install-deps.sh installs it)")
  return()
endif()

set(man_pages)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/man)
function(tavrel_man_page program summary)
  if(NOT TARGET ${program})
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
  set(help_source $<TARGET_FILE:${program}>)
  set(depends ${program} man/${program}.h2m)
  if(program STREQUAL tavrelctl)
    set(help_source "bash ${CMAKE_CURRENT_SOURCE_DIR}/man/tavrelctl-help.sh $<TARGET_FILE:tavrelctl>")
    list(APPEND depends man/tavrelctl-help.sh)
  endif()
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${HELP2MAN} --no-info "--version-string=${program} ${PROJECT_VERSION}"
            "--source=Tavrel ${PROJECT_VERSION}" "--name=${summary}"
            --include=${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.h2m --output=${page} ${help_source}
    COMMAND gzip -9nf ${page}
    DEPENDS ${depends}
    COMMENT "Manual page ${program}.1"
    VERBATIM)
  set(man_pages ${man_pages} ${page}.gz PARENT_SCOPE)
endfunction()

tavrel_man_page(tavrel "configure and test a Q350 magnetic-stripe card reader")
tavrel_man_page(tavrelctl "configure and test Q350 card readers from the command line")
tavrel_man_page(tavrel-sim "simulated Q350 card reader on a pseudo terminal")
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
