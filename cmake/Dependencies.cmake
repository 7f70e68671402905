# Third-party libraries. scripts/setup.sh installs all of them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(JUCE 7.0.5 CONFIG REQUIRED)
set(NURVO_FUZZ_DECODERS "" CACHE PATH
  "The fuzz build's decoders: static builds with the sanitizers and coverage (scripts/fuzz.sh makes them)")
if(NURVO_FUZZ AND NURVO_FUZZ_DECODERS)
  # The same versions as the system's, instrumented, so that a fuzz run explores the decoders themselves.
  function(nurvo_fuzz_decoder target)
    set(archives)
    foreach(name IN LISTS ARGN)
      set(archive "${NURVO_FUZZ_DECODERS}/lib/lib${name}.a")
      if(NOT EXISTS "${archive}")
        message(FATAL_ERROR "${archive} is missing: scripts/fuzz.sh decoders builds it")
      endif()
      list(APPEND archives "${archive}")
    endforeach()
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${NURVO_FUZZ_DECODERS}/include"
      INTERFACE_LINK_LIBRARIES "${archives};m")
  endfunction()
  pkg_check_modules(FUZZ_SYSTEM_CODECS REQUIRED IMPORTED_TARGET zlib opus)
  find_library(FUZZ_LAME NAMES libmp3lame.a mp3lame REQUIRED)
  nurvo_fuzz_decoder(PkgConfig::JUCE_SYS_CODECS FLAC vorbisenc vorbisfile vorbis ogg)
  set_property(TARGET PkgConfig::JUCE_SYS_CODECS APPEND PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::FUZZ_SYSTEM_CODECS)
  # libsndfile's own codecs, as Debian builds it.
  nurvo_fuzz_decoder(PkgConfig::SNDFILE sndfile FLAC vorbisenc vorbis ogg mpg123)
  set_property(TARGET PkgConfig::SNDFILE APPEND PROPERTY INTERFACE_LINK_LIBRARIES
    PkgConfig::FUZZ_SYSTEM_CODECS "${FUZZ_LAME}")
  nurvo_fuzz_decoder(PkgConfig::MPG123 mpg123)
else()
  # Debian's JUCE strips its bundled codecs: link the system ones.
  pkg_check_modules(JUCE_SYS_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg zlib)
  # The decoders of the user's audio files (plugin/engine/AudioSources.cpp).
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
endif()
find_package(CURL REQUIRED)
find_package(kissfft CONFIG REQUIRED COMPONENTS SHARED float)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
# The decoder of m4a files, which the fuzz build takes from the system as well.
pkg_check_modules(MP4_AUDIO REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
find_package(GTest REQUIRED)

# ONNX Runtime: headers and library fetched by scripts/setup.sh outside the repository.
if(DEFINED ENV{NURVO_DEPS_DIR})
  set(_nurvo_deps "$ENV{NURVO_DEPS_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_nurvo_deps "$ENV{XDG_CACHE_HOME}/nurvo-deps")
else()
  set(_nurvo_deps "$ENV{HOME}/.cache/nurvo-deps")
endif()
set(ORT_ROOT "${_nurvo_deps}/onnxruntime" CACHE PATH "ONNX Runtime prefix")
find_path(ORT_INCLUDE_DIR onnxruntime_cxx_api.h PATHS "${ORT_ROOT}/include/onnxruntime" NO_DEFAULT_PATH REQUIRED)
find_library(ORT_LIBRARY NAMES onnxruntime libonnxruntime.so.1 PATHS "${ORT_ROOT}/lib" NO_DEFAULT_PATH REQUIRED)
add_library(onnxruntime::onnxruntime SHARED IMPORTED)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
  IMPORTED_LOCATION "${ORT_LIBRARY}"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${ORT_INCLUDE_DIR}")
get_filename_component(ORT_LIB_DIR "${ORT_LIBRARY}" DIRECTORY)
# In the build tree, what links ONNX Runtime finds it through the run path CMake derives from the library's
# folder; nothing else gets a run path. Installed, the worker finds it beside itself (cmake/Install.cmake).

find_program(NURVO_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
