# The application's own code (main component, window, review modes): one static library of every
# source in src/app except the entry point, linked by the application, the tests and the reviews.
# The GUI modules come with vesk_ui, compiled once per build type.
set(VESK_APP_ENTRY_POINT "${CMAKE_SOURCE_DIR}/src/app/Main.cpp")
file(GLOB VESK_APP_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/app/*.cpp" "${CMAKE_SOURCE_DIR}/src/app/review/*.cpp")
list(REMOVE_ITEM VESK_APP_SOURCES "${VESK_APP_ENTRY_POINT}")

add_library(vesk_app STATIC ${VESK_APP_SOURCES})
target_compile_options(vesk_app PRIVATE ${VESK_WARNING_FLAGS})
target_link_libraries(vesk_app PUBLIC vesk_ui)
target_precompile_headers(vesk_app PRIVATE ${VESK_PCH_GUI})
