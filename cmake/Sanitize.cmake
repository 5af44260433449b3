# Optional sanitizer build: with QRN_SANITIZE=ON every C and C++ target (the
# host, the Python extensions, the native stand-ins and the test programs) is
# built with AddressSanitizer and UndefinedBehaviorSanitizer.
#
# The interpreters and the .NET runtime are not instrumented, so the sanitizer
# runtime has to be loaded before anything else in every process the tests
# start. <build>/sanitize-preload names what LD_PRELOAD must hold, in order:
#   libasan     first, as the ASan runtime insists on;
#   libubsan    loaded from the start, so that the last one finds it;
#   libstdc++   CoreCLR throws C++ exceptions inside itself, and ASan's
#               __cxa_throw interceptor needs the real function to be found in
#               a library loaded at start-up, or the process aborts on the
#               first throw;
#   libqrn_ubsan_report_path.so  (tools/sanitize) sends UBSan's reports to
#               files as well.
# tools/test-sanitize reads that file, checks with qrn_sanitize_probe that
# reports of either kind are collected, and runs ctest with the environment set.
#
# Include before any target is defined: the options are directory-wide.

option(QRN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(NOT QRN_SANITIZE)
  file(REMOVE "${CMAKE_BINARY_DIR}/sanitize-preload")
  return()
endif()
if(NOT CMAKE_C_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "QRN_SANITIZE needs GCC (the preloaded runtime is libasan)")
endif()

add_compile_options(
  -fsanitize=address,undefined,float-cast-overflow,float-divide-by-zero
  -fno-omit-frame-pointer
  -D_GLIBCXX_ASSERTIONS)
# Shared libraries, modules (the Python extensions) and executables alike.
add_link_options(-fsanitize=address,undefined)

set(_qrn_preload "")
foreach(_lib libasan.so libubsan.so libstdc++.so)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${_lib}
    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "QRN_SANITIZE: ${CMAKE_CXX_COMPILER} does not know where ${_lib} is "
      "(on Debian, libasan comes with g++; install g++ again)")
  endif()
  get_filename_component(_path "${_path}" REALPATH)
  list(APPEND _qrn_preload "${_path}")
endforeach()
set(_qrn_tools "${PROJECT_SOURCE_DIR}/tools/sanitize")
add_library(qrn_ubsan_report_path SHARED "${_qrn_tools}/ubsan_report_path.c")
target_link_libraries(qrn_ubsan_report_path PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(qrn_ubsan_report_path PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
add_executable(qrn_sanitize_probe "${_qrn_tools}/probe.c")
set_target_properties(qrn_sanitize_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
list(APPEND _qrn_preload "${CMAKE_BINARY_DIR}/libqrn_ubsan_report_path.so")
string(REPLACE ";" ":" _qrn_preload "${_qrn_preload}")
file(WRITE "${CMAKE_BINARY_DIR}/sanitize-preload" "${_qrn_preload}\n")
message(STATUS "Sanitizers on: address, undefined (preload ${_qrn_preload})")
