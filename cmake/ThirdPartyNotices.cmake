# The third-party notices of what an install carries, made at configure time into the build folder:
#   - ONNX Runtime, the library beside nurvo-worker in every engine folder (its copyright file, fetched with
#     its headers by scripts/setup.sh);
#   - the plug-in framework and the VST3 SDK that comes with it, compiled into nurvo-app and the plug-in (the
#     licence terms of the Debian package the build takes them from).
# The system libraries the programs load (listed by ldd) are not carried: they come with the system.
set(NURVO_NOTICES_FILE "${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")

function(nurvo_write_notices)
  set(sources
      "ONNX Runtime|lib/nurvo/engine/libonnxruntime.so.1 and the copy in the plug-in bundle|${ORT_INCLUDE_DIR}/COPYRIGHT.debian"
      "JUCE framework (with the VST3 SDK)|nurvo-app and the plug-in's library, into which it is compiled|/usr/share/doc/juce-modules-source/copyright")
  set(text "Third-party software carried by this installation of Nurvo\n")
  foreach(source IN LISTS sources)
    string(REPLACE "|" ";" fields "${source}")
    list(GET fields 0 name)
    list(GET fields 1 where)
    list(GET fields 2 file)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "Nurvo: the licence terms of ${name} are not at ${file}; run scripts/setup.sh first.")
    endif()
    file(READ "${file}" terms)
    string(APPEND text "\n==============================================================================\n"
                       "${name}\nCarried in: ${where}\n"
                       "==============================================================================\n\n${terms}")
  endforeach()
  # Written only when it changes, so that an install finds its installed copy up to date.
  set(written "")
  if(EXISTS "${NURVO_NOTICES_FILE}")
    file(READ "${NURVO_NOTICES_FILE}" written)
  endif()
  if(NOT written STREQUAL text)
    file(WRITE "${NURVO_NOTICES_FILE}" "${text}")
  endif()
endfunction()

nurvo_write_notices()
