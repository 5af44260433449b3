# The binding generator (tools/bindgen): from the catalogue
# (src/bindings/catalogue) it writes, at build time and into the build tree
# only, the module's per-type C++ code, the callback tables, the boundary
# check's walk and the managed stand-in's entry classes and callback
# accessors, after comparing the boundary with its committed record. A file
# is rewritten only when its content changed, so running the generator again
# over an unchanged catalogue rebuilds nothing; the stamp records that it ran.
#
# Inputs:  QRN_PY_DEFAULT / QRN_PY_VERSIONS and QRN_PY<v>_EXE (cmake/Pythons.cmake):
#          the generator runs under the first of them (any CPython 3.8+).
# Outputs: target qrn_bindgen; QRN_BINDGEN_PYTHON, QRN_BINDGEN_INPUTS,
#          QRN_BINDGEN_CPP_DIR (include folder), QRN_BINDGEN_CPP_SOURCES (the
#          module's), QRN_BINDGEN_RECORD_SOURCE (the boundary check's walk),
#          QRN_BINDGEN_CS_DIR, QRN_BINDGEN_CS_SOURCES.

if(QRN_PY_DEFAULT)
  set(QRN_BINDGEN_PYTHON "${QRN_PY${QRN_PY_DEFAULT}_EXE}")
else()
  list(GET QRN_PY_VERSIONS 0 _qrn_first)
  set(QRN_BINDGEN_PYTHON "${QRN_PY${_qrn_first}_EXE}")
endif()

set(QRN_BINDGEN_CPP_DIR "${CMAKE_BINARY_DIR}/generated/bindings")
set(QRN_BINDGEN_CS_DIR "${CMAKE_BINARY_DIR}/generated/managed")

# The file list follows from the catalogue: the generator names it, and a
# change to the catalogue or the generator configures again.
file(GLOB QRN_BINDGEN_INPUTS CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/src/bindings/catalogue/*.py" "${CMAKE_SOURCE_DIR}/tools/bindgen/*.py")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QRN_BINDGEN_INPUTS})
execute_process(
  COMMAND "${QRN_BINDGEN_PYTHON}" "${CMAKE_SOURCE_DIR}/tools/bindgen/bindgen.py" list
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
  OUTPUT_VARIABLE _qrn_bindgen_files ERROR_VARIABLE _qrn_bindgen_error RESULT_VARIABLE _qrn_bindgen_rc)
if(NOT _qrn_bindgen_rc EQUAL 0)
  message(FATAL_ERROR "The binding generator refused the catalogue:\n${_qrn_bindgen_error}")
endif()
string(REPLACE "\n" ";" _qrn_bindgen_files "${_qrn_bindgen_files}")
set(QRN_BINDGEN_CPP_SOURCES "")
set(QRN_BINDGEN_CS_SOURCES "")
set(_qrn_bindgen_outputs "")
foreach(_f IN LISTS _qrn_bindgen_files)
  if(_f MATCHES "^cpp/(.*)$")
    set(_path "${QRN_BINDGEN_CPP_DIR}/${CMAKE_MATCH_1}")
    if(_f MATCHES "boundary_record\\.gen\\.cpp$")
      set(QRN_BINDGEN_RECORD_SOURCE "${_path}")
    elseif(_f MATCHES "\\.cpp$")
      list(APPEND QRN_BINDGEN_CPP_SOURCES "${_path}")
    endif()
  elseif(_f MATCHES "^cs/(.*)$")
    set(_path "${QRN_BINDGEN_CS_DIR}/${CMAKE_MATCH_1}")
    list(APPEND QRN_BINDGEN_CS_SOURCES "${_path}")
  else()
    continue()
  endif()
  list(APPEND _qrn_bindgen_outputs "${_path}")
endforeach()

# Each run first compares the boundary the catalogue implies with its committed
# record and stops the build on a difference (`make boundary-record` updates
# the record on purpose).
set(_qrn_bindgen_stamp "${CMAKE_BINARY_DIR}/generated/bindgen.stamp")
set(_qrn_bindgen_record "${CMAKE_SOURCE_DIR}/src/bindings/catalogue/boundary.record")
add_custom_command(
  OUTPUT "${_qrn_bindgen_stamp}"
  BYPRODUCTS ${_qrn_bindgen_outputs}
  COMMAND "${QRN_BINDGEN_PYTHON}" "${CMAKE_SOURCE_DIR}/tools/bindgen/bindgen.py" generate
    --cpp-dir "${QRN_BINDGEN_CPP_DIR}" --cs-dir "${QRN_BINDGEN_CS_DIR}" --record "${_qrn_bindgen_record}"
    --stamp "${_qrn_bindgen_stamp}"
  DEPENDS ${QRN_BINDGEN_INPUTS} "${_qrn_bindgen_record}"
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
  COMMENT "Generating the bindings from the catalogue"
  VERBATIM)

add_custom_target(qrn_bindgen DEPENDS "${_qrn_bindgen_stamp}")
