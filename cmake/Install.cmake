# What `cmake --install` (and scripts/install.sh) puts where, under the install prefix P:
#   P/lib/nurvo/nurvo-app           the standalone program; P/bin/nurvo-app links to it
#   P/lib/nurvo/engine/             its engine folder: nurvo-worker, the ONNX Runtime library beside it, and
#                                   the development engine (engine.json, stems.onnx, note/c11.onnx)
#   <VST3 folder>/Nurvo.vst3        the plug-in bundle, with a copy of the engine folder in Contents/Resources
#   <models folder>/<sha256>/<name> the development Engine 1.0 set, in the user's models folder, or for a
#                                   system install in the machine's (cmake/InstallModels.cmake)
# The VST3 folder is P/lib/vst3, or the folder named by NURVO_VST3_DIR in the environment of the install
# (scripts/install.sh passes ~/.vst3 for a per-user install). Every installed program finds what it loads
# through $ORIGIN: no run path points into the build tree or the set-up cache.
if(NOT TARGET nurvo-worker OR NOT TARGET nurvo_plugin_VST3 OR NOT TARGET nurvo_plugin_Standalone)
  return()
endif()

# First the Engine 1.0 set, into the models folder where the product looks for it by digest: when that is
# refused, nothing else has been installed either.
install(CODE "cmake_policy(PUSH)
cmake_policy(VERSION 3.22)
set(NURVO_DEV_ENGINE_DIR \"${NURVO_DEV_ENGINE_DIR}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/InstallModels.cmake\")
cmake_policy(POP)")

set(nurvo_engine_destination "lib/nurvo/engine")
set_target_properties(nurvo-worker PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS nurvo-worker RUNTIME DESTINATION "${nurvo_engine_destination}")
# The library under the name the worker asks for.
file(REAL_PATH "${ORT_LIBRARY}" nurvo_ort_file)
install(FILES "${nurvo_ort_file}" DESTINATION "${nurvo_engine_destination}" RENAME "libonnxruntime.so.1")
install(FILES "${NURVO_DEV_ENGINE_DIR}/engine.json" "${NURVO_DEV_ENGINE_DIR}/stems.onnx"
  DESTINATION "${nurvo_engine_destination}")
install(FILES "${NURVO_DEV_ENGINE_DIR}/note/c11.onnx" DESTINATION "${nurvo_engine_destination}/note")
# An earlier install left a copy of the Engine 1.0 set in the engine folder, where nothing looks for it.
install(CODE [[
  file(REMOVE_RECURSE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/nurvo/engine/engine1")
]])

install(PROGRAMS "$<TARGET_FILE:nurvo_plugin_Standalone>" DESTINATION "lib/nurvo")
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${root}/bin")
  file(CREATE_LINK "../lib/nurvo/nurvo-app" "${root}/bin/nurvo-app" SYMBOLIC)
  message(STATUS "Installing: ${root}/bin/nurvo-app -> ../lib/nurvo/nurvo-app")
]])

# The bundle: the plug-in's library and, inside it, the installed engine folder (a copy, so that a host that
# copies or moves the bundle keeps it whole).
install(CODE "set(nurvo_plugin_module \"$<TARGET_FILE:nurvo_plugin_VST3>\")")
install(CODE [[
  if(DEFINED ENV{NURVO_VST3_DIR} AND NOT "$ENV{NURVO_VST3_DIR}" STREQUAL "")
    set(vst3 "$ENV{DESTDIR}$ENV{NURVO_VST3_DIR}")
  else()
    set(vst3 "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vst3")
  endif()
  set(bundle "${vst3}/Nurvo.vst3")
  file(REMOVE_RECURSE "${bundle}")
  get_filename_component(architecture "${nurvo_plugin_module}" DIRECTORY)
  get_filename_component(architecture "${architecture}" NAME)
  file(INSTALL "${nurvo_plugin_module}" DESTINATION "${bundle}/Contents/${architecture}" USE_SOURCE_PERMISSIONS)
  file(INSTALL "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/nurvo/engine" DESTINATION "${bundle}/Contents/Resources"
       USE_SOURCE_PERMISSIONS)
]])
