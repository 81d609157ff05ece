// The application's store over the session's real Secret Service (the test session script starts
// an unlocked keyring daemon for it).
#include <cstdlib>

#include <gtest/gtest.h>

#include "account/VeskCredentialStore.h"
#include "platform/Keychain.h"

namespace
{

using namespace quillfen::vesk;
namespace platform = quillfen::platform;

const std::string kToken = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";

bool secretServiceReachable()
{
    const auto* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr && *address != '\0';
}

TEST (NativeVeskCredentialStore, KeepsThePairAsTwoItemsOfTheApplicationService)
{
    if (! secretServiceReachable())
        GTEST_SKIP() << "no D-Bus session: run through scripts/with-test-session.sh";

    const auto store = makeNativeVeskCredentialStore();
    ASSERT_NE (store, nullptr);

    VeskRememberedCredential existing;
    const auto before = store->load (existing);
    ASSERT_NE (before, VeskCredentialLoad::failed) << "the Secret Service could not be read";
    if (before == VeskCredentialLoad::loaded)
        GTEST_SKIP() << "this keyring already holds a remembered sign-in; it is left alone";

    ASSERT_TRUE (store->store ({ "ada@example.com", kToken }));

    // The items themselves: service = the application identifier, accounts "refreshToken" and "email".
    const auto keychain = platform::makeSecretServiceKeychain();
    std::string data;
    EXPECT_EQ (keychain->copy (platform::kVeskKeychainService, "refreshToken", data),
               platform::keychainStatus::success);
    EXPECT_EQ (data, kToken);
    EXPECT_EQ (keychain->copy (platform::kVeskKeychainService, "email", data), platform::keychainStatus::success);
    EXPECT_EQ (data, "ada@example.com");

    const std::string otherToken (43, 'q');
    ASSERT_TRUE (store->store ({ "grace@example.org", otherToken }));
    VeskRememberedCredential loaded;
    ASSERT_EQ (store->load (loaded), VeskCredentialLoad::loaded);
    EXPECT_EQ (loaded.refreshToken, otherToken);
    EXPECT_EQ (loaded.email, "grace@example.org");

    store->clear();
    EXPECT_EQ (store->load (loaded), VeskCredentialLoad::absent);
    EXPECT_EQ (keychain->copy (platform::kVeskKeychainService, "refreshToken", data),
               platform::keychainStatus::itemNotFound);
    EXPECT_EQ (keychain->copy (platform::kVeskKeychainService, "email", data), platform::keychainStatus::itemNotFound);
}

TEST (NativeVeskCredentialStore, UnreachableSecretServiceIsAFailureNotAnEmptyKeychain)
{
    // In a child process without any session bus, load must say failed (the session then keeps the
    // fault remembered) rather than absent, and store must report false. The child is a fresh
    // process: a fork would inherit a bus connection without its worker thread.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
            ::unsetenv ("DISPLAY");
            ::unsetenv ("XDG_RUNTIME_DIR");
            const auto store = makeNativeVeskCredentialStore();
            VeskRememberedCredential credential;
            const bool failed = store->load (credential) == VeskCredentialLoad::failed;
            const bool refused = ! store->store ({ "ada@example.com", kToken });
            std::exit (failed && refused ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

} // namespace
