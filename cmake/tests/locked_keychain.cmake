# The Secret Service test that locks the keyring runs in a private D-Bus session with a keyring of
# its own, so the other tests' shared keyring stays unlocked. Without a display no unlock prompt
# can be shown. In the shared session the same test skips itself.
if(NOT TARGET vesk_platform_tests)
    return()
endif()

add_test(NAME SecretServiceKeychainLocked.InAKeyringOfItsOwn
         COMMAND env -u DISPLAY -u WAYLAND_DISPLAY VESK_PRIVATE_KEYRING=1
                 "${CMAKE_SOURCE_DIR}/scripts/with-test-session.sh" "$<TARGET_FILE:vesk_platform_tests>"
                 "--gtest_filter=SecretServiceKeychainLocked.*")
set_tests_properties(SecretServiceKeychainLocked.InAKeyringOfItsOwn PROPERTIES
                     TIMEOUT 300 LABELS platform
                     PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
                     FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|\\[  SKIPPED \\]")
