# Installation and the Debian package that cpack makes: the two programs,
# their man pages, their completions for bash, zsh and fish, the schema of
# wsctl show --json and the documentation, in the places a Debian system
# keeps them. debian/ builds the same install through dh.
include(GNUInstallDirs)

# Folders made by the install get the usual modes whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS drivemap wsctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cpack's, or cmake --install --strip) drops the
# compiler's notes too, as Debian's packaging tools do.
if(CMAKE_STRIP)
  foreach(program drivemap wsctl)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  endforeach()
endif()

# Man pages are installed compressed, as Debian keeps them; man reads both.
# Every version they name must be the project's.
set(drivemap_man_pages drivemap.1 wsctl.1)
foreach(page ${drivemap_man_pages})
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/man/${page} text)
  string(REGEX MATCHALL "[0-9]+\\.[0-9]+\\.[0-9]+" versions "${text}")
  list(REMOVE_DUPLICATES versions)
  if(NOT versions STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "man/${page} names version ${versions}, the project is ${PROJECT_VERSION}")
  endif()
endforeach()
find_program(DRIVEMAP_GZIP gzip)
foreach(page ${drivemap_man_pages})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${page})
  if(DRIVEMAP_GZIP)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
    # -n leaves the name and time out, so the same page makes the same file.
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${DRIVEMAP_GZIP} -9nc ${source} > ${compressed}
      DEPENDS ${source} VERBATIM)
    list(APPEND drivemap_man_outputs ${compressed})
  else()
    list(APPEND drivemap_man_outputs ${source})
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${drivemap_man_outputs})
install(FILES ${drivemap_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads completions on demand from the folder its pkg-config
# file names. That folder is taken relative to bash-completion's own prefix,
# so that it lands under the install prefix (a scratch prefix, or /usr in
# the package) rather than always in the system's folder.
set(completions_dir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(bash_completions_dir bash-completion completionsdir)
  pkg_get_variable(bash_completion_prefix bash-completion prefix)
  if(bash_completions_dir AND bash_completion_prefix)
    string(LENGTH "${bash_completion_prefix}/" prefix_length)
    string(SUBSTRING "${bash_completions_dir}" 0 ${prefix_length} head)
    if(head STREQUAL "${bash_completion_prefix}/")
      string(SUBSTRING "${bash_completions_dir}" ${prefix_length} -1 completions_dir)
    else()
      set(completions_dir ${bash_completions_dir})
    endif()
  endif()
endif()
set(DRIVEMAP_BASH_COMPLETION_DIR ${completions_dir} CACHE STRING
  "Folder for the bash completions, relative to the install prefix unless absolute")
install(FILES completion/wsctl completion/drivemap DESTINATION ${DRIVEMAP_BASH_COMPLETION_DIR})
# zsh and fish load their completions from their vendor folders by the
# command's name; like bash's, they ask wsctl complete.
set(DRIVEMAP_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions CACHE STRING
  "Folder for the zsh completions, relative to the install prefix unless absolute")
set(DRIVEMAP_FISH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d CACHE STRING
  "Folder for the fish completions, relative to the install prefix unless absolute")
install(FILES completion/_wsctl completion/_drivemap completion/_wsctl_reply DESTINATION ${DRIVEMAP_ZSH_COMPLETION_DIR})
install(FILES completion/wsctl.fish completion/drivemap.fish
  DESTINATION ${DRIVEMAP_FISH_COMPLETION_DIR})

# The JSON Schema of wsctl show --json, for programs that read it.
install(FILES packaging/show.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/drivemap)

# The project's README keeps its name; the docs' own README, their index,
# becomes index.md beside it.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} PATTERN README.md EXCLUDE)
install(FILES docs/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME index.md)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The licence in Debian's machine-readable form, the same file as the
# source package's, and the changelog, which is made from NEWS: its newest
# entry must be the project's version. debian/changelog is made from NEWS
# too (the test debian_changelog holds the two together); dh installs that
# one, so the Debian build turns DRIVEMAP_INSTALL_CHANGELOG off.
install(FILES debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
option(DRIVEMAP_INSTALL_CHANGELOG "Install the changelog made from NEWS" ON)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/NEWS)
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/NEWS news_latest REGEX "^drivemap [0-9]" LIMIT_COUNT 1)
if(NOT news_latest MATCHES "^drivemap ${PROJECT_VERSION} ")
  message(FATAL_ERROR "NEWS begins with '${news_latest}', not an entry of ${PROJECT_VERSION}")
endif()
# Whoever signs the package: a Debian packager's DEBFULLNAME and DEBEMAIL
# when both are set, else the project's authors.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(maintainer "drivemap authors <drivemap@example.org>")
endif()
set(DRIVEMAP_MAINTAINER ${maintainer} CACHE STRING
  "The Debian package's maintainer and the changelog's signature: Name <address>")
if(NOT DRIVEMAP_MAINTAINER MATCHES "^[^<>@;]*[^<>@; ] <[^<>@; ]+@[^<>@; ]+\\.[^<>@; ]+>$")
  message(FATAL_ERROR "DRIVEMAP_MAINTAINER is '${DRIVEMAP_MAINTAINER}': give 'Name <user@host.domain>'")
endif()
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/doc
  COMMAND ${CMAKE_COMMAND} -DNEWS=${CMAKE_CURRENT_SOURCE_DIR}/NEWS
          -DMAINTAINER=${DRIVEMAP_MAINTAINER} -DOUTPUT=${changelog}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.cmake
  DEPENDS NEWS packaging/changelog.cmake VERBATIM)
if(DRIVEMAP_GZIP)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${DRIVEMAP_GZIP} -9nc ${changelog} > ${changelog}.gz
    DEPENDS ${changelog} VERBATIM)
  set(changelog ${changelog}.gz)
