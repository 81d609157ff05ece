# The views: the theme, the embedded pictures and every view component, in one static library that
# the application and the view tests link. Only this library (and what links it) uses the GUI
# modules; vesk_core stays free of them.
pkg_check_modules(VESK_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)

# The pictures, committed as files and compiled into the program, one resource set per use.
set(VESK_UI_RESOURCES "${CMAKE_SOURCE_DIR}/src/ui/resources")
juce_add_binary_data(VeskBrandData HEADER_NAME VeskBrandData.h NAMESPACE VeskBrandData
    SOURCES
        "${VESK_UI_RESOURCES}/official-master.png"
        "${VESK_UI_RESOURCES}/official-icon.png")

juce_add_binary_data(VeskCatalogMedia HEADER_NAME VeskCatalogMedia.h NAMESPACE VeskCatalogMedia
    SOURCES
        "${VESK_UI_RESOURCES}/logo-gold.png"
        "${VESK_UI_RESOURCES}/plate-marrow-comp.jpg"
        "${VESK_UI_RESOURCES}/plate-lumen-eq.jpg"
        "${VESK_UI_RESOURCES}/plate-cinder-drive.jpg"
        "${VESK_UI_RESOURCES}/plate-halden-verb.jpg"
        "${VESK_UI_RESOURCES}/plate-ferrule-delay.jpg"
        "${VESK_UI_RESOURCES}/plate-sorrel-synth.jpg"
        "${VESK_UI_RESOURCES}/plate-tallow-tape.jpg"
        "${VESK_UI_RESOURCES}/plate-bracken-gate.jpg"
        "${VESK_UI_RESOURCES}/plate-wicket-meter.jpg"
        "${VESK_UI_RESOURCES}/plate-osier-tuner.jpg"
        "${VESK_UI_RESOURCES}/quillfen-marrow-portrait.jpg"
        "${VESK_UI_RESOURCES}/quillfen-halden-poster.jpg"
        "${VESK_UI_RESOURCES}/quillfen-sorrel-studio.jpg"
        "${VESK_UI_RESOURCES}/quillfen-lumen-banner.jpg"
        "${VESK_UI_RESOURCES}/quillfen-cinder-banner.jpg")

# Sources are globbed so that each view can add its own files.
file(GLOB VESK_UI_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/ui/*.cpp")
add_library(vesk_ui STATIC ${VESK_UI_SOURCES})
target_include_directories(vesk_ui PUBLIC "${CMAKE_SOURCE_DIR}/src")
target_compile_options(vesk_ui PRIVATE ${VESK_WARNING_FLAGS})
# Debian's JUCE decodes pictures with the system libpng and libjpeg.
target_link_libraries(vesk_ui PUBLIC vesk_core vesk_juce_gui VeskBrandData VeskCatalogMedia PkgConfig::VESK_IMAGE_LIBS)
target_precompile_headers(vesk_ui PRIVATE ${VESK_PCH_GUI})

# The X libraries JUCE opens at run time, linked in so that a sanitizer build of a program that
# opens a display sees them loaded for the whole run (otherwise their unloading reads as a leak).
set(VESK_X11_LINK_LIBS -Wl,--no-as-needed X11 Xext Xcursor Xinerama Xrender Xrandr -Wl,--as-needed)

# The picture generator: run by hand after changing the artwork; its output is committed.
add_executable(vesk_picture_generator EXCLUDE_FROM_ALL "${VESK_UI_RESOURCES}/generator/VeskPictureGenerator.cpp")
target_compile_options(vesk_picture_generator PRIVATE ${VESK_WARNING_FLAGS})
target_link_libraries(vesk_picture_generator PRIVATE vesk_juce_gui PkgConfig::VESK_IMAGE_LIBS)
