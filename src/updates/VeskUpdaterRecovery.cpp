// Start-up recovery: every product's left-over transaction record is settled, an "undo" record by
// rolling each listed bundle back, a "commit" record by finishing each one.
#include "updates/VeskUpdater.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/FileDescriptors.h"
#include "updates/VeskBundleSwap.h"
#include "updates/VeskUpdateFiles.h"

namespace quillfen::vesk
{

bool VeskUpdater::recoverOne (VeskSku sku)
{
    using updaterformats::name;
    using updaterformats::parent;

    if (paths.state.empty())
        return true; // no state folder, so no record

    const auto recordPath = updatefiles::record (paths.state, sku);
    struct stat info
    {
    };
    if (::lstat (recordPath.c_str(), &info) != 0 && errno == ENOENT)
        return true;

    const auto group = updatefiles::parseGroup (updatefiles::read (recordPath));
    if (! group)
        return false;

    for (const auto format : group->formats)
    {
        const auto folder = parent (paths, format);
        const auto bundleName = name (sku, format);
        if (group->committed)
        {
            const auto result = finalizeVeskBundleSwap (folder, bundleName, group->sequence);
            if (result != VeskBundleSwapResult::done && result != VeskBundleSwapResult::resolved)
                return false;
        }
        else
        {
            const auto result = recoverVeskBundleSwap (folder, bundleName);
            if (result != VeskBundleSwapResult::resolved && result != VeskBundleSwapResult::nothingPending)
                return false;
        }
    }
    return updatefiles::removeRecord (recordPath);
}

void VeskUpdater::recover (const std::atomic<bool>& cancel)
{
    // Only a folder known to be missing is passed over; one whose presence cannot be told (a link
    // loop or an unreadable folder above it) fails the private-folder check below.
    std::error_code error;
    if (paths.state.empty()
        || std::filesystem::symlink_status (paths.state, error).type() == std::filesystem::file_type::not_found)
        return;

    if (! updatefiles::safeDirectory (paths.state, false, true))
    {
        publish (VeskUpdatePhase::failed, "Update recovery needs support. Installed products were preserved.", 0.0);
        return;
    }

    const auto state = platform::openFolder (paths.state);
    updatefiles::Fd lock;
    if (state.valid())
        lock = platform::openAt (state.get(), "lock", O_RDWR | O_CREAT, 0600);
    if (! lock.valid() || ! platform::lockExclusiveNow (lock.get()))
    {
        publish (VeskUpdatePhase::failed, "Another Vesk is updating products. Try again when it finishes.", 0.0);
        return;
    }

    std::string failed;
    for (const auto& product : allVeskProducts())
    {
        if (cancel)
        {
            publish (VeskUpdatePhase::cancelled, "Update recovery cancelled.", 0.0);
            return;
        }

        bool settled = false;
        try
        {
            settled = recoverOne (product.sku);
        }
        catch (...)
        {
            settled = false;
        }
        if (! settled)
            failed += (failed.empty() ? "" : ", ") + std::string (product.displayName);
    }

    if (failed.empty())
        publish (VeskUpdatePhase::idle, "Update recovery complete.", 0.0);
    else
        publish (VeskUpdatePhase::failed,
                 "Update recovery needs support for " + failed
                     + ". Other products were recovered; affected products were preserved.",
                 0.0);
}

} // namespace quillfen::vesk
