# Fails when a library includes what it may not. Each room uses the ones
# below it only: the seam itself; the system the seam (from its shell layer
# alone); the host's calls (host) and the vocabulary of a workstation
# (state) nothing of the project's; the emulated PC the seam, the vocabulary
# and the host; the workstation file and its store the vocabulary and the
# host; the session the PC and the file; wsctl's commands everything but the
# programs. The DOS programs' generated headers ("dos/") are below the rooms
# that write those programs, and the system, the seam and the host know
# nothing of them. Run as: cmake -DSOURCE_DIR=... -P layering.cmake
set(rules
  # folder        pattern of an include that the folder may not use
  "src/seam|\"(system|host|dos|state|pc|wsfile|session|commands|programs)/|<(nlohmann|CLI)/"
  "src/system|\"(host|dos|state|pc|wsfile|session|commands|programs)/|<(nlohmann|CLI|gtest|gmock)/"
  "src/host|\"(seam|system|state|pc|wsfile|session|commands|programs|dos)/|<(nlohmann|CLI|gtest|gmock)/"
  "src/state|\"(seam|system|host|dos|pc|wsfile|session|commands|programs)/|<(nlohmann|CLI|gtest|gmock)/"
  "src/pc|\"(system|wsfile|session|commands|programs)/|<(nlohmann|CLI|gtest|gmock)/"
  "src/wsfile|\"(seam|system|pc|session|commands|programs)/|<(CLI|gtest|gmock)/"
  "src/session|\"(system|commands|programs)/|<(nlohmann|CLI|gtest|gmock)/"
  "src/commands|\"programs/|<(CLI|gtest|gmock)/")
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
