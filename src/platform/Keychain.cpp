/*
 * Keeps generic-password items in the Secret Service through libsecret's synchronous calls. Each
 * operation builds the item's two attributes under one schema, connects to the service, and then
 * searches, looks up, stores or clears. Small holder structs release each GLib object and error on
 * every return path. Results map onto keychainStatus values: a failed lookup is checked again for
 * a locked match, so a locked keyring reports failure, not itemNotFound. update rewrites the found
 * item in place, and add refuses when a match exists.
 */
#include "platform/Keychain.h"

#include <libsecret/secret.h>

namespace quillfen::platform
{
namespace
{

// Items carry exactly the two attributes that find them; the schema name keeps them apart from
// other programs' items with the same attribute names.
const SecretSchema& genericPasswordSchema()
{
    // The trailing null-named entry ends the attribute list. Because the schema name is stored
    // with each item and matched on search, renaming it would leave existing items unfindable.
    static const SecretSchema schema = {
        "com.quillfenaudio.vesk.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
    };
    return schema;
}

// Frees any error on every return path, so callers can return straight after checking it.
struct GErrorHolder
{
    GError* error = nullptr;
    ~GErrorHolder() { g_clear_error (&error); }
};

// secret_service_get_sync hands back a reference, which this releases.
struct ServiceRef
{
    SecretService* service = nullptr;
    ~ServiceRef()
    {
        if (service != nullptr)
            g_object_unref (service);
    }
};

struct AttributesRef
{
    GHashTable* table = nullptr;
    ~AttributesRef()
    {
        if (table != nullptr)
            g_hash_table_unref (table);
    }
};

struct ValueRef
{
    SecretValue* value = nullptr; // libsecret keeps secrets in non-pageable memory and wipes it on release
    ~ValueRef()
    {
        if (value != nullptr)
            secret_value_unref (value);
    }
};

// Frees the list and drops the reference each found item holds.
struct ItemList
{
    GList* items = nullptr;
    ~ItemList() { g_list_free_full (items, g_object_unref); }
};

// Requires both a service and no error, so a partial result still counts as no connection.
bool connect (ServiceRef& ref)
{
    GErrorHolder error;
    ref.service = secret_service_get_sync (SECRET_SERVICE_NONE, nullptr, &error.error);
    return ref.service != nullptr && error.error == nullptr;
}

// Copied into std::string because the views need not be null-terminated, while libsecret reads C
// strings.
bool buildAttributes (AttributesRef& ref, std::string_view service, std::string_view account)
{
    const std::string serviceText (service), accountText (account);
    ref.table = secret_attributes_build (&genericPasswordSchema(), "service", serviceText.c_str(), "account",
                                         accountText.c_str(), nullptr);
    return ref.table != nullptr;
}

/** The item's attributes and a connection to the Secret Service, which every operation needs. */
std::int32_t openItemQuery (std::string_view service, std::string_view account, AttributesRef& attributes,
                            ServiceRef& connection)
{
    // A table that could not be built is reported as memoryFull; a failed connection is reported
    // as failure.
    if (! buildAttributes (attributes, service, account))
        return keychainStatus::memoryFull;
    return connect (connection) ? keychainStatus::success : keychainStatus::failure;
}

/** The first matching item, unlocked; keychainStatus::itemNotFound when there is none. */
std::int32_t findItem (SecretService* service, GHashTable* attributes, ItemList& found)
{
    // SECRET_SEARCH_UNLOCK asks the service to unlock matching items, which may prompt the user.
    // An empty list with no error means nothing matched.
    GErrorHolder error;
    found.items = secret_service_search_sync (service, &genericPasswordSchema(), attributes, SECRET_SEARCH_UNLOCK,
                                              nullptr, &error.error);
    if (error.error != nullptr)
        return keychainStatus::failure;
    return found.items == nullptr ? keychainStatus::itemNotFound : keychainStatus::success;
}

/** Whether an item matches that stays locked: a lookup answers such an item (a keyring the user
    did not unlock) exactly as a missing one, but it is a keychain that could not be read. */
bool lockedItemExists (SecretService* service, GHashTable* attributes)
{
    GErrorHolder error;
    ItemList found;
    found.items = secret_service_search_sync (service, &genericPasswordSchema(), attributes, SECRET_SEARCH_NONE,
                                              nullptr, &error.error);
    // A search that fails cannot prove the item missing either.
    return error.error != nullptr || found.items != nullptr;
}

SecretValue* newSecretValue (std::string_view data)
{
    // The size is passed explicitly, so data with embedded zero bytes is stored whole.
    return secret_value_new (data.data(), static_cast<gssize> (data.size()), "application/octet-stream");
}

//==============================================================================
class SecretServiceKeychain final : public Keychain
{
public:
    std::int32_t copy (std::string_view service, std::string_view account, std::string& out) override
    {
        // Cleared first, so every early return leaves out empty.
        out.clear();
        AttributesRef attributes;
        ServiceRef connection;
        if (const auto status = openItemQuery (service, account, attributes, connection);
            status != keychainStatus::success)
            return status;

        GErrorHolder error;
        ValueRef value;
        value.value = secret_service_lookup_sync (connection.service, &genericPasswordSchema(), attributes.table,
                                                  nullptr, &error.error);
        if (error.error != nullptr)
            return keychainStatus::failure;
        // A null value without an error happens for a missing item and for a locked one; the
        // second search tells them apart.
        if (value.value == nullptr)
            return lockedItemExists (connection.service, attributes.table) ? keychainStatus::failure
                                                                           : keychainStatus::itemNotFound;

        gsize length = 0;
        const auto* bytes = secret_value_get (value.value, &length);
        // A null pointer with a non-zero length cannot be copied, so it is reported as decode; a
        // null pointer with length 0 is an empty secret.
        if (bytes == nullptr && length != 0)
            return keychainStatus::decode;
        out.assign (bytes == nullptr ? "" : bytes, length);
        return keychainStatus::success;
    }

