/*
 * Stands in for the update platform with files on disk: downloads come from files registered per
 * URL or from a loopback HTTP server, and unpacking turns the artifact's text into one versioned
 * bundle per configured format. Verification, host checks and workspace release obey flags set by
 * the test. Counters and the lists of fetched URLs and checked bundles record each call, and the
 * lists are read and written under the mutex.
 */
#include "support/FakeUpdatePlatform.h"

#include <fcntl.h>
#include <fstream>
#include <juce_core/juce_core.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfen::vesk::test
{
namespace fs = std::filesystem;

namespace
{

bool writeFile (const fs::path& file, const std::string& content)
{
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    // Mode set after writing, so the file ends 0644 whatever the process umask.
    return static_cast<bool> (out) && ::chmod (file.c_str(), 0644) == 0;
}

} // namespace

void makeVersionedBundle (const fs::path& bundle, const std::string& version, const std::string& content)
{
    fs::create_directories (bundle / "Contents" / "MacOS");
    // Explicit modes on each folder, again independent of the umask.
    for (const auto& folder : { bundle, bundle / "Contents", bundle / "Contents" / "MacOS" })
        ::chmod (folder.c_str(), 0755);
    writeFile (bundle / "Contents" / "Info.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "\t<key>CFBundleShortVersionString</key>\n\t<string>"
                   + version + "</string>\n</dict>\n</plist>\n");
    writeFile (bundle / "Contents" / "MacOS" / "binary", content);
}

std::string bundleContent (const fs::path& bundle)
{
    std::ifstream in (bundle / "Contents" / "MacOS" / "binary", std::ios::binary);
    // The whole MacOS/binary file as a string; empty when it is missing.
    return std::string (std::istreambuf_iterator<char> (in), {});
}

//==============================================================================
FakeUpdatePlatform::FakeUpdatePlatform() = default;

void FakeUpdatePlatform::serveFile (const std::string& url, const fs::path& file)
{
    const std::lock_guard lock (mutex);
    served[url] = file;
}

std::vector<std::string> FakeUpdatePlatform::downloadedUrls() const
{
    const std::lock_guard lock (mutex);
    return fetched;
}

std::vector<std::vector<fs::path>> FakeUpdatePlatform::hostCheckedBundles() const
{
    const std::lock_guard lock (mutex);
    return hostChecked;
}

bool FakeUpdatePlatform::download (const std::string& url, const fs::path& destination, std::uint64_t size,
                                   const std::atomic<bool>& cancel, const std::function<void (double)>& progress)
{
    ++downloads;
    fs::path source;
    {
        const std::lock_guard lock (mutex);
        // The URL is recorded before any step can fail, so downloadedUrls() lists failed attempts
        // too.
        fetched.push_back (url);
        if (const auto found = served.find (url); found != served.end())
            source = found->second;
    }

    // O_EXCL makes the download fail if the destination already exists, and O_NOFOLLOW makes it
    // fail if its last component is a symbolic link.
    const int fd = ::open (destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;

    std::uint64_t written = 0;
    const auto put = [&] (const char* data, std::size_t count)
    {
        // A chunk that would pass the announced size is refused: with size 10 and 8 written, a
        // 4-byte chunk fails the whole download.
        if (count == 0 || written + count > size || ::write (fd, data, count) != static_cast<ssize_t> (count))
            return false;
        written += count;
        if (progress)
            progress (size == 0 ? 1.0 : static_cast<double> (written) / static_cast<double> (size));
        return true;
    };

    bool ok = true;
    char buffer[16384];
    if (! source.empty())
    {
        std::ifstream in (source, std::ios::binary);
        while (ok && in && ! cancel)
        {
            in.read (buffer, sizeof (buffer));
            if (in.gcount() > 0)
                ok = put (buffer, static_cast<std::size_t> (in.gcount()));
        }
    }
    else if (url.starts_with ("http://127.0.0.1:"))
    {
        int status = 0;
        const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                 .withConnectionTimeoutMs (20000)
                                 .withNumRedirectsToFollow (0)
                                 .withStatusCode (&status);
        const auto stream = juce::URL (juce::String (url)).createInputStream (options);
        ok = stream != nullptr && status == 200;
        while (ok && ! cancel && ! stream->isExhausted())
        {
            const auto got = stream->read (buffer, static_cast<int> (sizeof (buffer)));
            if (got <= 0)
                break;
            ok = put (buffer, static_cast<std::size_t> (got));
        }
    }
    else
    {
        ok = false;
    }

    // Success needs exactly `size` bytes: a served file of 8 bytes for size 10 leaves written at 8
    // and returns false.
    ok = ok && ! cancel && written == size && ::fsync (fd) == 0;
    ::close (fd);
    return ok;
}

std::vector<VeskUpdatePayload> FakeUpdatePlatform::unpack (const fs::path& artifact,
                                                           const VeskReleaseManifest& manifest,
                                                           const fs::path& workspace, const std::atomic<bool>& cancel)
{
    ++unpacks;
    if (throwOnUnpack)
        throw std::runtime_error ("unpack failed hard");
    std::ifstream in (artifact, std::ios::binary);
    const std::string content (std::istreambuf_iterator<char> (in), {});
    if (cancel || content.empty())
        return {};

    std::vector<VeskUpdatePayload> payloads;
    int index = 0;
    for (const auto format : payloadFormats)
    {
        // Each payload in a folder of its own, so duplicates do not collide.
        const auto bundle = workspace / "unpacked" / std::to_string (index++)
                            / ("Payload" + std::string (veskPluginFormatExtension (format)));
        // Each payload's binary holds the artifact text plus a space and the format name, so a
        // test can tell which bundle was installed where.
        makeVersionedBundle (bundle, manifest.version, content + " " + std::string (veskPluginFormatName (format)));
        payloads.push_back ({ format, bundle });
    }
    return payloads;
}

bool FakeUpdatePlatform::verifyBundle (const fs::path& bundle, VeskSku, const std::string& version,
                                       const std::atomic<bool>& cancel)
{
    const int number = ++verifications;
    // The hook gets this call's number before the verdict, letting a test act on one specific
    // verification.
    if (onVerifyBundle)
        onVerifyBundle (number, bundle);
    // Passes only when the version read back from the bundle's Info.plist equals the expected one,
    // as makeVersionedBundle writes it.
    return bundlesValid && ! cancel && ! version.empty() && readVeskBundleVersion (bundle) == version;
}

bool FakeUpdatePlatform::hostsIdle (const std::vector<fs::path>& bundles, const std::atomic<bool>&)
{
    ++hostChecks;
    {
        const std::lock_guard lock (mutex);
        hostChecked.push_back (bundles);
    }
    // Answers with the test's idle flag whatever the bundles are.
    return idle;
}

bool FakeUpdatePlatform::releaseWorkspace (const fs::path&)
{
    ++releases;
    return true;
}

} // namespace quillfen::vesk::test
