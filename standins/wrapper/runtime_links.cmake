# cmake -DFRAMEWORK_DIR=<shared framework folder> -DFOLDERS=<dir>|<dir>... -P runtime_links.cmake
#
# Gives every folder a symbolic link to each file of the framework folder, so the
# folder looks like a runtime folder (libcoreclr.so and the framework assemblies)
# next to the wrapper library built into it. Links already right are left alone;
# links to files the framework no longer has are removed; other files (the
# wrapper itself) are never touched.
cmake_minimum_required(VERSION 3.20)
if(NOT IS_DIRECTORY "${FRAMEWORK_DIR}")
  message(FATAL_ERROR "runtime_links: no framework folder ${FRAMEWORK_DIR}")
endif()
file(GLOB _files LIST_DIRECTORIES false RELATIVE "${FRAMEWORK_DIR}" "${FRAMEWORK_DIR}/*")
string(REPLACE "|" ";" _folders "${FOLDERS}")

foreach(_folder IN LISTS _folders)
  file(MAKE_DIRECTORY "${_folder}")
  file(GLOB _present LIST_DIRECTORIES true RELATIVE "${_folder}" "${_folder}/*")
  foreach(_name IN LISTS _present)
    if(IS_SYMLINK "${_folder}/${_name}" AND NOT _name IN_LIST _files)
      file(REMOVE "${_folder}/${_name}")
    endif()
  endforeach()
  foreach(_name IN LISTS _files)
    set(_link "${_folder}/${_name}")
    set(_target "${FRAMEWORK_DIR}/${_name}")
    if(IS_SYMLINK "${_link}")
      file(READ_SYMLINK "${_link}" _current)
      if(_current STREQUAL _target)
        continue()
      endif()
      file(REMOVE "${_link}")
    elseif(EXISTS "${_link}")
      message(FATAL_ERROR "runtime_links: ${_link} exists and is not a link")
    endif()
    file(CREATE_LINK "${_target}" "${_link}" SYMBOLIC)
  endforeach()
endforeach()
