# The GUI-free code (model, account, updates, platform): one library that the tests, the benchmarks
# and the application link. It must never link the GUI modules.
file(GLOB VESK_CORE_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/src/model/*.cpp"
    "${CMAKE_SOURCE_DIR}/src/account/*.cpp"
    "${CMAKE_SOURCE_DIR}/src/updates/*.cpp"
    "${CMAKE_SOURCE_DIR}/src/platform/*.cpp")

add_library(vesk_core STATIC ${VESK_CORE_SOURCES})
target_include_directories(vesk_core PUBLIC "${CMAKE_SOURCE_DIR}/src" "${VESK_GENERATED_DIR}")
target_compile_options(vesk_core PRIVATE ${VESK_WARNING_FLAGS})
target_link_libraries(vesk_core PUBLIC vesk_juce_core OpenSSL::Crypto CURL::libcurl PkgConfig::LIBSECRET
                                       PkgConfig::LIBPLIST Threads::Threads)

# Signs release approvals with a key derived at run time from a fixed seed: shared by the tests and
# the benchmarks, never by the application.
add_library(vesk_release_signing STATIC "${CMAKE_SOURCE_DIR}/tests/support/ReleaseSigning.cpp")
target_include_directories(vesk_release_signing PUBLIC "${CMAKE_SOURCE_DIR}/tests")
target_compile_options(vesk_release_signing PRIVATE ${VESK_WARNING_FLAGS})
target_link_libraries(vesk_release_signing PUBLIC vesk_core)
