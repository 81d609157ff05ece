// The running applications of the user, read from /proc. A process counts as a running application
// with a bundle identifier when its executable (/proc/<pid>/exe) lies at Contents/MacOS/<name>
// inside a bundle folder whose Contents/Info.plist names a CFBundleIdentifier: the same relation an
// application bundle has to its executable on the platform the product ships for.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillfen::platform
{

/** The executables of the processes whose /proc/<pid>/exe can be read (those of other users
    usually cannot), without duplicates. */
std::vector<std::filesystem::path> runningExecutables();

/** The bundle identifier of the bundle that holds `executable` at Contents/MacOS/<name>, or empty. */
std::string bundleIdentifierOfExecutable (const std::filesystem::path& executable);

/** The non-empty bundle identifiers of the running applications, without duplicates. */
std::vector<std::string> runningApplicationBundleIdentifiers();

} // namespace quillfen::platform
