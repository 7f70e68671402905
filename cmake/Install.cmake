# What `cmake --install` (and scripts/install.sh) puts where, under the install prefix P:
#   P/lib/nurvo/nurvo-app           the standalone program; P/bin/nurvo-app links to it
#   P/lib/nurvo/engine/             its engine folder: nurvo-worker, the ONNX Runtime library beside it, and
#                                   the development engine (engine.json, stems.onnx, note/c11.onnx)
#   <VST3 folder>/Nurvo.vst3        the plug-in bundle, with a copy of the engine folder in Contents/Resources
#   P/share/doc/nurvo/THIRD-PARTY-NOTICES.txt  the notices of what the install carries (also in the bundle's
#                                   Contents/Resources), made by cmake/ThirdPartyNotices.cmake
#   <models folder>/<sha256>/<name> the development Engine 1.0 set, in the user's models folder, or for a
#                                   system or staged install in P/share's (cmake/InstallModels.cmake)
# The VST3 folder is P/lib/vst3, or the folder named by NURVO_VST3_DIR in the environment of the install
# (scripts/install.sh passes ~/.vst3 for a per-user install). DESTDIR, when set, goes before every one of
# these. Every installed program finds what it loads through $ORIGIN: no run path points into the build tree
# or the set-up cache.
if(NOT TARGET nurvo-worker OR NOT TARGET nurvo_plugin_VST3 OR NOT TARGET nurvo_plugin_Standalone)
  return()
endif()

include(ThirdPartyNotices)

# First every destination is checked, then the Engine 1.0 set goes into the models folder where the product
# looks for it by digest: when either is refused, nothing else has been installed either.
install(CODE "cmake_policy(PUSH)
cmake_policy(VERSION 3.22)
include(\"${CMAKE_CURRENT_LIST_DIR}/InstallPlaces.cmake\")
nurvo_install_destinations(destinations)
nurvo_refuse_unwritable(\${destinations})
set(NURVO_DEV_ENGINE_DIR \"${NURVO_DEV_ENGINE_DIR}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/InstallModels.cmake\")
cmake_policy(POP)")

# The programs and the engine folder are compared with what is installed by content, not by time: a damaged
# copy whose time was kept is replaced (cmake/InstallFiles.cmake).
set_target_properties(nurvo-worker PROPERTIES INSTALL_RPATH "$ORIGIN") # room in its run path for "$ORIGIN"
file(REAL_PATH "${ORT_LIBRARY}" nurvo_ort_file)
install(CODE "cmake_policy(PUSH)
cmake_policy(VERSION 3.22)
include(\"${CMAKE_CURRENT_LIST_DIR}/InstallFiles.cmake\")
set(nurvo \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/nurvo\")
set(engine \"\${nurvo}/engine\")
nurvo_install_file(\"$<TARGET_FILE:nurvo-worker>\" \"\${engine}/nurvo-worker\" PROGRAM RPATH \"\$ORIGIN\")
nurvo_install_file(\"${nurvo_ort_file}\" \"\${engine}/libonnxruntime.so.1\")
nurvo_install_file(\"${NURVO_DEV_ENGINE_DIR}/engine.json\" \"\${engine}/engine.json\")
nurvo_install_file(\"${NURVO_DEV_ENGINE_DIR}/stems.onnx\" \"\${engine}/stems.onnx\")
nurvo_install_file(\"${NURVO_DEV_ENGINE_DIR}/note/c11.onnx\" \"\${engine}/note/c11.onnx\")
nurvo_install_file(\"$<TARGET_FILE:nurvo_plugin_Standalone>\" \"\${nurvo}/nurvo-app\" PROGRAM)
nurvo_install_file(\"${NURVO_NOTICES_FILE}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/doc/nurvo/THIRD-PARTY-NOTICES.txt\")
cmake_policy(POP)")
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  # An earlier install left a copy of the Engine 1.0 set in the engine folder, where nothing looks for it.
  file(REMOVE_RECURSE "${root}/lib/nurvo/engine/engine1")
  file(MAKE_DIRECTORY "${root}/bin")
  file(CREATE_LINK "../lib/nurvo/nurvo-app" "${root}/bin/nurvo-app" SYMBOLIC)
  message(STATUS "Installing: ${root}/bin/nurvo-app -> ../lib/nurvo/nurvo-app")
]])

# The bundle: the plug-in's library and, inside it, the installed engine folder (a copy, so that a host that
# copies or moves the bundle keeps it whole). It is made afresh every time. file(INSTALL) puts DESTDIR before
# its destination itself.
install(CODE "set(nurvo_plugin_module \"$<TARGET_FILE:nurvo_plugin_VST3>\")")
install(CODE "include(\"${CMAKE_CURRENT_LIST_DIR}/InstallPlaces.cmake\")")
install(CODE [[
  nurvo_vst3_folder(vst3)
  set(bundle "${vst3}/Nurvo.vst3")
  file(REMOVE_RECURSE "$ENV{DESTDIR}${bundle}")
  get_filename_component(architecture "${nurvo_plugin_module}" DIRECTORY)
  get_filename_component(architecture "${architecture}" NAME)
  file(INSTALL "${nurvo_plugin_module}" DESTINATION "${bundle}/Contents/${architecture}" USE_SOURCE_PERMISSIONS)
  file(INSTALL "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/nurvo/engine" DESTINATION "${bundle}/Contents/Resources"
       USE_SOURCE_PERMISSIONS)
  file(INSTALL "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/doc/nurvo/THIRD-PARTY-NOTICES.txt"
       DESTINATION "${bundle}/Contents/Resources")
]])
