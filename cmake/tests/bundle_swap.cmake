# The bundle swap's crash driver: a process of its own that the swap tests kill at each checkpoint.
# Its source lives in a sub-folder so the updates test glob leaves it out.
if(NOT TARGET vesk_updates_tests)
    return()
endif()

add_executable(vesk_bundle_swap_driver "${CMAKE_SOURCE_DIR}/tests/updates/driver/VeskBundleSwapDriver.cpp")
target_compile_options(vesk_bundle_swap_driver PRIVATE ${VESK_WARNING_FLAGS})
target_link_libraries(vesk_bundle_swap_driver PRIVATE vesk_core)

add_dependencies(vesk_updates_tests vesk_bundle_swap_driver)
target_compile_definitions(vesk_updates_tests
    PRIVATE VESK_BUNDLE_SWAP_DRIVER="$<TARGET_FILE:vesk_bundle_swap_driver>")
