# Installs the build tree into a fresh prefix, and once more below a DESTDIR,
# and checks what arrived: the program (which must run), README.md and every
# file of examples/ and docs/ under share/doc/tavo.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -P install_check.cmake
foreach(v BUILD_DIR SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} not given")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")

function(check_tree root)
  set(doc "${root}/share/doc/tavo")
  set(wanted "${root}/bin/tavo" "${doc}/README.md")
  foreach(dir examples docs)
    file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${dir}/*")
    foreach(f ${files})
      list(APPEND wanted "${doc}/${f}")
    endforeach()
  endforeach()
  foreach(f ${wanted})
    if(NOT EXISTS "${f}")
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  file(READ "${SOURCE_DIR}/README.md" src_readme)
  file(READ "${doc}/README.md" inst_readme)
  if(NOT src_readme STREQUAL inst_readme)
    message(FATAL_ERROR "installed README.md differs from the source")
  endif()
  execute_process(COMMAND "${root}/bin/tavo" --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT version MATCHES "^tavo version [^\n]+\n$")
    message(FATAL_ERROR "installed tavo --version: status ${rc}, output '${version}'")
  endif()
endfunction()

# Into a prefix.
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
check_tree("${WORK_DIR}/prefix")

# Staged below DESTDIR: the files land under DESTDIR/PREFIX, nothing in PREFIX.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${WORK_DIR}/stage"
                        "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/final"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install with DESTDIR failed (${rc})")
endif()
check_tree("${WORK_DIR}/stage${WORK_DIR}/final")
if(EXISTS "${WORK_DIR}/final")
  message(FATAL_ERROR "DESTDIR install wrote into the prefix itself")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
