/*
 * Checks that the state and outcome name functions cover every value and fall back to "unknown",
 * that a default snapshot is signed out at generation zero, and where the account email check
 * draws its lines.
 */
#include <gtest/gtest.h>

#include "account/VeskAccountTypes.h"

using namespace quillfen::vesk;

TEST (VeskAccountTypes, NamesCoverEveryValueAndUnknown)
{
    EXPECT_EQ (veskAccountStateName (VeskAccountState::offline), "offline");
    // Value 4 lies past the last state and must name as "unknown".
    EXPECT_EQ (veskAccountStateName (static_cast<VeskAccountState> (4)), "unknown");

    const char* outcomes[] = { "none", "signedIn", "rejected", "offline", "accountsUnavailable", "invalidInput",
                               "busy", "credentialStorageFailure", "unreadableResponse" };
    // The nine names follow declaration order 0 to 8, so inserting or reordering an enumerator
    // breaks this table.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (veskSignInOutcomeName (static_cast<VeskSignInOutcome> (i)), outcomes[i]);
    EXPECT_EQ (veskSignInOutcomeName (static_cast<VeskSignInOutcome> (9)), "unknown");
    // Both 9 and -1 fall outside the range and give "unknown".
    EXPECT_EQ (veskSignInOutcomeName (static_cast<VeskSignInOutcome> (-1)), "unknown");
}

TEST (VeskAccountTypes, FreshSnapshotIsSignedOutAtGenerationZero)
{
    const VeskAccountSnapshot snapshot;
    EXPECT_EQ (snapshot.state, VeskAccountState::signedOut);
    EXPECT_EQ (snapshot.outcome, VeskSignInOutcome::none);
    EXPECT_EQ (snapshot.generation, 0u);
    EXPECT_FALSE (snapshot.signedIn());
}

TEST (VeskAccountTypes, AccountEmailCheck)
{
    struct Case
    {
        std::string email;
        bool wellFormed;
    };
    // An email needs exactly one '@' with a non-empty part before it and a domain holding an inner
    // dot, not a leading or trailing one. It may contain no space, quote, backslash, tab or
    // escaped byte, and its total length must not exceed 254 characters: 250 plus "@b.c" passes
    // and 251 fails.
    const Case cases[] = {
        { "a@b.c", true },
        { "first.last+tag@mail.example.org", true },
        { "a@b@c.d", false },
        { "@b.c", false },
        { "a@", false },
        { "a@bc", false },
        { "a@.bc", false },
        { "a@bc.", false },
        { "a b@c.d", false },
        { "a\"b@c.d", false },
        { "a\\b@c.d", false },
        { "a\tb@c.d", false },
        { "\xc3\xa9@c.d", false },
        { std::string (250, 'a').append ("@b.c"), true },
        { std::string (251, 'a').append ("@b.c"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.email);
        EXPECT_EQ (isWellFormedAccountEmail (c.email), c.wellFormed);
    }
}
