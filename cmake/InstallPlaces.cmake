# Where the install writes, shared by its steps (cmake/Install.cmake, cmake/InstallModels.cmake), and the check
# that every one of those places can be written before the first file is.

# The data folder whose "Zorvane Sound/Nurvo/models" receives the Engine 1.0 set:
#   - a staged install (DESTDIR set) or a system one (as root, into any prefix): the prefix's own,
#     [DESTDIR]<prefix>/share, which every user's Nurvo searches: through XDG_DATA_DIRS for /usr and /usr/local,
#     and beside the installed program and bundle for any prefix;
#   - otherwise the user's, $XDG_DATA_HOME (when absolute) or ~/.local/share.
function(nurvo_models_data_folder out)
  cmake_path(SET prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT "$ENV{DESTDIR}" STREQUAL "" OR uid STREQUAL "0")
    set(${out} "$ENV{DESTDIR}${prefix}/share" PARENT_SCOPE)
  elseif("$ENV{XDG_DATA_HOME}" MATCHES "^/")
    set(${out} "$ENV{XDG_DATA_HOME}" PARENT_SCOPE)
  elseif("$ENV{HOME}" MATCHES "^/")
    set(${out} "$ENV{HOME}/.local/share" PARENT_SCOPE)
  else()
    message(FATAL_ERROR "Nurvo models: HOME names no folder, so there is no user models folder to install into.")
  endif()
endfunction()

# The VST3 folder as the install writes it: NURVO_VST3_DIR from the environment, else <prefix>/lib/vst3.
# Without DESTDIR, for the commands that add it themselves (file(INSTALL)).
function(nurvo_vst3_folder out)
  if(DEFINED ENV{NURVO_VST3_DIR} AND NOT "$ENV{NURVO_VST3_DIR}" STREQUAL "")
    set(${out} "$ENV{NURVO_VST3_DIR}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/lib/vst3" PARENT_SCOPE)
  endif()
endfunction()

# Stops the install, before anything is written, when one of the folders cannot be written by this user: a
# folder that exists must be a writable folder, and one that does not must have a writable folder as its
# nearest existing parent.
function(nurvo_refuse_unwritable)
  set(refused "")
  foreach(folder IN LISTS ARGN)
    set(place "${folder}")
    while(NOT EXISTS "${place}" AND NOT IS_SYMLINK "${place}")
      get_filename_component(parent "${place}" DIRECTORY)
      if(parent STREQUAL place)
        break()
      endif()
      set(place "${parent}")
    endwhile()
    execute_process(COMMAND test -d "${place}" -a -w "${place}" RESULT_VARIABLE unwritable)
    if(NOT unwritable EQUAL 0)
      list(APPEND refused "${place}")
    endif()
  endforeach()
  if(refused)
    list(REMOVE_DUPLICATES refused)
    list(JOIN refused ", " listed)
    execute_process(COMMAND id -un OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    message(FATAL_ERROR "Nurvo was not installed, and nothing was written: ${listed} cannot be written by this "
                        "user (${user}). Choose a prefix you can write (scripts/install.sh without a prefix "
                        "installs for this user alone), or install as a user who can write there.")
  endif()
endfunction()

# Every folder the whole install writes into, DESTDIR included.
function(nurvo_install_destinations out)
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  nurvo_vst3_folder(vst3)
  nurvo_models_data_folder(data)
  set(${out} "${root}/bin" "${root}/lib/nurvo" "${root}/lib/nurvo/engine" "${root}/lib/nurvo/engine/note"
      "${root}/share/doc/nurvo"
      "$ENV{DESTDIR}${vst3}" "${data}/Zorvane Sound/Nurvo/models" PARENT_SCOPE)
endfunction()
