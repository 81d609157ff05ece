# The JUCE modules are compiled once, into two static libraries: one without any GUI module,
# which the GUI-free code links, and one with the GUI modules, which only the application links.
set(VESK_JUCE_CONFIG
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=0
    LINUX=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

function(vesk_add_juce_library target)
    add_library(${target} STATIC)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden)
    target_compile_options(${target} PRIVATE -w)
    # The fuzzing build compiles JUCE itself at -O1 with line tables only, as the sanitizer builds
    # compile everything (cmake/Options.cmake): much less compile time, reports still name file and line.
    if(VESK_SANITIZE STREQUAL "fuzzer")
        target_compile_options(${target} PRIVATE -O1 -g1)
    endif()
    target_compile_definitions(${target} PUBLIC ${VESK_JUCE_CONFIG})
    # Each module's own source only: JUCE's module targets would bring their dependencies' sources
    # too, and the GUI library would compile juce_core and juce_events a second time.
    foreach(module IN LISTS ARGN)
        target_sources(${target} PRIVATE "${JUCE_MODULES_DIR}/${module}/${module}.cpp")
        target_compile_definitions(${target} PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()
    target_include_directories(${target} SYSTEM PUBLIC "${JUCE_MODULES_DIR}")
endfunction()

vesk_add_juce_library(vesk_juce_core juce_core juce_events)
# Debian builds JUCE against the system zlib.
target_link_libraries(vesk_juce_core PUBLIC CURL::libcurl Threads::Threads ${CMAKE_DL_LIBS} rt z)

# The GUI modules over the core library. X11 and its companions are opened at run time by JUCE;
# fonts come through FreeType.
pkg_check_modules(VESK_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
vesk_add_juce_library(vesk_juce_gui juce_data_structures juce_graphics juce_gui_basics)
target_link_libraries(vesk_juce_gui PUBLIC vesk_juce_core PkgConfig::VESK_FREETYPE)
