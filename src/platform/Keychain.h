// A small keychain of generic-password items, each found by its service and account names.
// The application keeps its remembered sign-in here; on Linux the items live in the Secret Service
// (libsecret), never in a plain file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillfen::platform
{

/** The service name of the application's items: its reverse-DNS identifier. */
inline constexpr const char* kVeskKeychainService = "com.quillfenaudio.vesk";

/** The status values of keychain calls. Any value other than these is a failure too. */
namespace keychainStatus
{
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t decode = -26275;   // the stored item could not be read as data
inline constexpr std::int32_t memoryFull = -108; // a query could not be built
inline constexpr std::int32_t failure = -1;      // any other failure (locked, denied, unreachable)
} // namespace keychainStatus

/** Copies, updates, adds and deletes generic-password items. Every call returns a status. */
class Keychain
{
public:
    virtual ~Keychain() = default;

    /** Reads the item's data into `out` (left empty on any status other than success). */
    virtual std::int32_t copy (std::string_view service, std::string_view account, std::string& out) = 0;

    /** Replaces the data of an existing item; itemNotFound when there is none. */
    virtual std::int32_t update (std::string_view service, std::string_view account, std::string_view data) = 0;

    /** Adds a new item; fails when one exists already. */
    virtual std::int32_t add (std::string_view service, std::string_view account, std::string_view data) = 0;

    /** Deletes the item; itemNotFound when there is none. */
    virtual std::int32_t remove (std::string_view service, std::string_view account) = 0;
};

/** The keychain of the user's session: the Secret Service over D-Bus (libsecret). Calls fail with
    keychainStatus::failure when no Secret Service is reachable. */
std::shared_ptr<Keychain> makeSecretServiceKeychain();

} // namespace quillfen::platform
