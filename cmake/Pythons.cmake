# Finds the CPython interpreters the module is built for and gives each a
# staging folder, made when the first extension for that interpreter is built
# (a build for one interpreter, as `make demo`'s, leaves no empty folders for
# the others).
#
# Inputs (cache):
#   QRN_PYTHON_ROOT  folder holding one folder per interpreter (pyenv layout)
#   QRN_PYTHONS      optional list of versions to build, as 38;39;...;313; the
#                    words `oldest` and `newest` stand for the lowest and the
#                    highest version found
#
# Outputs:
#   QRN_PY_VERSIONS          list of built versions (38 39 310 ...)
#   QRN_PY<v>_EXE            interpreter executable
#   QRN_PY<v>_INCLUDE        its C header folder
#   QRN_PY<v>_SUFFIX         its extension suffix (.cpython-3XY-x86_64-linux-gnu.so)
#   QRN_PY<v>_STAGE          staging folder put on PYTHONPATH; the `quorin`
#                            package lives in QRN_PY<v>_STAGE/quorin
#   QRN_PY_DEFAULT           the version of the python3 found on PATH, when built
#
# <build>/pythons lists the built interpreters, one "<v><TAB><executable>" a
# line, and <build>/default-python names the default version: tools/pyrun runs
# exactly the interpreter chosen here.

set(QRN_PYTHON_ROOT "/root/.pyenv/versions" CACHE PATH "Folder of CPython installations")
set(QRN_PYTHONS "" CACHE STRING
  "Versions to build (38;39;310;311;312;313, or oldest;newest); empty means all found")

set(_qrn_found "")
file(GLOB _qrn_candidates LIST_DIRECTORIES true "${QRN_PYTHON_ROOT}/3.*")
foreach(_minor 8 9 10 11 12 13)
  set(_best "")
  set(_best_patch -1)
  foreach(_dir IN LISTS _qrn_candidates)
    get_filename_component(_name "${_dir}" NAME)
    if(_name MATCHES "^3\\.${_minor}\\.([0-9]+)$" AND EXISTS "${_dir}/bin/python3")
      if(CMAKE_MATCH_1 GREATER _best_patch)
        set(_best_patch ${CMAKE_MATCH_1})
        set(_best "${_dir}")
      endif()
    endif()
  endforeach()
  if(_best STREQUAL "")
    continue()
  endif()
  set(_v "3${_minor}")
  execute_process(
    COMMAND "${_best}/bin/python3" -c
      "import sysconfig; print(sysconfig.get_paths()['include']); print(sysconfig.get_config_var('EXT_SUFFIX'))"
    OUTPUT_VARIABLE _out RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0)
    message(WARNING "Skipping ${_best}: cannot query its configuration")
    continue()
  endif()
  string(REPLACE "\n" ";" _out "${_out}")
  list(GET _out 0 _inc)
  list(GET _out 1 _suffix)
  if(NOT EXISTS "${_inc}/Python.h")
    message(WARNING "Skipping ${_best}: no Python.h in ${_inc}")
    continue()
  endif()
  set(QRN_PY${_v}_EXE "${_best}/bin/python3")
  set(QRN_PY${_v}_INCLUDE "${_inc}")
  set(QRN_PY${_v}_SUFFIX "${_suffix}")
  list(APPEND _qrn_found ${_v})
endforeach()

# The versions asked for, oldest and newest standing for the ends of what was found.
set(_qrn_wanted "${QRN_PYTHONS}")
if(_qrn_found)
  list(GET _qrn_found 0 _qrn_oldest)
  list(GET _qrn_found -1 _qrn_newest)
  list(TRANSFORM _qrn_wanted REPLACE "^oldest$" "${_qrn_oldest}")
  list(TRANSFORM _qrn_wanted REPLACE "^newest$" "${_qrn_newest}")
endif()
set(QRN_PY_VERSIONS "")
set(_qrn_list "")
foreach(_v IN LISTS _qrn_found)
  if(_qrn_wanted AND NOT _v IN_LIST _qrn_wanted)
    unset(QRN_PY${_v}_EXE)
    unset(QRN_PY${_v}_INCLUDE)
    unset(QRN_PY${_v}_SUFFIX)
    continue()
  endif()
  set(QRN_PY${_v}_STAGE "${CMAKE_BINARY_DIR}/py${_v}")
  list(APPEND QRN_PY_VERSIONS ${_v})
  string(APPEND _qrn_list "${_v}\t${QRN_PY${_v}_EXE}\n")
endforeach()

if(NOT QRN_PY_VERSIONS)
  message(FATAL_ERROR
    "No CPython 3.8 to 3.13 found under ${QRN_PYTHON_ROOT} (set QRN_PYTHON_ROOT, "
    "or QRN_PYTHONS to a list that matches an installed version)")
endif()
message(STATUS "CPython builds: ${QRN_PY_VERSIONS}")
file(WRITE "${CMAKE_BINARY_DIR}/pythons" "${_qrn_list}")

# The interpreter on PATH decides the default build (demo, tools/pyrun default).
set(QRN_PY_DEFAULT "")
find_program(_qrn_path_python python3)
if(_qrn_path_python)
  execute_process(COMMAND "${_qrn_path_python}" -c "import sys; print('%d%d' % sys.version_info[:2])"
    OUTPUT_VARIABLE _def OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
  if(_rc EQUAL 0 AND _def IN_LIST QRN_PY_VERSIONS)
    set(QRN_PY_DEFAULT ${_def})
  endif()
endif()
if(QRN_PY_DEFAULT STREQUAL "")
  list(GET QRN_PY_VERSIONS -1 QRN_PY_DEFAULT)
endif()
file(WRITE "${CMAKE_BINARY_DIR}/default-python" "${QRN_PY_DEFAULT}\n")

# qrn_add_python_extension(<target> VERSION <v> NAME <file stem>
#                          SOURCES ... [LIBRARIES ...] [INCLUDES ...])
# Builds <stem><suffix>, not linked to libpython, in a folder of the build tree
# and copies it to <stage>/quorin once linked: CMake makes every output folder
# when it generates the build system, so the staging folder itself is made
# only by the copy.
function(qrn_add_python_extension target)
  cmake_parse_arguments(A "" "VERSION;NAME" "SOURCES;LIBRARIES;INCLUDES;DEFINITIONS" ${ARGN})
  add_library(${target} MODULE ${A_SOURCES})
  target_include_directories(${target} PRIVATE ${A_INCLUDES} "${QRN_PY${A_VERSION}_INCLUDE}")
  target_compile_definitions(${target} PRIVATE ${A_DEFINITIONS})
  target_link_libraries(${target} PRIVATE ${A_LIBRARIES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${A_NAME}"
    SUFFIX "${QRN_PY${A_VERSION}_SUFFIX}"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/linked/py${A_VERSION}")
  set(_package "${QRN_PY${A_VERSION}_STAGE}/quorin")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_package}"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:${target}>" "${_package}/"
    VERBATIM)
endfunction()
