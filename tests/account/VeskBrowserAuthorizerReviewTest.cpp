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
    bool limited = false;
    bool passed = true;
    {
        const vesk_test::ScopedDescriptorLimit noMoreDescriptors;
        limited = noMoreDescriptors.active();
        if (limited)
            passed = JuceVeskBrowserAuthorizer::runReview();
    }
    const auto output = testing::internal::GetCapturedStdout();

    ASSERT_TRUE (limited);
    EXPECT_FALSE (passed);
    EXPECT_EQ (output, "Vesk browser authorization review: FAIL\n");
}