    std::int32_t update (std::string_view service, std::string_view account, std::string_view data) override
    {
        AttributesRef attributes;
        ServiceRef connection;
        if (const auto status = openItemQuery (service, account, attributes, connection);
            status != keychainStatus::success)
            return status;

        ItemList found;
        // Returns itemNotFound when nothing matches, as the interface promises.
        if (const auto status = findItem (connection.service, attributes.table, found);
            status != keychainStatus::success)
            return status;

        ValueRef value;
        value.value = newSecretValue (data);
        if (value.value == nullptr)
            return keychainStatus::memoryFull;

        // Replace the data of the item that was found, wherever it is kept, rather than storing a
        // second one in the default collection.
        GErrorHolder error;
        // When several items match, only the first one returned by the search is rewritten.
        auto* item = static_cast<SecretItem*> (found.items->data);
        if (! secret_item_set_secret_sync (item, value.value, nullptr, &error.error) || error.error != nullptr)
            return keychainStatus::failure;
        return keychainStatus::success;
    }

    std::int32_t add (std::string_view service, std::string_view account, std::string_view data) override
    {
        AttributesRef attributes;
        ServiceRef connection;
        if (const auto status = openItemQuery (service, account, attributes, connection);
            status != keychainStatus::success)
            return status;

        ItemList found;
        // Checking first and storing after are separate calls, so an item added between them is
        // not detected.
        const auto status = findItem (connection.service, attributes.table, found);
        if (status == keychainStatus::success)
            return keychainStatus::failure; // an item exists already
        if (status != keychainStatus::itemNotFound)
            return status;

        ValueRef value;
        value.value = newSecretValue (data);
        if (value.value == nullptr)
            return keychainStatus::memoryFull;

        // The Secret Service requires a label; it names the item in keyring managers.
        const auto label = std::string (service) + " " + std::string (account);
        GErrorHolder error;
        if (! secret_service_store_sync (connection.service, &genericPasswordSchema(), attributes.table,
                                         SECRET_COLLECTION_DEFAULT, label.c_str(), value.value, nullptr, &error.error)
            || error.error != nullptr)
            return keychainStatus::failure;
        return keychainStatus::success;
    }

    std::int32_t remove (std::string_view service, std::string_view account) override
    {
        AttributesRef attributes;
        ServiceRef connection;
        if (const auto status = openItemQuery (service, account, attributes, connection);
            status != keychainStatus::success)
            return status;

        GErrorHolder error;
        const auto removed = secret_service_clear_sync (connection.service, &genericPasswordSchema(), attributes.table,
                                                        nullptr, &error.error);
        if (error.error != nullptr)
            return keychainStatus::failure;
        // A clear that matched nothing returns false with no error, which maps to itemNotFound.
        return removed ? keychainStatus::success : keychainStatus::itemNotFound;
    }
};

} // namespace

std::shared_ptr<Keychain> makeSecretServiceKeychain()
{
    // The object holds no state; each call builds its own attributes and connection.
    return std::make_shared<SecretServiceKeychain>();
}

} // namespace quillfen::platform
