// Stages a large release file and compares each hash pass with `openssl dgst -sha256`, and the
// whole staging with `cp` + `sync` + one `openssl dgst` pass, on the same file.
// Usage: vesk_bench_stage_release [folder [size in MiB]]   (default: a new folder in /tmp, 1024 MiB)
// Every file it makes is removed before it ends.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <openssl/evp.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchTiming.h"
#include "support/ReleaseSigning.h"
#include "updates/VeskRelease.h"

// The process environment, handed unchanged to each spawned tool.
extern char** environ;

namespace
{
namespace fs = std::filesystem;
using namespace quillfen::vesk;
using Clock = std::chrono::steady_clock;

// Times one call of work in seconds and stores its success in ok; the next call overwrites ok, so
// callers read it right after each call.
double secondsOf (const std::function<bool()>& work, bool& ok)
{
    const auto start = Clock::now();
    ok = work();
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** Runs a system tool by absolute path with fixed arguments, its output discarded. */
bool runTool (std::vector<std::string> arguments)
{
    // The pointers point into the strings of arguments, the function's own copy, so they stay
    // valid through the spawn; posix_spawn needs the array ended by a null pointer.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The child's standard output goes to /dev/null; standard error is left as it is, so tool
    // errors still show.
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    // posix_spawn does not search PATH, so every caller passes an absolute path as the first
    // argument.
    const int spawned = ::posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    // Success only when the child exited normally with status 0; ending by a signal or with a
    // nonzero status counts as failure.
    return ::waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

/** A key that exists only in this run (derived at run time from a fixed seed), and an approval for
    the file it signs. */
struct Approval
{
    // Maps the key name "release-bench", the name the token's payload carries, to the signer's
    // public key.
    VeskReleaseKeys keys;
    std::string token;
};

Approval approve (std::uint64_t size, const std::string& sha256)
{
    const quillfen::testing::TestReleaseSigner signer (0x5b);
    Approval approval;
    approval.keys["release-bench"] = signer.publicKey();
    approval.token =
        signer.token (quillfen::testing::ReleasePayload::valid ("release-bench", "marrow-comp", 1, size, sha256).text());
    return approval;
}

/** Writes `size` bytes of pseudo-random data, synced, and returns their SHA-256 in hex. */
std::string writeReleaseFile (const fs::path& file, std::uint64_t size)
{
    // O_EXCL makes this fail on an existing file; the empty string returned then is what main
    // treats as failure.
    const int fd = ::open (file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    const std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr);

    // A 1 MiB buffer of 131072 eight-byte words, refilled for every chunk.
    std::vector<std::uint64_t> block ((1 << 20) / sizeof (std::uint64_t));
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    bool ok = true;
    for (std::uint64_t written = 0; ok && written < size;)
    {
        for (auto& word : block)
        {
            // Shift-and-xor steps on a 64-bit state give data that differ from block to block yet
            // are the same on every run.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // Full 1 MiB chunks until the last, which takes the rest; e.g. a size of 2.5 MiB gives two
        // chunks of 1048576 bytes and one of 524288.
        const auto count = static_cast<std::size_t> (std::min<std::uint64_t> (block.size() * 8, size - written));
        ok = ::write (fd, block.data(), count) == static_cast<ssize_t> (count);
        // The hash is taken from the buffer as it is written, so the file never has to be read
        // back to know its SHA-256.
        EVP_DigestUpdate (context.get(), block.data(), count);
        written += count;
    }
    // Synced before closing, so the file's data are on disk before any timed step starts.
    ok = ok && ::fsync (fd) == 0;
    ::close (fd);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex (context.get(), digest, &length);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
    {
        char pair[3];
        // Two lowercase hex digits per byte: the 32 bytes of a SHA-256 digest give 64 characters.
        std::snprintf (pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return ok ? hex : std::string();
}

void report (const char* what, double seconds, std::uint64_t bytes)
{
    // Rate in decimal megabytes per second; e.g. 1073741824 bytes in 2 s prints 536.9 MB/s.
    std::printf ("  %-48s %8.3f s  %8.1f MB/s\n", what, seconds, static_cast<double> (bytes) / seconds / 1.0e6);
}

} // namespace

int main (int argc, char** argv)
{
    using quillfen::bench::refuseArguments;
    const char* const usage = "vesk_bench_stage_release [folder [size in MiB]]";
    // It takes no option, so a first argument that looks like one is refused, not made a folder.
    if (argc > 3 || (argc > 1 && (argv[1][0] == '\0' || argv[1][0] == '-')))
        return refuseArguments (usage);
    std::uint64_t mebibytes = 1024;
    if (argc > 2)
    {
        // Bounded so that the space check below cannot overflow.
        const auto count = quillfen::bench::countArgument (argv[2], std::numeric_limits<std::uint64_t>::max() >> 22);
        if (! count)
            return refuseArguments (usage);
        mebibytes = *count;
    }
    // MiB to bytes: the default 1024 gives 1073741824.
    const std::uint64_t size = mebibytes << 20;

    fs::path folder;
    std::error_code error;
    if (argc > 1)
    {
        folder = fs::path (argv[1]) / "vesk-stage-bench";
        // create_directory returns false without an error when the folder already exists, hence
        // the two messages below.
        if (! fs::create_directory (folder, error))
        {
            std::fprintf (stderr, "cannot make %s: %s\n", folder.c_str(),
                          error ? error.message().c_str() : "it exists already");
            return 2;
        }
    }
    else
    {
        // mkdtemp replaces the six X's in place, so pattern then holds the new folder's name.
        char pattern[] = "/tmp/vesk-stage-bench-XXXXXX";
        if (::mkdtemp (pattern) == nullptr)
        {
            std::fprintf (stderr, "cannot make a folder in /tmp\n");
            return 2;
        }
        folder = pattern;
    }
    // Removes everything under folder, the release file, its copy and whatever staging left in
    // cache alike; every exit from here on calls it.
    const auto cleanUp = [&folder]
    {
        std::error_code ignored;
        fs::remove_all (folder, ignored);
    };

    ::chmod (folder.c_str(), 0700);
    const auto file = folder / "release.dmg";
    const auto copy = folder / "copy.dmg";
    const auto cache = folder / "cache";
    if (! fs::create_directory (cache, error))
    {
        std::fprintf (stderr, "cannot make %s\n", cache.c_str());
        cleanUp();
        return 2;
    }
    ::chmod (cache.c_str(), 0700);

    // The release file, its copy and the staged file live side by side: a size that cannot fit is
    // refused before the disk fills up.
    struct statvfs space
    {
    };
    // f_bavail counts blocks free to an unprivileged user, in units of f_frsize bytes.
    if (::statvfs (folder.c_str(), &space) != 0
        || static_cast<std::uint64_t> (space.f_bavail) * space.f_frsize < 3 * size)
    {
        std::fprintf (stderr,
                      "not enough free space in %s: %llu MiB need %llu MiB (the file, a copy, the staged file)\n",
                      folder.parent_path().c_str(), static_cast<unsigned long long> (mebibytes),
                      static_cast<unsigned long long> (3 * mebibytes));
        cleanUp();
        return 2;
    }

    std::printf ("Release file: %llu MiB in %s\n", static_cast<unsigned long long> (mebibytes), folder.c_str());
    const auto sha256 = writeReleaseFile (file, size);
    const auto approval = approve (size, sha256);
    // The manifest from this check is what both hash passes below verify their files against.
    const auto verified = verifyVeskRelease (approval.token, approval.keys, "marrow-comp", 0);
    if (sha256.empty() || !verified.ok())
    {
        std::printf ("could not prepare the release file or its approval\n");
        cleanUp();
        return 2;
    }

    bool ok = true;
    bool allOk = true;
    // Flushing dirty data before each step keeps writeback left over from an earlier step out of
    // the next step's time.
    const auto settle = [] { ::sync(); };

    // Warm the page cache for the file, so every reader below starts from the same state.
    settle();
    // Reading the whole file once fills the page cache; its time and result are discarded.
    secondsOf ([&] { return runTool ({"/usr/bin/cat", file.string()}); }, ok);

    settle();
    const double openssl = secondsOf (
        [&] {
            return runTool ({"/usr/bin/openssl", "dgst", "-sha256", file.string()});
        },
        ok);
    allOk &= ok;

    settle();
    const double hashDownload = secondsOf (
        [&] { return verifyVeskReleaseArtifact (file, verified.manifest) == VeskReleaseStatus::verified; }, ok);
    allOk &= ok;

    settle();
    const double cp = secondsOf ([&] { return runTool ({"/usr/bin/cp", file.string(), copy.string()}); }, ok);
    allOk &= ok;
    // The sync is timed apart from cp and both go into the baseline, so the baseline includes
    // getting the copy's data to disk.
    const double sync = secondsOf ([&] { return runTool ({"/usr/bin/sync"}); }, ok);
    allOk &= ok;
    // The copy only serves the cp timing and is gone before staging starts.
    fs::remove (copy, error);

    settle();
    VeskStagedRelease staged;
    const double staging = secondsOf (
        [&]
        {
            // staged is kept outside the lambda so the next hash pass can check the file at
            // staged.path.
            staged = stageVeskRelease (approval.token, approval.keys, "marrow-comp", 0, file, cache);
            return staged.result.ok();
        },
        ok);
    allOk &= ok;

    settle();
    const double hashStaged = secondsOf (
        [&] { return verifyVeskReleaseArtifact (staged.path, verified.manifest) == VeskReleaseStatus::verified; }, ok);
    allOk &= ok;

    std::printf ("Timings (page cache warm; dirty data synced before each step):\n");
    report ("openssl dgst -sha256", openssl, size);
    report ("hash pass: verifyVeskReleaseArtifact (download)", hashDownload, size);
    report ("hash pass: verifyVeskReleaseArtifact (staged)", hashStaged, size);
    report ("cp", cp, size);
    report ("sync after cp", sync, size);
    report ("stageVeskRelease (copy, hash, fsync, rename)", staging, size);

    const double baseline = cp + sync + openssl;
    // Above 1 means the hash pass beat openssl; e.g. openssl in 2.0 s and a pass in 2.4 s give
    // 0.83, which meets the 0.80 target.
    const double ratioDownload = openssl / hashDownload;
    const double ratioStaged = openssl / hashStaged;
    // E.g. cp 1.0 s + sync 0.5 s + openssl 2.0 s make a 3.5 s baseline; staging in 4.9 s gives
    // 1.40, within 1.50.
    const double stagingRatio = staging / baseline;
    std::printf ("Hash throughput relative to openssl: %.2f (download), %.2f (staged); target >= 0.80\n", ratioDownload,
                 ratioStaged);
    std::printf ("Staging time relative to cp + sync + openssl dgst (%.3f s): %.2f; target <= 1.50\n", baseline,
                 stagingRatio);

    // A failed step counts as a miss whatever the ratios: exit code 0 only when every target is
    // met, 1 otherwise, while setup failures above exit with 2.
    const bool targetsMet = allOk && ratioDownload >= 0.8 && ratioStaged >= 0.8 && stagingRatio <= 1.5;
    std::printf ("%s\n", !allOk ? "A step failed." : (targetsMet ? "Targets met." : "Targets missed."));
    cleanUp();
    return targetsMet ? 0 : 1;
}
