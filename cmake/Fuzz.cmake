# Fuzz targets: one program per tests/fuzz/*.cpp, each defining LLVMFuzzerTestOneInput. With
# VESK_SANITIZE=fuzzer (clang, scripts/fuzz.sh) they link libFuzzer; in every other build they link
# a small replay driver, and CTest replays each target's committed corpus
# (tests/fuzz/corpus/<target>/) so that every minimised finding stays fixed.
set(VESK_FUZZ_DIR "${CMAKE_SOURCE_DIR}/tests/fuzz")
set(VESK_FUZZING OFF)
if(VESK_SANITIZE STREQUAL "fuzzer")
    set(VESK_FUZZING ON)
elseif(NOT VESK_BUILD_TESTS)
    return()
endif()

file(GLOB VESK_FUZZ_SOURCES CONFIGURE_DEPENDS "${VESK_FUZZ_DIR}/*.cpp")
foreach(source IN LISTS VESK_FUZZ_SOURCES)
    get_filename_component(name "${source}" NAME_WE)
    set(target vesk_fuzz_${name})
    add_executable(${target} "${source}")
    target_include_directories(${target} PRIVATE "${VESK_FUZZ_DIR}")
    target_compile_options(${target} PRIVATE ${VESK_WARNING_FLAGS})
    target_link_libraries(${target} PRIVATE vesk_core vesk_release_signing)
    if(VESK_FUZZING)
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    else()
        target_sources(${target} PRIVATE "${VESK_FUZZ_DIR}/replay/ReplayMain.cpp")
        # Globbed so that a corpus added later is picked up by the next build.
        file(GLOB corpus CONFIGURE_DEPENDS "${VESK_FUZZ_DIR}/corpus/${name}/*")
        if(corpus)
            add_test(NAME FuzzReplay.${name} COMMAND ${target} "${VESK_FUZZ_DIR}/corpus/${name}")
            set_tests_properties(FuzzReplay.${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
        else()
            message(STATUS "Fuzz target ${name} has no committed corpus yet: nothing to replay")
        endif()
    endif()
endforeach()
