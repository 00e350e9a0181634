# Run by cpack -G DEB once the files are staged, before the package is made:
# - every member's mode is 0755 for folders and programs and 0644 for the
#   rest, whatever the umask of the build;
# - Depends is what dpkg-shlibdeps finds for the staged programs, with
#   libc6 raised to what their version needs require (libc-depends.cmake);
# - the members' times and the package's are SOURCE_DATE_EPOCH, by default
#   the time of the newest entry of debian/changelog, so that the same
#   sources make the same package.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(stage ${CPACK_TEMPORARY_DIRECTORY})

file(CHMOD_RECURSE ${stage} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
file(GLOB programs ${stage}/usr/bin/*)
file(CHMOD ${programs} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

# The programs that load shared libraries: those that name an interpreter
# (a static one, such as drivemap, loads none).
set(dynamic "")
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_DRIVEMAP_READELF} -lW ${program} OUTPUT_VARIABLE headers
    RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_DRIVEMAP_READELF} -l ${program}: ${error}")
  endif()
  if(headers MATCHES " INTERP ")
    list(APPEND dynamic ${program})
  endif()
endforeach()

# dpkg-shlibdeps wants a debian/control in the folder it runs in: an empty
# one beside the stage.
set(scratch ${stage}-shlibdeps)
file(REMOVE_RECURSE ${scratch})
file(WRITE ${scratch}/debian/control "")
execute_process(COMMAND dpkg-shlibdeps -O ${dynamic}
  WORKING_DIRECTORY ${scratch} OUTPUT_VARIABLE found RESULT_VARIABLE status ERROR_VARIABLE error
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE ${scratch})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps (dpkg-dev) failed on ${dynamic}: ${error}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" depends "${found}")
include(${CPACK_DRIVEMAP_SOURCE_DIR}/packaging/libc-depends.cmake)
drivemap_libc_depends(libc ${CPACK_DRIVEMAP_READELF} ${programs})
drivemap_raise_libc(depends "${depends}" "${libc}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
message(STATUS "Depends: ${depends}")

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND dpkg-parsechangelog -l ${CPACK_DRIVEMAP_SOURCE_DIR}/debian/changelog
    -STimestamp OUTPUT_VARIABLE epoch RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "dpkg-parsechangelog cannot read debian/changelog's time")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
message(STATUS "SOURCE_DATE_EPOCH: $ENV{SOURCE_DATE_EPOCH}")
