// The remembered sign-in over a keychain held in memory whose statuses a test can set: what load
// reports and deletes for every combination of stored and failing items, and how store writes.
#include <optional>

#include <gtest/gtest.h>

#include "account/MacVeskCredentialStore.h"
#include "support/InMemoryKeychain.h"

namespace
{

using namespace quillfen::vesk;
using quillfen::test::InMemoryKeychain;
using Call = InMemoryKeychain::Call;
namespace status = quillfen::platform::keychainStatus;

const std::string kService = "com.quillfenaudio.vesk.test";
// Load accepts this 43-character length. The 42- and 44-character rows below are derived from it
// by dropping or adding one character, and both are rejected.
const std::string kToken = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde"; // 43 URL-safe characters
const std::string kEmail = "ada@example.com";

// Each test gets a fresh in-memory keychain and a store holding a shared_ptr to it. The test can
// seed items, force statuses and read the call log the store produced.
class MacVeskCredentialStoreTest : public ::testing::Test
{
protected:
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    // Declared after keychain, so member initialisation order hands the store a keychain that
    // already exists.
    MacVeskCredentialStore store{ keychain, kService };
};

// One stored state for load. token and email are the items to seed, with nullopt meaning the item
// is absent. The read statuses force the result of copy for that item. expected is load's verdict,
// and itemsDeleted says whether load must remove both items.
struct LoadCase
{
    const char* name;
    std::optional<std::string> token;
    std::optional<std::string> email;
    std::optional<std::int32_t> tokenReadStatus; // forced status of the token's copy
    std::optional<std::int32_t> emailReadStatus;
    VeskCredentialLoad expected;
    bool itemsDeleted;
};

// The table separates three outcomes. Absent with nothing deleted means no item is stored. Absent
// with both items deleted means the pair is incomplete or malformed. Failed with nothing deleted
// means a read reported an error, or the token item is empty.
const LoadCase kLoadCases[] = {
    { "both items absent", std::nullopt, std::nullopt, {}, {}, VeskCredentialLoad::absent, false },
    { "a valid pair", kToken, kEmail, {}, {}, VeskCredentialLoad::loaded, false },
    { "only the token stored", kToken, std::nullopt, {}, {}, VeskCredentialLoad::absent, true },
    { "only the e-mail stored", std::nullopt, kEmail, {}, {}, VeskCredentialLoad::absent, true },
    { "a token of 42 characters", kToken.substr (1), kEmail, {}, {}, VeskCredentialLoad::absent, true },
    { "a token of 44 characters", kToken + "x", kEmail, {}, {}, VeskCredentialLoad::absent, true },
    { "a token with a padding character", kToken.substr (1) + "=", kEmail, {}, {}, VeskCredentialLoad::absent, true },
    { "an e-mail without '@'", kToken, "ada.example.com", {}, {}, VeskCredentialLoad::absent, true },
    { "the token unreadable", kToken, kEmail, status::failure, {}, VeskCredentialLoad::failed, false },
    { "the e-mail unreadable", kToken, kEmail, {}, status::failure, VeskCredentialLoad::failed, false },
    { "the token undecodable", kToken, kEmail, status::decode, {}, VeskCredentialLoad::failed, false },
    { "no memory for the e-mail query", kToken, kEmail, {}, status::memoryFull, VeskCredentialLoad::failed, false },
    { "an empty token item", std::string(), kEmail, {}, {}, VeskCredentialLoad::failed, false },
    // A read failure outranks a half-written pair: nothing is deleted while the keychain is unreadable.
    { "token unreadable and e-mail absent",
      kToken,
      std::nullopt,
      status::failure,
      {},
      VeskCredentialLoad::failed,
      false },
};

TEST_F (MacVeskCredentialStoreTest, LoadReportsAndCleansUpEachStoredState)
{
    for (const auto& entry : kLoadCases)
    {
        SCOPED_TRACE (entry.name);
        // Each row gets a new keychain and a local subject, because load may delete items and the
        // call log accumulates. The fixture's store keeps its original keychain and is not used in
        // this loop.
        keychain = std::make_shared<InMemoryKeychain>();
        MacVeskCredentialStore subject (keychain, kService);
        if (entry.token)
            keychain->put (kService, "refreshToken", *entry.token);
        if (entry.email)
            keychain->put (kService, "email", *entry.email);
        if (entry.tokenReadStatus)
            keychain->forceStatus (Call::copy, "refreshToken", *entry.tokenReadStatus);
        if (entry.emailReadStatus)
            keychain->forceStatus (Call::copy, "email", *entry.emailReadStatus);
        // storedBefore records how many items were seeded, so rows that must not delete can check
        // that every item is still there. For example, the "token unreadable and e-mail absent"
        // row seeds 1 item and must still hold 1.
        const auto storedBefore = keychain->size();

        VeskRememberedCredential credential;
        EXPECT_EQ (subject.load (credential), entry.expected);

        if (entry.expected == VeskCredentialLoad::loaded)
        {
            EXPECT_EQ (credential.refreshToken, kToken);
            EXPECT_EQ (credential.email, kEmail);
        }
        else
        {
            // On any outcome other than loaded, both fields must stay empty, so a half-read pair
            // never reaches the caller.
            EXPECT_TRUE (credential.refreshToken.empty());
            EXPECT_TRUE (credential.email.empty());
        }

        const auto removes = keychain->callsOf (Call::remove);
        if (entry.itemsDeleted)
        {
            EXPECT_EQ (keychain->size(), 0u);
            // ASSERT stops the row before removes[0] and removes[1] are read if fewer than two
            // removes were logged. The order checked is the token first, then the e-mail.
            ASSERT_EQ (removes.size(), 2u);
            EXPECT_EQ (removes[0], (InMemoryKeychain::LoggedCall{ Call::remove, kService, "refreshToken" }));
            EXPECT_EQ (removes[1], (InMemoryKeychain::LoggedCall{ Call::remove, kService, "email" }));
        }
        else
        {
            EXPECT_EQ (keychain->size(), storedBefore);
            EXPECT_TRUE (removes.empty());
        }
        // Load may only read and delete, never write, whatever the stored state.
        EXPECT_TRUE (keychain->callsOf (Call::update).empty());
        EXPECT_TRUE (keychain->callsOf (Call::add).empty());
    }
}

// On an empty keychain, each item is first tried with update, which finds nothing, and then added.
// The token is written before the e-mail.
TEST_F (MacVeskCredentialStoreTest, StoreAddsAMissingPairAndReplacesAnExistingOneInPlace)
{
    ASSERT_TRUE (store.store ({ kEmail, kToken }));
    const std::vector<InMemoryKeychain::LoggedCall> firstWrite = {
        { Call::update, kService, "refreshToken" },
        { Call::add, kService, "refreshToken" },
        { Call::update, kService, "email" },
        { Call::add, kService, "email" },
    };
    EXPECT_EQ (keychain->calls(), firstWrite);

    const std::string otherToken (43, 'Z');
    ASSERT_TRUE (store.store ({ "grace@example.org", otherToken }));
    // The call counts are cumulative. Add stays at the first write's 2, and update rises from 2 to
    // 4, so the second store replaced both items in place and the keychain still holds 2 items.
    EXPECT_EQ (keychain->callsOf (Call::add).size(), 2u); // no new items: both updated
    EXPECT_EQ (keychain->callsOf (Call::update).size(), 4u);
    EXPECT_EQ (keychain->size(), 2u);

    VeskRememberedCredential loaded;
    ASSERT_EQ (store.load (loaded), VeskCredentialLoad::loaded);
    EXPECT_EQ (loaded.refreshToken, otherToken);
    EXPECT_EQ (loaded.email, "grace@example.org");
}

TEST_F (MacVeskCredentialStoreTest, StoreRefusesInvalidValuesWithoutTouchingTheKeychain)
{
    // The rejected values are: an e-mail without '@', an empty e-mail, a 42-character token, a
    // 43-character token ending in '+' (outside the URL-safe set) and an empty token.
    const VeskRememberedCredential invalid[] = {
        { "ada.example.com", kToken },       { "", kToken }, { kEmail, kToken.substr (1) },
        { kEmail, kToken.substr (1) + "+" }, { kEmail, "" },
    };
    for (const auto& credential : invalid)
    {
        SCOPED_TRACE (credential.email + " / " + credential.refreshToken);
        EXPECT_FALSE (store.store (credential));
    }
    // Validation runs before any keychain call, so refusing all five values leaves the call log
    // empty.
    EXPECT_TRUE (keychain->calls().empty());
}

TEST_F (MacVeskCredentialStoreTest, StoreStopsAtTheFirstFailedWrite)
{
    // Each row forces a failure on one call for one account. The token is written first, so a
    // failed token write means the e-mail is never attempted. A failed e-mail write leaves the
    // token written and the e-mail absent.
    const struct
    {
        const char* name;
        Call call;
        const char* account;
        bool emailAttempted;
        bool tokenWritten;
    } cases[] = {
        { "token update fails", Call::update, "refreshToken", false, false },
        { "token add fails", Call::add, "refreshToken", false, false },
        { "e-mail update fails", Call::update, "email", true, true },
        { "e-mail add fails", Call::add, "email", true, true },
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.name);
        keychain = std::make_shared<InMemoryKeychain>();
        MacVeskCredentialStore subject (keychain, kService);
        keychain->forceStatus (entry.call, entry.account, status::failure);

        EXPECT_FALSE (subject.store ({ kEmail, kToken }));

        bool emailAttempted = false;
        for (const auto& call : keychain->calls())
            emailAttempted = emailAttempted || call.account == "email";
        EXPECT_EQ (emailAttempted, entry.emailAttempted);
        EXPECT_EQ (keychain->contains (kService, "refreshToken"), entry.tokenWritten);
        EXPECT_FALSE (keychain->contains (kService, "email"));
        // Only "not found" leads from update to add.
        if (entry.call == Call::update)
        {
            // A failure status from update is not "not found", so no add may follow it for that
            // account.
            for (const auto& add : keychain->callsOf (Call::add))
                EXPECT_NE (add.account, entry.account);
        }
    }
}

TEST_F (MacVeskCredentialStoreTest, ClearDeletesBothItemsEvenWhenTheFirstDeleteFails)
{
    keychain->put (kService, "refreshToken", kToken);
    keychain->put (kService, "email", kEmail);
    keychain->put ("another.service", "email", kEmail);
    // Only the token's remove is forced to fail. The e-mail's remove must still be attempted and
    // must succeed.
    keychain->forceStatus (Call::remove, "refreshToken", status::failure);

    store.clear();

    EXPECT_EQ (keychain->callsOf (Call::remove).size(), 2u);
    EXPECT_FALSE (keychain->contains (kService, "email"));
    // Clear removes only the items under this store's service name, so the same account under
    // another service survives.
    EXPECT_TRUE (keychain->contains ("another.service", "email")); // only this service's items
}

} // namespace
