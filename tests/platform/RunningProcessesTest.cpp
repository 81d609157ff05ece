/*
 * Checks the process listing against a real child: a copy of sleep started inside a scratch bundle
 * must appear both by executable path and by the identifier in its Info.plist. The identifier
 * lookup must accept only an executable placed at Contents/MacOS beside a Contents/Info.plist.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/RunningProcesses.h"
#include "support/BundleFixtures.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace quillfen::platform;
using quillfen::testing::RunningFakeApplication;
using quillfen::testing::ScratchFolder;
using quillfen::testing::writeTextFile;

namespace
{

// Smallest property list the lookup reads: a dictionary holding only CFBundleIdentifier.
std::string infoPlist (const std::string& identifier)
{
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + identifier
           + "</string></dict></plist>\n";
}

} // namespace

TEST (RunningProcesses, AProcessRunningFromABundleIsListedWithItsBundleIdentifier)
{
    ScratchFolder scratch;
    // Starts the fixture before listing, so the snapshot taken below can include it; running()
    // false means the spawn or its files failed.
    const RunningFakeApplication process (scratch / "Fixture Tool.app", "org.example.vesk-fixture");
    ASSERT_TRUE (process.running());

    const auto executables = runningExecutables();
    const auto identifiers = runningApplicationBundleIdentifiers();

    EXPECT_NE (std::find (executables.begin(), executables.end(), process.executable()), executables.end());
    EXPECT_NE (std::find (identifiers.begin(), identifiers.end(), "org.example.vesk-fixture"), identifiers.end());
}

TEST (RunningProcesses, OnlyAnExecutableAtContentsMacOSOfABundleHasAnIdentifier)
{
    ScratchFolder scratch;
    const auto bundle = scratch / "Tool.app";
    fs::create_directories (bundle / "Contents" / "MacOS");
    ASSERT_TRUE (writeTextFile (bundle / "Contents" / "Info.plist", infoPlist ("org.example.tool")));
    fs::create_directories (scratch / "Other" / "MacOS");
    ASSERT_TRUE (writeTextFile (scratch / "Other" / "Info.plist", infoPlist ("org.example.other")));

    EXPECT_EQ (bundleIdentifierOfExecutable (bundle / "Contents" / "MacOS" / "tool"), "org.example.tool");
    // One level too shallow: the executable sits in Contents itself, so there is no identifier.
    EXPECT_EQ (bundleIdentifierOfExecutable (bundle / "Contents" / "tool"), "");
    EXPECT_EQ (bundleIdentifierOfExecutable (scratch / "Other" / "MacOS" / "tool"), "");
    EXPECT_EQ (bundleIdentifierOfExecutable ("/bin/sleep"), "");
}
