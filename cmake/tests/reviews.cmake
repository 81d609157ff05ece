# The application's command-line reviews and its window, each run by a script that checks both the
# exit code and the exact output (PASS_REGULAR_EXPRESSION alone would ignore the exit code). Runs on
# a private X server share one lock: two `xvfb-run -a` started together can pick the same display;
# the application's one-instance lock is machine-wide, so the window runs hold it too.
if(NOT TARGET QuillfenVesk)
    return()
endif()

set(VESK_REVIEW_RUNNER "${CMAKE_SOURCE_DIR}/scripts/run-review.sh")

add_test(NAME review.browser-auth
         COMMAND "${VESK_REVIEW_RUNNER}" --timeout 120 --summary "Vesk browser authorization review: PASS"
                 -- $<TARGET_FILE:QuillfenVesk> --browser-auth-review)
add_test(NAME window.smoke COMMAND "${CMAKE_SOURCE_DIR}/scripts/smoke-window.sh" $<TARGET_FILE:QuillfenVesk>)
# Without an X display the window cannot open: one line on standard error and exit code 1.
add_test(NAME window.no-display
         COMMAND bash -c [[
             home=$(mktemp -d) && trap 'rm -rf "$home"' EXIT
             code=0
             err=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" "$0" 2>&1 > /dev/null) || code=$?
             expected="QuillFen Audio VESK needs an X display to open its window (set DISPLAY)."
             [ "$code" -eq 1 ] && [ "$err" = "$expected" ] || { echo "exit code $code, standard error: $err"; exit 1; }
         ]] $<TARGET_FILE:QuillfenVesk>)
set_tests_properties(review.browser-auth window.smoke window.no-display
                     PROPERTIES RESOURCE_LOCK vesk_x_display TIMEOUT 300 LABELS review)

# The shell review leaves twelve pictures and prints twelve lines; the lifetime review its summary.
add_test(NAME review.shell
         COMMAND "${VESK_REVIEW_RUNNER}" --timeout 300 --shell-review-into shell -- $<TARGET_FILE:QuillfenVesk>)
add_test(NAME review.lifetime
         COMMAND "${VESK_REVIEW_RUNNER}" --timeout 120
                 --summary "Vesk lifetime review: PASS (active/completed/polled shutdown)"
                 -- $<TARGET_FILE:QuillfenVesk> --lifetime-review)
set_tests_properties(review.shell review.lifetime
                     PROPERTIES RESOURCE_LOCK vesk_x_display TIMEOUT 400 LABELS review)

# The runner's own pass rule, against stand-in programs: the same in every build, so run it once.
if(VESK_SANITIZE STREQUAL "")
    add_test(NAME review.runner COMMAND "${CMAKE_SOURCE_DIR}/tests/scripts/run-review-test.sh")
    # Replacing what an earlier run left behaves the same in every build too.
    add_test(NAME review.shell-replaces
             COMMAND "${CMAKE_SOURCE_DIR}/tests/scripts/shell-review-replaces-test.sh" $<TARGET_FILE:QuillfenVesk>)
    set_tests_properties(review.shell-replaces PROPERTIES RESOURCE_LOCK vesk_x_display TIMEOUT 400 LABELS review)
    set_tests_properties(review.runner PROPERTIES RESOURCE_LOCK vesk_x_display TIMEOUT 300 LABELS review)
endif()

# The account and updater reviews. The updater review's fixtures file (a release approval signed by
# the tests' signer, whose key comes from a fixed seed) is written at test time, never stored.
add_executable(vesk_updater_review_fixtures "${CMAKE_SOURCE_DIR}/tests/tools/VeskUpdaterReviewFixtures.cpp")
target_compile_options(vesk_updater_review_fixtures PRIVATE ${VESK_WARNING_FLAGS})
target_link_libraries(vesk_updater_review_fixtures PRIVATE vesk_release_signing)
set(VESK_UPDATER_REVIEW_FIXTURES "${CMAKE_CURRENT_BINARY_DIR}/updater-review-fixtures.json")
add_test(NAME review.updater-fixtures
         COMMAND vesk_updater_review_fixtures --out "${VESK_UPDATER_REVIEW_FIXTURES}")
set_tests_properties(review.updater-fixtures PROPERTIES FIXTURES_SETUP vesk_updater_review_fixtures LABELS review)

add_test(NAME review.account
         COMMAND "${VESK_REVIEW_RUNNER}" --timeout 120 --summary "Vesk account UI review: PASS (0 failures)"
                 -- $<TARGET_FILE:QuillfenVesk> --account-review=account)
add_test(NAME review.updater
         COMMAND "${VESK_REVIEW_RUNNER}" --timeout 120
                 --summary "Vesk updater visual review: PASS (fixtures; no network or product installation)"
                 -- $<TARGET_FILE:QuillfenVesk> --updater-review=updater
                 "--release-fixtures=${VESK_UPDATER_REVIEW_FIXTURES}")
# Bad input of both reviews, and the updater review run twice on one folder.
add_test(NAME review.account-updater-cases
         COMMAND "${CMAKE_SOURCE_DIR}/tests/scripts/account-updater-review-test.sh" $<TARGET_FILE:QuillfenVesk>
                 $<TARGET_FILE:vesk_updater_review_fixtures>)
set_tests_properties(review.updater review.account-updater-cases PROPERTIES FIXTURES_REQUIRED vesk_updater_review_fixtures)
set_tests_properties(review.account review.updater review.account-updater-cases
                     PROPERTIES RESOURCE_LOCK vesk_x_display TIMEOUT 300 LABELS review)
