/*
 * Lists the executables of running processes by reading the exe link of each numeric /proc entry.
 * It then maps any executable that sits at Contents/MacOS/<name> to the CFBundleIdentifier in that
 * bundle's Info.plist. runningApplicationBundleIdentifiers chains the two steps and drops empty
 * identifiers. Both lists come back sorted and without duplicates because they are gathered in a
 * std::set.
 */
#include "platform/RunningProcesses.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <unistd.h>

#include "platform/PropertyList.h"

namespace quillfen::platform
{
namespace fs = std::filesystem;

std::vector<fs::path> runningExecutables()
{
    std::set<fs::path> found;
    std::error_code error;
    // The loop stops at the first error, including failing to open /proc, and returns whatever was
    // collected up to that point.
    for (fs::directory_iterator entry ("/proc", error), end; ! error && entry != end; entry.increment (error))
    {
        const auto name = entry->path().filename().string();
        // Only directories named by digits alone are processes; a name such as "self" or "12a" is
        // skipped.
        if (name.empty() || ! std::all_of (name.begin(), name.end(), [] (char c) { return c >= '0' && c <= '9'; }))
            continue;

        char target[4096];
        const auto exe = entry->path() / "exe";
        // readlink does not add a terminator, so the length it returns bounds the copy; a link
        // that cannot be read gives a length below one and is skipped.
        const auto length = ::readlink (exe.c_str(), target, sizeof (target) - 1);
        if (length <= 0)
            continue;
        found.insert (fs::path (std::string (target, static_cast<std::size_t> (length))));
    }
    return { found.begin(), found.end() };
}

std::string bundleIdentifierOfExecutable (const fs::path& executable)
{
    const auto macOS = executable.parent_path();
    const auto contents = macOS.parent_path();
    // For example, /A.app/Contents/MacOS/A passes, while /usr/bin/x fails because its parent
    // folder is "bin".
    if (executable.filename().empty() || macOS.filename() != "MacOS" || contents.filename() != "Contents")
        return {};

    const auto info = readPropertyList (contents / "Info.plist");
    return info ? info->string ("CFBundleIdentifier") : std::string();
}

std::vector<std::string> runningApplicationBundleIdentifiers()
{
    std::set<std::string> identifiers;
    for (const auto& executable : runningExecutables())
        if (auto identifier = bundleIdentifierOfExecutable (executable); ! identifier.empty())
            identifiers.insert (std::move (identifier));
    return { identifiers.begin(), identifiers.end() };
}

} // namespace quillfen::platform
