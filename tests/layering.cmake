# Fails when a library includes what it may not: the seam only itself; the
# system the seam (from its shell layer alone) and itself, never the
# emulator, the tools or a package's library; the emulator never the system
# nor the tools. Run as: cmake -DSOURCE_DIR=... -P layering.cmake
set(rules
  # folder        pattern of an include that the folder may not use
  "src/seam|\"(system|ws|tools|programs)/|<(nlohmann|CLI)/"
  "src/system|\"(ws|tools|programs)/|<(nlohmann|CLI|gtest|gmock)/"
  "src/ws|\"(system|tools|programs)/|<(CLI|gtest|gmock)/"
  "src/tools|\"programs/|<(CLI|gtest|gmock)/")
set(faults "")
foreach(rule ${rules})
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(SUBLIST parts 1 -1 patterns)
  list(JOIN patterns "|" pattern)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      if(line MATCHES "${pattern}")
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
        string(APPEND faults "${name}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
# Below its shell layer the system reaches the PC only through the shell's
# procedures, never the seam itself.
file(GLOB_RECURSE files "${SOURCE_DIR}/src/system/*.h" "${SOURCE_DIR}/src/system/*.cpp")
foreach(file ${files})
  if(NOT file MATCHES "/src/system/shell/")
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"seam/")
    foreach(line ${includes})
      file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
      string(APPEND faults "${name}: ${line}\n")
    endforeach()
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "includes that cross the layers:\n${faults}")
endif()
message(STATUS "layering: every include stays within its layer")
