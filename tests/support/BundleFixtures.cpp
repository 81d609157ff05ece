/*
 * Builds the on-disk fixtures that bundle tests read: property list text, the opening bytes of a
 * fat executable, a full bundle folder and a live process started from inside a bundle.
 * writeBundle composes xmlPlist and fatHeader into Contents/Info.plist,
 * Contents/MacOS/<executable> and Contents/Resources/QuillfenRelease.plist. RunningFakeApplication
 * copies sleep into Contents/MacOS, spawns it, and kills and reaps it in its destructor.
 */
#include "support/BundleFixtures.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include "support/ScratchFolder.h"

extern char** environ;

namespace quillfen::testing
{
namespace
{

// Most significant byte first: 0x12345678 appends the bytes 12, 34, 56, 78.
void appendBigEndian (std::string& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back (static_cast<char> ((value >> shift) & 0xff));
}

} // namespace

std::string xmlPlist (const std::vector<std::pair<std::string, std::string>>& strings)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : strings)
        text += "    <key>" + key + "</key>\n    <string>" + value + "</string>\n";
    return text + "</dict>\n</plist>\n";
}

std::string fatHeader (const std::vector<std::uint32_t>& cpus, bool fat64)
{
    std::string bytes;
    appendBigEndian (bytes, fat64 ? 0xCAFEBABF : 0xCAFEBABE);
    appendBigEndian (bytes, static_cast<std::uint32_t> (cpus.size()));
    // Each entry's offset is 0x4000 more than the last: two CPUs give 0x4000 and 0x8000. In the
    // fat64 layout the extra zero words before offset and size make them 64-bit values with a zero
    // high half, and a reserved word ends the entry.
    std::uint32_t offset = 0x4000;
    for (const auto cpu : cpus)
    {
        appendBigEndian (bytes, cpu);
        appendBigEndian (bytes, 0); // subtype
        if (fat64)
            appendBigEndian (bytes, 0);
        appendBigEndian (bytes, offset);
        if (fat64)
            appendBigEndian (bytes, 0);
        appendBigEndian (bytes, 0x1000);
        appendBigEndian (bytes, 14); // alignment
        if (fat64)
            appendBigEndian (bytes, 0); // reserved
        offset += 0x4000;
    }
    // With two CPUs the result is 8 + 2 × 20 + 64 = 112 bytes, or 8 + 2 × 32 + 64 = 136 with
    // fat64.
    bytes.append (64, '\0');
    return bytes;
}

bool writeBundle (const std::filesystem::path& bundle, const BundleSpec& shape)
{
    std::error_code error;
    std::filesystem::create_directories (bundle / "Contents" / "MacOS", error);
    std::filesystem::create_directories (bundle / "Contents" / "Resources", error);
    if (error)
        return false;

    bool ok = writeTextFile (bundle / "Contents" / "Info.plist",
                             xmlPlist ({ { "CFBundleExecutable", shape.executable },
                                         { "CFBundleIdentifier", shape.identifier },
                                         { "CFBundlePackageType", "BNDL" },
                                         { "CFBundleShortVersionString", shape.version } }));
    // The executable file is written only when its name is one plain path component, so a test can
    // put an odd name in the Info.plist without a file landing outside Contents/MacOS.
    if (! shape.executable.empty() && shape.executable.find ('/') == std::string::npos && shape.executable != "."
        && shape.executable != "..")
        ok = ok && writeTextFile (bundle / "Contents" / "MacOS" / shape.executable, fatHeader (shape.cpus, shape.fat64));
    if (shape.provenance)
        ok = ok
             && writeTextFile (bundle / "Contents" / "Resources" / "QuillfenRelease.plist",
                               xmlPlist ({ { "Schema", shape.provenanceSchema },
                                           { "BundleIdentifier", shape.provenanceIdentifier },
                                           { "ProductVersion", shape.provenanceVersion } }));
    return ok;
}

RunningFakeApplication::RunningFakeApplication (const std::filesystem::path& bundle, const std::string& identifier)
{
    std::error_code error;
    std::filesystem::create_directories (bundle / "Contents" / "MacOS", error);
    // Set before any step can fail, so executable() still names the path when running() is false.
    executablePath = bundle / "Contents" / "MacOS" / "fixture";
    if (error || ! std::filesystem::copy_file ("/bin/sleep", executablePath, error)
        || ! writeTextFile (bundle / "Contents" / "Info.plist", xmlPlist ({ { "CFBundleIdentifier", identifier } })))
        return;

    const std::string path = executablePath.string();
    char* arguments[] = { const_cast<char*> (path.c_str()), const_cast<char*> ("120"), nullptr };
    pid_t started = -1;
    if (::posix_spawn (&started, path.c_str(), nullptr, nullptr, arguments, environ) == 0)
        pid = started;
}

RunningFakeApplication::~RunningFakeApplication()
{
    // Reaping after the kill leaves no zombie entry in the process list.
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
}

} // namespace quillfen::testing
