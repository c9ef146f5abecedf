# Framework settings shared by every target that compiles JUCE modules.

# Codecs and web features the plug-in does not use; Debian's JUCE ships none of
# the bundled codec sources anyway.
set(ORVANE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# Debian's JUCE leaves out its bundled zlib, libpng and libjpeg: link the system
# libraries (the Windows build supplies its own, built from Debian's sources).
function(orvane_link_image_libraries target)
    if(WIN32)
        if(ORVANE_WINDOWS_DEPS_PREFIX)
            target_include_directories(${target} PRIVATE "${ORVANE_WINDOWS_DEPS_PREFIX}/include")
            # Debian's juce_core asks for zlib by name (-lz), so the folder goes on the search path too.
            target_link_directories(${target} PUBLIC "${ORVANE_WINDOWS_DEPS_PREFIX}/lib")
            target_link_libraries(${target} PRIVATE
                "${ORVANE_WINDOWS_DEPS_PREFIX}/lib/libpng16.a"
                "${ORVANE_WINDOWS_DEPS_PREFIX}/lib/libjpeg.a"
                "${ORVANE_WINDOWS_DEPS_PREFIX}/lib/libz.a")
        endif()
    else()
        find_package(PNG REQUIRED)
        find_package(JPEG REQUIRED)
        find_package(ZLIB REQUIRED)
        target_link_libraries(${target} PRIVATE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
    endif()
endfunction()

# A static library that compiles a set of JUCE modules once; consumers get the
# headers and the definitions through it, never the module sources again.
function(orvane_add_juce_library target)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${target} STATIC)
    target_link_libraries(${target}
        PRIVATE ${ARG_MODULES}
        PUBLIC juce::juce_recommended_config_flags)
    target_compile_definitions(${target} PUBLIC ${ORVANE_JUCE_DEFINITIONS} ${ARG_DEFINITIONS})
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    orvane_link_image_libraries(${target})
endfunction()
