/*
 * Runs the authorizer's built-in review and checks that it prints exactly one line on standard
 * output: PASS normally, and FAIL when no listening socket can be opened.
 */
#include <gtest/gtest.h>

#include "account/VeskBrowserAuthorizer.h"
#include "account/VeskBrowserAuthorizerTestSupport.h"

using quillfen::vesk::JuceVeskBrowserAuthorizer;

TEST (VeskBrowserAuthorizerReview, PassesAndPrintsExactlyOneSummaryLine)
{
    testing::internal::CaptureStdout();
    const auto passed = JuceVeskBrowserAuthorizer::runReview();
    const auto output = testing::internal::GetCapturedStdout();

    EXPECT_TRUE (passed);
    EXPECT_EQ (output, "Vesk browser authorization review: PASS\n");
}

TEST (VeskBrowserAuthorizerReview, FailsWithOneLineWhenNoListenerCanBeOpened)
{
    testing::internal::CaptureStdout();
    bool passed = true;
    // The returned flag must be true, or the FAIL line would not show that the missing sockets
    // caused it.
    const auto filtered = vesk_test::runWithoutSockets ([&passed] { passed = JuceVeskBrowserAuthorizer::runReview(); });
    const auto output = testing::internal::GetCapturedStdout();

    ASSERT_TRUE (filtered);
    EXPECT_FALSE (passed);
    EXPECT_EQ (output, "Vesk browser authorization review: FAIL\n");
}
