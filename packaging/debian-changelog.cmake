# debian/changelog is made from NEWS, signed by debian/control's
# Maintainer; NEWS is the one to edit.
#   cmake -P packaging/debian-changelog.cmake              writes it
#   cmake -DCHECK=ON -P packaging/debian-changelog.cmake   fails when it differs
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
file(STRINGS ${source}/debian/control maintainer REGEX "^Maintainer: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Maintainer: " "" maintainer "${maintainer}")
if(maintainer STREQUAL "")
  message(FATAL_ERROR "debian/control names no Maintainer")
endif()
string(RANDOM LENGTH 12 suffix)
set(made ${CMAKE_CURRENT_BINARY_DIR}/changelog-${suffix})
execute_process(COMMAND ${CMAKE_COMMAND} -DNEWS=${source}/NEWS -DMAINTAINER=${maintainer}
  -DOUTPUT=${made} -P ${source}/packaging/changelog.cmake COMMAND_ERROR_IS_FATAL ANY)
if(CHECK)
  file(READ ${made} wanted)
  file(REMOVE ${made})
  file(READ ${source}/debian/changelog got)
  if(NOT got STREQUAL wanted)
    message(FATAL_ERROR "debian/changelog is not what NEWS makes: run\n"
      "  cmake -P packaging/debian-changelog.cmake\nand commit both")
  endif()
else()
  file(RENAME ${made} ${source}/debian/changelog)
endif()
