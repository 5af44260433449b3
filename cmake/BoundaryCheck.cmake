# The boundary check: after the module's headers and the managed assembly are
# built, read what each side really has and compare both with the catalogue;
# any difference stops the build, one line per difference
# (tools/bindgen/check_boundary.py).
#
#   native side   qrn_boundary_record, built from the module's headers and the
#                 generated walk: every proxy's entries in bind order and every
#                 callback slot, with the signatures the C++ types declare
#   managed side  tools/boundarycheck (a small .NET tool reading the compiled
#                 assembly's metadata): every [UnmanagedCallersOnly] method and
#                 every typed callback accessor
#
# Inputs:  cmake/Bindgen.cmake's outputs, QRN_DOTNET, QRN_DOTNET_ENV,
#          QRN_DOTNET_BUILD_FLAGS, QRN_MANAGED_ASSEMBLY_DIR,
#          target qrn_managed_main, QRN_PY_DEFAULT and QRN_PY<v>_INCLUDE.
# Outputs: target qrn_boundary_check (ALL), QRN_BOUNDARY_TOOL (the .NET tool's dll).

set(_qrn_bc_dir "${CMAKE_BINARY_DIR}/boundary")
if(QRN_PY_DEFAULT)
  set(_qrn_bc_python "${QRN_PY_DEFAULT}")
else()
  list(GET QRN_PY_VERSIONS 0 _qrn_bc_python)
endif()
set(_qrn_bc_src "${CMAKE_SOURCE_DIR}/tools/boundarycheck")
file(MAKE_DIRECTORY "${_qrn_bc_dir}")

add_executable(qrn_boundary_record "${_qrn_bc_src}/native_record.cpp" "${QRN_BINDGEN_RECORD_SOURCE}")
target_include_directories(qrn_boundary_record PRIVATE
  "${CMAKE_SOURCE_DIR}/src" "${QRN_BINDGEN_CPP_DIR}" "${_qrn_bc_src}" "${QRN_PY${_qrn_bc_python}_INCLUDE}")
add_dependencies(qrn_boundary_record qrn_bindgen)

set(QRN_BOUNDARY_TOOL "${_qrn_bc_dir}/tool/bin/BoundaryCheck.dll")
add_custom_command(
  OUTPUT "${QRN_BOUNDARY_TOOL}"
  COMMAND "${CMAKE_COMMAND}" -E env ${QRN_DOTNET_ENV}
    "${QRN_DOTNET}" build "${_qrn_bc_src}/BoundaryCheck.csproj" ${QRN_DOTNET_BUILD_FLAGS} -v:quiet
      "-p:BaseIntermediateOutputPath=${_qrn_bc_dir}/tool/obj/" "-p:OutputPath=${_qrn_bc_dir}/tool/bin/"
  DEPENDS "${_qrn_bc_src}/BoundaryCheck.csproj" "${_qrn_bc_src}/Program.cs"
  COMMENT "Building the boundary check's metadata reader"
  VERBATIM)

set(_qrn_assembly "${QRN_MANAGED_ASSEMBLY_DIR}/WrpInterop.Quorin.OrmelPlexo.dll")
add_custom_command(
  OUTPUT "${_qrn_bc_dir}/native.boundary"
  COMMAND qrn_boundary_record "${_qrn_bc_dir}/native.boundary"
  DEPENDS qrn_boundary_record
  COMMENT "Recording the module's side of the boundary"
  VERBATIM)
add_custom_command(
  OUTPUT "${_qrn_bc_dir}/managed.boundary"
  COMMAND "${CMAKE_COMMAND}" -E env ${QRN_DOTNET_ENV}
    "${QRN_DOTNET}" "${QRN_BOUNDARY_TOOL}" "${_qrn_assembly}" "${_qrn_bc_dir}/managed.boundary"
  DEPENDS "${QRN_BOUNDARY_TOOL}" "${_qrn_assembly}"
  COMMENT "Reading the managed side of the boundary"
  VERBATIM)
add_custom_command(
  OUTPUT "${_qrn_bc_dir}/boundary.agree"
  COMMAND "${QRN_BINDGEN_PYTHON}" "${CMAKE_SOURCE_DIR}/tools/bindgen/check_boundary.py"
    --native "${_qrn_bc_dir}/native.boundary" --managed "${_qrn_bc_dir}/managed.boundary"
    --stamp "${_qrn_bc_dir}/boundary.agree"
  DEPENDS "${_qrn_bc_dir}/native.boundary" "${_qrn_bc_dir}/managed.boundary" ${QRN_BINDGEN_INPUTS}
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
  COMMENT "Checking the managed boundary against the catalogue"
  VERBATIM)
add_custom_target(qrn_boundary_check ALL DEPENDS "${_qrn_bc_dir}/boundary.agree")
add_dependencies(qrn_boundary_check qrn_managed_main qrn_boundary_record)
