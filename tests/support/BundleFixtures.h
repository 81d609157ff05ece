// Bundle folders made by the tests: an Info.plist, an executable that starts with a fat header
// naming the chosen architectures, and the provenance list, each part changeable so a test can
// break exactly one of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillfen::testing
{

inline constexpr std::uint32_t kCpuArm64 = 0x0100000C;
inline constexpr std::uint32_t kCpuX86_64 = 0x01000007;

struct BundleSpec
{
    std::string identifier = "com.quillfenaudio.plugins.marrow-comp";
    std::string version = "1.4.2";
    std::string executable = "Marrow Comp";
    std::vector<std::uint32_t> cpus{ kCpuX86_64, kCpuArm64 };
    bool fat64 = false;
    bool provenance = true;
    std::string provenanceSchema = "quillfen.bundle-provenance.v1";
    std::string provenanceIdentifier = "com.quillfenaudio.plugins.marrow-comp";
    std::string provenanceVersion = "1.4.2";
};

/** An XML property list whose dictionary holds the given string keys in order. */
std::string xmlPlist (const std::vector<std::pair<std::string, std::string>>& strings);

/** The first bytes of a fat executable: magic, count and one entry per CPU type, then padding. */
std::string fatHeader (const std::vector<std::uint32_t>& cpus, bool fat64);

/** Writes the bundle folder (and its parents); false when any file could not be written. */
bool writeBundle (const std::filesystem::path& bundle, const BundleSpec& shape = {});

/** A running application as the process list shows it: a copy of sleep started from
    bundle/Contents/MacOS, beside an Info.plist naming `identifier`. Killed and reaped when it
    goes out of scope. */
class RunningFakeApplication
{
public:
    RunningFakeApplication (const std::filesystem::path& bundle, const std::string& identifier);
    ~RunningFakeApplication();

    RunningFakeApplication (const RunningFakeApplication&) = delete;
    RunningFakeApplication& operator= (const RunningFakeApplication&) = delete;

    bool running() const { return pid > 0; }
    const std::filesystem::path& executable() const { return executablePath; }

private:
    int pid = -1;
    std::filesystem::path executablePath;
};

} // namespace quillfen::testing