endif()
add_custom_target(changelog ALL DEPENDS ${changelog})
if(DRIVEMAP_INSTALL_CHANGELOG)
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
# lintian's notes that the package means to keep, each with its reason.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME drivemap)

# cpack -G DEB in a release build folder makes drivemap_VERSION_ARCH.deb.
# The programs carry the C++ runtime; what they still load (the C library)
# is declared by packaging/cpack-deb.cmake, which also fixes the members'
# modes and times (see docs/packaging.md).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME drivemap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DRIVEMAP_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "assign DOS drive letters to directories on emulated network file servers")
# The summary is the package's synopsis; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "drivemap maps DOS drive letters to directories on network file servers:
regular drives, search drives listed in PATH and fake roots. It runs
against an emulated DOS workstation whose state is a JSON file; wsctl
creates, changes and inspects such workstations.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, dosbox")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/cpack-deb.cmake)
set(CPACK_DRIVEMAP_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_DRIVEMAP_READELF ${CMAKE_READELF})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
# The package as it is meant to be made: cpack under umask 022, which gives
# the members of the .deb itself (debian-binary and the two archives, whose
# modes cpack takes from the files it writes) the modes dpkg-deb gives
# them; packaging/cpack-deb.cmake fixes the rest whatever the umask.
add_custom_target(deb
  COMMAND sh -c "umask 022 && exec \"$0\" -G DEB" ${CMAKE_CPACK_COMMAND}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)
add_dependencies(deb drivemap wsctl man_pages changelog)

# The man pages and the completion are tested with the rest when testing is
# on; they are skipped where mandoc and groff, or bash-completion, are missing.
if(BUILD_TESTING)
  add_test(NAME man_pages_lint
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lint-man ${CMAKE_CURRENT_SOURCE_DIR}/man/drivemap.1
            ${CMAKE_CURRENT_SOURCE_DIR}/man/wsctl.1)
  set_tests_properties(man_pages_lint PROPERTIES SKIP_RETURN_CODE 77)
  add_test(NAME bash_completion
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/completion_test.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/completion/wsctl
            ${CMAKE_CURRENT_SOURCE_DIR}/completion/drivemap $<TARGET_FILE:wsctl>)
  set_tests_properties(bash_completion PROPERTIES SKIP_RETURN_CODE 77)
  # The completions of zsh and fish, each on its table of command lines;
  # skipped where the shell is missing.
  add_test(NAME zsh_completion
    COMMAND sh -c "command -v zsh >/dev/null || { echo zsh is not installed; exit 77; }
      exec zsh -f \"$@\"" _ ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/zsh_completion_test.zsh
      ${CMAKE_CURRENT_SOURCE_DIR}/completion $<TARGET_FILE:wsctl>)
  add_test(NAME fish_completion
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/fish_completion_test.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/completion $<TARGET_FILE:wsctl>)
  set_tests_properties(zsh_completion fish_completion PROPERTIES SKIP_RETURN_CODE 77)
  # wsctl show --json against the schema the package ships.
  find_program(DRIVEMAP_PYTHON3 python3 HINTS /usr/bin)
  if(DRIVEMAP_PYTHON3)
    add_test(NAME show_json_schema
      COMMAND ${DRIVEMAP_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/show_schema_test.py
              $<TARGET_FILE:wsctl> $<TARGET_FILE:drivemap>
              ${CMAKE_CURRENT_SOURCE_DIR}/packaging/show.schema.json)
    set_tests_properties(show_json_schema PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  # debian/changelog says what NEWS says.
  add_test(NAME debian_changelog
    COMMAND ${CMAKE_COMMAND} -DCHECK=ON -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian-changelog.cmake)
  add_test(NAME wsctl_version COMMAND sh -c "test \"$($1 --version)\" = \"$2\"" _
    $<TARGET_FILE:wsctl> "wsctl ${PROJECT_VERSION} (drivemap ${PROJECT_VERSION})")
  add_test(NAME drivemap_version COMMAND sh -c "test \"$($1 --version)\" = \"$2\"" _
    $<TARGET_FILE:drivemap> "drivemap ${PROJECT_VERSION}")
endif()
