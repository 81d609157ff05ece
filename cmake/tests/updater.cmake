# The updater's crash driver: a process of its own that installs on the updater test world and is
# killed mid-way. Its source lives in a sub-folder so the updates test glob leaves it out; it links
# the test support library for that world (its own main is used, not the tests' one).
if(NOT TARGET vesk_updates_tests)
    return()
endif()

add_executable(vesk_updater_driver "${CMAKE_SOURCE_DIR}/tests/updates/updater_driver/VeskUpdaterDriver.cpp")
target_compile_options(vesk_updater_driver PRIVATE ${VESK_WARNING_FLAGS})
target_link_libraries(vesk_updater_driver PRIVATE vesk_test_support)

add_dependencies(vesk_updates_tests vesk_updater_driver)
target_compile_definitions(vesk_updates_tests PRIVATE VESK_UPDATER_DRIVER="$<TARGET_FILE:vesk_updater_driver>")
