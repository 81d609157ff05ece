#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/BrokenPipe.h"

TEST (BrokenPipe, WritingToAClosedPipeFailsWithEpipeInsteadOfEndingTheProcess)
{
    // Start from the default disposition (the test program's main ignores the signal already).
    std::signal (SIGPIPE, SIG_DFL);
    quillfen::platform::ignoreBrokenPipeSignals();

    struct sigaction current
    {
    };
    ASSERT_EQ (::sigaction (SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ (current.sa_handler, SIG_IGN);

    int ends[2];
    ASSERT_EQ (::pipe (ends), 0);
    ::close (ends[0]);
    const char byte = 'x';
    EXPECT_EQ (::write (ends[1], &byte, 1), -1); // with the default disposition the process would end here
    EXPECT_EQ (errno, EPIPE);
    ::close (ends[1]);
}
