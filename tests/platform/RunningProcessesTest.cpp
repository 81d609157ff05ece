#include <algorithm>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/RunningProcesses.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace quillfen::platform;
using quillfen::testing::ScratchFolder;
using quillfen::testing::writeTextFile;

extern char** environ;

namespace
{

std::string infoPlist (const std::string& identifier)
{
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + identifier
           + "</string></dict></plist>\n";
}

/** A copy of sleep running from inside a bundle-shaped folder, ended and reaped on destruction. */
class RunningBundleProcess
{
public:
    RunningBundleProcess (const fs::path& bundle, const std::string& identifier)
    {
        fs::create_directories (bundle / "Contents" / "MacOS");
        executable = bundle / "Contents" / "MacOS" / "fixture";
        fs::copy_file ("/bin/sleep", executable);
        if (! writeTextFile (bundle / "Contents" / "Info.plist", infoPlist (identifier)))
            ADD_FAILURE() << "cannot write the fixture's Info.plist";
        const std::string path = executable.string();
        char* arguments[] = { const_cast<char*> (path.c_str()), const_cast<char*> ("60"), nullptr };
        if (::posix_spawn (&pid, path.c_str(), nullptr, nullptr, arguments, environ) != 0)
            pid = -1;
    }
    ~RunningBundleProcess()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
    fs::path executable;
};

} // namespace

TEST (RunningProcesses, AProcessRunningFromABundleIsListedWithItsBundleIdentifier)
{
    ScratchFolder scratch;
    const RunningBundleProcess process (scratch / "Fixture Tool.app", "org.example.vesk-fixture");
    ASSERT_GT (process.pid, 0);

    const auto executables = runningExecutables();
    const auto identifiers = runningApplicationBundleIdentifiers();

    EXPECT_NE (std::find (executables.begin(), executables.end(), process.executable), executables.end());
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
    EXPECT_EQ (bundleIdentifierOfExecutable (bundle / "Contents" / "tool"), "");
    EXPECT_EQ (bundleIdentifierOfExecutable (scratch / "Other" / "MacOS" / "tool"), "");
    EXPECT_EQ (bundleIdentifierOfExecutable ("/bin/sleep"), "");
}
