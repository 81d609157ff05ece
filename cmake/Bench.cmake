# Benchmarks: one program per source file in bench/, built with the project and run by hand.
option(VESK_BUILD_BENCH "Build the benchmarks" ON)
if(NOT VESK_BUILD_BENCH)
    return()
endif()

file(GLOB VESK_BENCH_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/bench/*.cpp")
set(VESK_BENCH_PROGRAMS)
foreach(source IN LISTS VESK_BENCH_SOURCES)
    get_filename_component(name "${source}" NAME_WE)
    add_executable(vesk_bench_${name} "${source}")
    target_compile_options(vesk_bench_${name} PRIVATE ${VESK_WARNING_FLAGS})
    target_link_libraries(vesk_bench_${name} PRIVATE vesk_core vesk_release_signing)
    list(APPEND VESK_BENCH_PROGRAMS $<TARGET_FILE:vesk_bench_${name}>)
endforeach()

# Each of them refuses an argument it does not take with its usage line and exit code 2.
if(VESK_BUILD_TESTS)
    add_test(NAME bench.arguments
             COMMAND "${CMAKE_SOURCE_DIR}/tests/scripts/bench-arguments-test.sh" ${VESK_BENCH_PROGRAMS})
    set_tests_properties(bench.arguments PROPERTIES TIMEOUT 300 LABELS bench)
endif()

# The first-frame benchmark: a probe that times a window's first painted frame and a bare window
# from the same GUI library to compare the application with (bench/first-frame.sh runs both).
if(TARGET vesk_ui)
    add_executable(vesk_bench_bare_window "${CMAKE_SOURCE_DIR}/bench/window/BareWindow.cpp")
    target_compile_options(vesk_bench_bare_window PRIVATE ${VESK_WARNING_FLAGS})
    target_link_libraries(vesk_bench_bare_window PRIVATE vesk_ui ${VESK_X11_LINK_LIBS})
    add_executable(vesk_bench_first_frame "${CMAKE_SOURCE_DIR}/bench/window/FirstFrameProbe.cpp")
    target_compile_options(vesk_bench_first_frame PRIVATE ${VESK_WARNING_FLAGS})
    target_link_libraries(vesk_bench_first_frame PRIVATE X11 Xext)
endif()
