/*
 * Draws two 4096-byte buffers from the secure source and checks that they differ and that zero
 * bytes stay rare, 4096 / 256 giving the expected count.
 */
#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/SecureRandom.h"

TEST (SecureRandom, FillsLargeBuffersWithDistinctDraws)
{
    std::array<std::uint8_t, 4096> first {}, second {};
    ASSERT_TRUE (quillfen::platform::fillSecureRandom (first.data(), first.size()));
    ASSERT_TRUE (quillfen::platform::fillSecureRandom (second.data(), second.size()));
    EXPECT_NE (first, second);

    int zeros = 0;
    for (auto byte : first)
        zeros += byte == 0 ? 1 : 0;
    EXPECT_LT (zeros, 64); // about 16 expected from a uniform source
}
