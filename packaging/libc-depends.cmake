# The C library that programs need, read from their version needs (the
# GLIBC_* entries that readelf -V lists), as a Debian relation:
# libc6 (>= VERSION). dpkg-shlibdeps looks only at the versions of the
# symbols a program imports; the loader also refuses a program whose needs
# name a version it lacks, and some name no symbol: GLIBC_ABI_DT_RELR,
# which packed relocations (-z pack-relative-relocs) add, came with 2.36.
#
# As a script: cmake -DREADELF=readelf -DPROGRAMS="a;b" [-DSUBSTVAR=NAME]
#   -P libc-depends.cmake prints the relation, or NAME=relation, the line of
#   a debhelper substvars file.
# Included: drivemap_libc_depends(OUT READELF PROGRAM...) sets OUT.

# Version needs without symbols, and the release of the C library that
# brought each.
set(drivemap_glibc_abi_versions "ABI_DT_RELR=2.36")

function(drivemap_libc_depends out readelf)
  set(highest "")
  foreach(program ${ARGN})
    execute_process(COMMAND ${readelf} -V --wide ${program}
      OUTPUT_VARIABLE needs RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${readelf} -V ${program}: ${error}")
    endif()
    string(REGEX MATCHALL "Name: GLIBC_[A-Z0-9_.]+" names "${needs}")
    foreach(name ${names})
      string(REGEX REPLACE "^Name: GLIBC_" "" name "${name}")
      set(version "")
      if(name MATCHES "^[0-9]+(\\.[0-9]+)*$")
        set(version ${name})
      else()
        foreach(known ${drivemap_glibc_abi_versions})
          if(known MATCHES "^${name}=(.*)$")
            set(version ${CMAKE_MATCH_1})
          endif()
        endforeach()
        if(version STREQUAL "")
          message(FATAL_ERROR "${program} needs GLIBC_${name}, whose release is not known here: "
            "add it to drivemap_glibc_abi_versions in packaging/libc-depends.cmake")
        endif()
      endif()
      if(highest STREQUAL "" OR version VERSION_GREATER highest)
        set(highest ${version})
      endif()
    endforeach()
  endforeach()
  if(highest STREQUAL "")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "libc6 (>= ${highest})" PARENT_SCOPE)
  endif()
endfunction()

# Raises the libc6 relation of a Depends list (", " between relations) to
# at least the one given; adds it when the list has none.
function(drivemap_raise_libc out depends floor)
  if(floor STREQUAL "")
    set(${out} "${depends}" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "^libc6 \\(>= (.*)\\)$" "\\1" wanted "${floor}")
  string(REPLACE ", " ";" relations "${depends}")
  set(result "")
  set(found OFF)
  foreach(relation ${relations})
    if(relation MATCHES "^libc6 \\(>= ([^)]+)\\)$")
      set(found ON)
      if(wanted VERSION_GREATER CMAKE_MATCH_1)
        set(relation "${floor}")
      endif()
    elseif(relation STREQUAL "libc6")
      set(found ON)
      set(relation "${floor}")
    endif()
    list(APPEND result "${relation}")
  endforeach()
  if(NOT found)
    list(PREPEND result "${floor}")
  endif()
  string(REPLACE ";" ", " result "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED READELF OR NOT DEFINED PROGRAMS)
    message(FATAL_ERROR "libc-depends.cmake: give -DREADELF=... -DPROGRAMS=...")
  endif()
  drivemap_libc_depends(relation ${READELF} ${PROGRAMS})
  if(DEFINED SUBSTVAR)
    set(relation "${SUBSTVAR}=${relation}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${relation}")
endif()
