// A credential store in memory for tests, with settable load and store results and call counts.
#pragma once

#include <mutex>
#include <optional>

#include "account/VeskCredentialStore.h"

namespace quillfen::vesk::test
{

// Every method takes the same mutex, so a test thread can call put, forceLoad or the counters
// while the code under test loads and stores.
class MemoryCredentialStore : public VeskCredentialStore
{
public:
    VeskCredentialLoad load (VeskRememberedCredential& credential) override
    {
        const std::lock_guard lock (mutex);
        ++loads;
        // A forced result is returned before `held` is looked at and leaves `credential`
        // untouched, even when the forced result is loaded. The call is still counted.
        if (forcedLoad.has_value())
            return *forcedLoad;
        if (! held.has_value())
            return VeskCredentialLoad::absent;
        // `credential` is written only when a credential is held and no result is forced.
        credential = *held;
        return VeskCredentialLoad::loaded;
    }

    bool store (const VeskRememberedCredential& credential) override
    {
        const std::lock_guard lock (mutex);
        ++stores;
        // A failing store is still counted and keeps any earlier credential in place.
        if (! storeSucceeds)
            return false;
        held = credential;
        return true;
    }

    void clear() override
    {
        const std::lock_guard lock (mutex);
        ++clears;
        held.reset();
    }

    // Seeds the store without counting as a store.
    void put (VeskRememberedCredential credential)
    {
        const std::lock_guard lock (mutex);
        held = std::move (credential);
    }

    std::optional<VeskRememberedCredential> contents() const
    {
        const std::lock_guard lock (mutex);
        return held;
    }

    /** When set, `load` returns this result without touching the credential. */
    void forceLoad (std::optional<VeskCredentialLoad> result)
    {
        const std::lock_guard lock (mutex);
        forcedLoad = result;
    }

    void setStoreSucceeds (bool succeeds)
    {
        const std::lock_guard lock (mutex);
        storeSucceeds = succeeds;
    }

    int loadCount() const
    {
        const std::lock_guard lock (mutex);
        return loads;
    }

    int storeCount() const
    {
        const std::lock_guard lock (mutex);
        return stores;
    }

    int clearCount() const
    {
        const std::lock_guard lock (mutex);
        return clears;
    }

private:
    mutable std::mutex mutex;
    std::optional<VeskRememberedCredential> held;
    std::optional<VeskCredentialLoad> forcedLoad;
    bool storeSucceeds = true;
    // The counters only ever go up, and nothing shown resets them.
    int loads = 0, stores = 0, clears = 0;
};

} // namespace quillfen::vesk::test
