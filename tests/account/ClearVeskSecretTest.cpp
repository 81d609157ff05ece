#include <gtest/gtest.h>

#include "account/VeskCredentialStore.h"

TEST (ClearVeskSecret, ZeroesTheBytesInPlaceAndEmptiesTheString)
{
    std::string secret (64, 'k');
    const char* storage = secret.data();
    quillfen::vesk::clearVeskSecret (secret);
    EXPECT_TRUE (secret.empty());
    // The buffer is still owned by the string (clear keeps capacity), so its old bytes can be read.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (storage[i], '\0');

    std::string empty;
    quillfen::vesk::clearVeskSecret (empty);
    EXPECT_TRUE (empty.empty());
}
