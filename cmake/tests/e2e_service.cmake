# The end-to-end account service and stand-in tools checked on their own, the client side by the
# real account session and updater, inside a private namespace. Normal builds only: the check
# proves the test service, not the program, and the sanitizer builds gain nothing from it.
if(VESK_SANITIZE)
    return()
endif()
add_executable(vesk_e2e_service_check "${CMAKE_SOURCE_DIR}/tests/e2e/service/VeskServiceClientCheck.cpp")
target_compile_options(vesk_e2e_service_check PRIVATE ${VESK_WARNING_FLAGS})
target_link_libraries(vesk_e2e_service_check PRIVATE vesk_test_support)
add_test(NAME e2e.service-self-check
         COMMAND "${CMAKE_SOURCE_DIR}/tests/e2e/service/self_check.sh" $<TARGET_FILE:vesk_e2e_service_check>)
set_tests_properties(e2e.service-self-check PROPERTIES LABELS e2e TIMEOUT 300)
