// The keychain layer over the session's real Secret Service: copy, update, add and delete of real
// items, with the status values the credential store relies on.
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "account/MacVeskCredentialStore.h"
#include "platform/Keychain.h"

namespace
{

using namespace quillfen::platform;

class SecretServiceKeychainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
        if (address == nullptr || *address == '\0')
            GTEST_SKIP() << "no D-Bus session: run through scripts/with-test-session.sh";
    }

    void TearDown() override
    {
        if (IsSkipped())
            return;
        for (const auto* account : { "refreshToken", "email" })
            keychain->remove (service, account);
    }

    // A service name of this run only, so that no real item is ever touched.
    const std::string service = "com.quillfenaudio.vesk.test-" + std::to_string (std::random_device {}());
    const std::shared_ptr<Keychain> keychain = makeSecretServiceKeychain();
};

TEST_F (SecretServiceKeychainTest, MissingItemsAreReportedNotFound)
{
    std::string out = "left over";
    EXPECT_EQ (keychain->copy (service, "refreshToken", out), keychainStatus::itemNotFound);
    EXPECT_TRUE (out.empty());
    EXPECT_EQ (keychain->update (service, "refreshToken", "x"), keychainStatus::itemNotFound);
    EXPECT_EQ (keychain->remove (service, "refreshToken"), keychainStatus::itemNotFound);
    // A failed update must not have created the item.
    EXPECT_EQ (keychain->copy (service, "refreshToken", out), keychainStatus::itemNotFound);
}

TEST_F (SecretServiceKeychainTest, AddsUpdatesCopiesAndDeletesItemsByServiceAndAccount)
{
    // Arbitrary bytes survive, embedded zero and non-ASCII bytes included.
    const std::string first ("tok\0en\xff-1", 9);
    ASSERT_EQ (keychain->add (service, "refreshToken", first), keychainStatus::success);
    EXPECT_NE (keychain->add (service, "refreshToken", "again"), keychainStatus::success); // never a second item
    ASSERT_EQ (keychain->add (service, "email", "ada@example.com"), keychainStatus::success);

    std::string out;
    ASSERT_EQ (keychain->copy (service, "refreshToken", out), keychainStatus::success);
    EXPECT_EQ (out, first);

    ASSERT_EQ (keychain->update (service, "refreshToken", "second"), keychainStatus::success);
    ASSERT_EQ (keychain->copy (service, "refreshToken", out), keychainStatus::success);
    EXPECT_EQ (out, "second");

    // Items of another account or another service are separate.
    EXPECT_EQ (keychain->copy (service + ".other", "refreshToken", out), keychainStatus::itemNotFound);
    ASSERT_EQ (keychain->copy (service, "email", out), keychainStatus::success);
    EXPECT_EQ (out, "ada@example.com");

    ASSERT_EQ (keychain->remove (service, "refreshToken"), keychainStatus::success);
    EXPECT_EQ (keychain->copy (service, "refreshToken", out), keychainStatus::itemNotFound);
    ASSERT_EQ (keychain->copy (service, "email", out), keychainStatus::success);
    EXPECT_EQ (out, "ada@example.com");
}

//==============================================================================
// A keyring the user did not unlock. Locking it would disturb every other test of the shared test
// session, so this runs only in a keyring of its own (cmake/tests/locked_keychain.cmake starts it).

/** Locks the default collection; false when that could not be done. */
bool lockDefaultCollection()
{
    GError* error = nullptr;
    auto* service = secret_service_get_sync (SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr)
    {
        g_clear_error (&error);
        return false;
    }
    auto* collection =
        secret_collection_for_alias_sync (service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    bool locked = false;
    if (collection != nullptr)
    {
        GList objects {};
        objects.data = collection;
        locked = secret_service_lock_sync (service, &objects, nullptr, nullptr, &error) == 1;
        g_object_unref (collection);
    }
    g_clear_error (&error);
    g_object_unref (service);
    return locked;
}

TEST (SecretServiceKeychainLocked, ALockedItemIsAFailureNeverAMissingItem)
{
    if (std::getenv ("VESK_PRIVATE_KEYRING") == nullptr)
        GTEST_SKIP() << "locks the keyring: runs only in a keyring of its own";

    const std::string service = "com.quillfenaudio.vesk.locked-test";
    const auto keychain = makeSecretServiceKeychain();
    const std::string token (43, 'T');
    ASSERT_EQ (keychain->add (service, "refreshToken", token), keychainStatus::success);
    ASSERT_EQ (keychain->add (service, "email", "ada@example.com"), keychainStatus::success);
    ASSERT_TRUE (lockDefaultCollection());

    // No one can unlock it here (no prompt can be shown): the items stay locked.
    std::string out = "left over";
    const auto copied = keychain->copy (service, "refreshToken", out);
    EXPECT_NE (copied, keychainStatus::success);
    EXPECT_NE (copied, keychainStatus::itemNotFound);
    EXPECT_TRUE (out.empty());
    EXPECT_EQ (keychain->copy (service + ".other", "refreshToken", out), keychainStatus::itemNotFound);

    // The remembered sign-in reports the unreadable keychain and keeps the items.
    quillfen::vesk::MacVeskCredentialStore store (keychain, service);
    quillfen::vesk::VeskRememberedCredential credential;
    EXPECT_EQ (store.load (credential), quillfen::vesk::VeskCredentialLoad::failed);
    EXPECT_TRUE (credential.refreshToken.empty());
    EXPECT_TRUE (credential.email.empty());
}

} // namespace
