# GoogleTest through CTest: one test program per source folder, so each can be run on its own.
option(VESK_BUILD_TESTS "Build the tests" ON)
if(NOT VESK_BUILD_TESTS)
    return()
endif()

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB VESK_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/support/*.cpp")
list(REMOVE_ITEM VESK_TEST_SUPPORT_SOURCES "${CMAKE_SOURCE_DIR}/tests/support/ReleaseSigning.cpp")
add_library(vesk_test_support STATIC ${VESK_TEST_SUPPORT_SOURCES} "${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp")
target_include_directories(vesk_test_support PUBLIC "${CMAKE_SOURCE_DIR}/tests")
target_compile_options(vesk_test_support PRIVATE ${VESK_WARNING_FLAGS})
target_link_libraries(vesk_test_support PUBLIC vesk_core vesk_release_signing GTest::gtest GTest::gmock)

function(vesk_add_test_folder folder)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp")
    if(NOT sources)
        return()
    endif()
    set(target vesk_${folder}_tests)
    add_executable(${target} ${sources})
    target_compile_options(${target} PRIVATE ${VESK_WARNING_FLAGS})
    target_link_libraries(${target} PRIVATE vesk_test_support)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${folder})
endfunction()

foreach(folder model account updates platform)
    vesk_add_test_folder(${folder})
endforeach()

# Extra test registrations of one concern each live in cmake/tests/*.cmake.
file(GLOB VESK_EXTRA_TEST_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/tests/*.cmake")
foreach(extra IN LISTS VESK_EXTRA_TEST_FILES)
    include("${extra}")
endforeach()
