# The binding generator (tools/bindgen): from the catalogue
# (src/bindings/catalogue) it writes, at build time and into the build tree
# only, the module's per-type C++ code and the managed stand-in's WrpCs_*
# entry classes, each with a manifest of the entries it declares. The two
# manifests are compared; any difference stops the build.
#
# Inputs:  QRN_PY_DEFAULT / QRN_PY_VERSIONS and QRN_PY<v>_EXE (cmake/Pythons.cmake):
#          the generator runs under the first of them (any CPython 3.8+).
# Outputs: target qrn_bindgen (generation and the manifest comparison);
#          QRN_BINDGEN_CPP_DIR (include folder), QRN_BINDGEN_CPP_SOURCES,
#          QRN_BINDGEN_CS_DIR, QRN_BINDGEN_CS_SOURCES.

if(QRN_PY_DEFAULT)
  set(_qrn_bindgen_python "${QRN_PY${QRN_PY_DEFAULT}_EXE}")
else()
  list(GET QRN_PY_VERSIONS 0 _qrn_first)
  set(_qrn_bindgen_python "${QRN_PY${_qrn_first}_EXE}")
endif()

set(QRN_BINDGEN_CPP_DIR "${CMAKE_BINARY_DIR}/generated/bindings")
set(QRN_BINDGEN_CS_DIR "${CMAKE_BINARY_DIR}/generated/managed")
set(QRN_BINDGEN_CPP_SOURCES "${QRN_BINDGEN_CPP_DIR}/bindings.gen.cpp" "${QRN_BINDGEN_CPP_DIR}/registry.gen.cpp")
set(QRN_BINDGEN_CS_SOURCES "${QRN_BINDGEN_CS_DIR}/WrpCs.gen.cs")
set(_qrn_native_manifest "${QRN_BINDGEN_CPP_DIR}/native.manifest")
set(_qrn_managed_manifest "${QRN_BINDGEN_CS_DIR}/managed.manifest")
set(_qrn_agreement "${CMAKE_BINARY_DIR}/generated/manifests.agree")

file(GLOB _qrn_bindgen_inputs CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/src/bindings/catalogue/*.py" "${CMAKE_SOURCE_DIR}/tools/bindgen/*.py")

add_custom_command(
  OUTPUT ${QRN_BINDGEN_CPP_SOURCES} "${QRN_BINDGEN_CPP_DIR}/bindings.gen.h" "${_qrn_native_manifest}"
         ${QRN_BINDGEN_CS_SOURCES} "${_qrn_managed_manifest}"
  COMMAND "${_qrn_bindgen_python}" "${CMAKE_SOURCE_DIR}/tools/bindgen/bindgen.py" generate
    --cpp-dir "${QRN_BINDGEN_CPP_DIR}" --cs-dir "${QRN_BINDGEN_CS_DIR}"
  DEPENDS ${_qrn_bindgen_inputs}
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
  COMMENT "Generating the bindings from the catalogue"
  VERBATIM)

add_custom_command(
  OUTPUT "${_qrn_agreement}"
  COMMAND "${_qrn_bindgen_python}" "${CMAKE_SOURCE_DIR}/tools/bindgen/bindgen.py" compare
    "${_qrn_native_manifest}" "${_qrn_managed_manifest}" --stamp "${_qrn_agreement}"
  DEPENDS "${_qrn_native_manifest}" "${_qrn_managed_manifest}" "${CMAKE_SOURCE_DIR}/tools/bindgen/manifest.py"
  COMMENT "Comparing the native and managed manifests"
  VERBATIM)

add_custom_target(qrn_bindgen DEPENDS "${_qrn_agreement}" ${QRN_BINDGEN_CPP_SOURCES} ${QRN_BINDGEN_CS_SOURCES})
