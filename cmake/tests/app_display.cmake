# The main component's tests that open the format chooser or a menu: real windows, so they form one
# program, run as one test under a virtual display (24-bit: JUCE refuses xvfb-run's default). The
# lock, shared with the reviews and the window runs, keeps two xvfb-run from picking the same display.
file(GLOB VESK_APP_DISPLAY_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/app/display/*.cpp")
if(NOT VESK_APP_DISPLAY_TEST_SOURCES)
    return()
endif()

add_executable(vesk_app_display_tests ${VESK_APP_DISPLAY_TEST_SOURCES}
               "${CMAKE_SOURCE_DIR}/tests/app/QuillfenVeskComponentTestKit.cpp"
               "${CMAKE_SOURCE_DIR}/tests/ui/VeskUiTestEnvironment.cpp")
target_include_directories(vesk_app_display_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/app")
target_compile_options(vesk_app_display_tests PRIVATE ${VESK_WARNING_FLAGS})
target_link_libraries(vesk_app_display_tests PRIVATE vesk_app vesk_test_support ${VESK_X11_LINK_LIBS})
target_precompile_headers(vesk_app_display_tests PRIVATE ${VESK_PCH_GUI} ${VESK_PCH_TESTS})

add_test(NAME QuillfenVeskComponentDisplay
         COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" "$<TARGET_FILE:vesk_app_display_tests>")
set_tests_properties(QuillfenVeskComponentDisplay PROPERTIES TIMEOUT 300 LABELS app RESOURCE_LOCK vesk_x_display)
