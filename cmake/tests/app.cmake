# The main component's tests: one program over the application library, headless, sharing the view
# tests' global environment (JUCE's GUI state and the theme's look-and-feel).
file(GLOB VESK_APP_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/app/*.cpp")
if(NOT VESK_APP_TEST_SOURCES)
    return()
endif()

add_executable(vesk_app_tests ${VESK_APP_TEST_SOURCES} "${CMAKE_SOURCE_DIR}/tests/ui/VeskUiTestEnvironment.cpp")
target_compile_options(vesk_app_tests PRIVATE ${VESK_WARNING_FLAGS})
target_link_libraries(vesk_app_tests PRIVATE vesk_app vesk_test_support ${VESK_X11_LINK_LIBS})
target_precompile_headers(vesk_app_tests PRIVATE ${VESK_PCH_GUI} ${VESK_PCH_TESTS})
gtest_discover_tests(vesk_app_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS app)
