# JUCE's modules are interface libraries whose sources compile into every target that links them.
# nurvo_juce compiles them once for every library, tool and test of the project.
add_library(nurvo_juce STATIC)
target_link_libraries(nurvo_juce
  PRIVATE juce::juce_core juce::juce_events juce::juce_data_structures
          juce::juce_audio_basics juce::juce_audio_formats juce::juce_audio_devices
          juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
          juce::juce_audio_processors juce::juce_audio_utils
  PUBLIC  juce::juce_recommended_config_flags
          PkgConfig::JUCE_SYS_CODECS CURL::libcurl Threads::Threads
          juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_definitions(nurvo_juce
  PUBLIC    JUCE_WEB_BROWSER=0 JUCE_USE_CURL=1 JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
            JUCE_USE_MP3AUDIOFORMAT=1 JUCE_MODAL_LOOPS_PERMITTED=1
            JUCE_STANDALONE_APPLICATION=1 JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 JUCE_PLUGINHOST_VST3=1 JUCE_JACK=0
  INTERFACE $<TARGET_PROPERTY:nurvo_juce,COMPILE_DEFINITIONS>)
target_include_directories(nurvo_juce INTERFACE $<TARGET_PROPERTY:nurvo_juce,INCLUDE_DIRECTORIES>)
target_compile_options(nurvo_juce PRIVATE -w)
set_target_properties(nurvo_juce PROPERTIES VISIBILITY_INLINES_HIDDEN TRUE
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
