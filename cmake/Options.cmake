# Compiler settings shared by every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# VESK_SANITIZE: empty, "address" (ASan with UBSan), "thread" (TSan) or "fuzzer" (libFuzzer with
# ASan and UBSan, clang only).
set(VESK_SANITIZE "" CACHE STRING "Sanitizer build: empty, address, thread or fuzzer")
# Sanitizer builds compile at -O1 with line tables only: about 40% less compile time than -O2 -g
# under ASan+UBSan, and reports still name file and line.
if(VESK_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 -g1)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(VESK_SANITIZE STREQUAL "fuzzer")
    # Coverage-guided fuzzing (clang): everything is instrumented; only the fuzz targets link the
    # libFuzzer runtime (cmake/Fuzz.cmake).
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VESK_SANITIZE=fuzzer needs clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(VESK_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 -g1)
    add_link_options(-fsanitize=thread)
elseif(NOT VESK_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VESK_SANITIZE must be empty, address, thread or fuzzer")
endif()

# Precompiled headers for targets whose sources nearly all include the same heavy library headers:
# parsing JUCE's GUI headers and GoogleTest is most of such a source's compile time.
set(VESK_PCH_GUI "<juce_gui_basics/juce_gui_basics.h>")
set(VESK_PCH_TESTS "<gtest/gtest.h>" "<gmock/gmock.h>")

# Warnings for our own code only; JUCE's sources are compiled without them.
set(VESK_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
