# Benchmarks: one program per source file in bench/, built with the project and run by hand.
option(VESK_BUILD_BENCH "Build the benchmarks" ON)
if(NOT VESK_BUILD_BENCH)
    return()
endif()

file(GLOB VESK_BENCH_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/bench/*.cpp")
foreach(source IN LISTS VESK_BENCH_SOURCES)
    get_filename_component(name "${source}" NAME_WE)
    add_executable(vesk_bench_${name} "${source}")
    target_compile_options(vesk_bench_${name} PRIVATE ${VESK_WARNING_FLAGS})
    target_link_libraries(vesk_bench_${name} PRIVATE vesk_core vesk_release_signing)
endforeach()
