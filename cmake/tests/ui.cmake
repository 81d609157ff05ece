# The view tests: one program over the views library, with its own global environment (JUCE's GUI
# state and the theme's look-and-feel), run headless.
file(GLOB VESK_UI_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/ui/*.cpp")
if(NOT VESK_UI_TEST_SOURCES)
    return()
endif()

add_executable(vesk_ui_tests ${VESK_UI_TEST_SOURCES})
target_compile_options(vesk_ui_tests PRIVATE ${VESK_WARNING_FLAGS})
# The gallery test paints every view into this folder, replacing the last run's pictures.
target_compile_definitions(vesk_ui_tests PRIVATE VESK_UI_GALLERY_DIR="${CMAKE_BINARY_DIR}/gallery")
target_link_libraries(vesk_ui_tests PRIVATE vesk_ui vesk_test_support ${VESK_X11_LINK_LIBS})
target_precompile_headers(vesk_ui_tests PRIVATE ${VESK_PCH_GUI} ${VESK_PCH_TESTS})
gtest_discover_tests(vesk_ui_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ui)
