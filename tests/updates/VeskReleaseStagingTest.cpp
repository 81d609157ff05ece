/*
 * Exercises stageVeskRelease, which verifies an approval token and then copies a downloaded file
 * into a private cache folder under a name built from product, sequence and digest; it also tests
 * the FdInput reader. The fixture writes a download of known content and signs an approval for it.
 * Tests check the staged copy and its modes, and the status and cache contents when the approval,
 * the download, the cache folder, the lock file or the disk is at fault. Others check that the
 * lock excludes other threads and processes, then drive FdInput with scripted reads and a real
 * file.
 */
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/MountNamespace.h"
#include "support/ReleaseSigning.h"
#include "support/ScratchFolder.h"
#include "updates/VeskFdInput.h"
#include "updates/VeskRelease.h"

namespace fs = std::filesystem;
using namespace quillfen::vesk;
using quillfen::testing::permissionsOf;
using quillfen::testing::readTextFile;
using quillfen::testing::ReleasePayload;
using quillfen::testing::ScratchFolder;
using quillfen::testing::sha256Hex;
using quillfen::testing::TestReleaseSigner;
using quillfen::testing::writeTextFile;

namespace
{

constexpr auto kKid = "release-stage";
constexpr auto kSku = "marrow-comp";

// A missing or unreadable folder gives an empty set, because the error_code overload of
// directory_iterator reports errors instead of throwing.
std::set<std::string> entriesOf (const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator (folder, error))
        names.insert (entry.path().filename().string());
    return names;
}

// True if any entry in the folder ends in .partial, the suffix the leftover tests put on the
// staged name.
bool holdsPartial (const fs::path& folder)
{
    for (const auto& name : entriesOf (folder))
        if (name.ends_with (".partial"))
            return true;
    return false;
}

/** A private cache folder, a download of a little more than three copy buffers, and its approval. */
class Staging : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 3 × 65536 + 1234 = 197842 bytes; the pattern (i × 7919) >> 3 keeps the bytes varied, so
        // a changed byte changes the digest.
        content.resize (3 * 65536 + 1234);
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char> ((i * 7919u) >> 3);
        ASSERT_TRUE (writeTextFile (download, content));
        fs::create_directory (cache);
        // The cache must be mode 0700; a later test shows that wider modes make staging report
        // cacheUnavailable.
        ASSERT_EQ (::chmod (cache.c_str(), 0700), 0);
        // The approval states the content's exact size and digest, with sequence 12.
        token = signer.token (ReleasePayload::valid (kKid, kSku, 12, content.size(), sha256Hex (content)).text());
        // The expected final name: product, sequence and lower-case hex digest, as in
        // marrow-comp-12-<64 hex digits>.dmg.
        stagedName = std::string (kSku) + "-12-" + sha256Hex (content) + ".dmg";
    }

    // Stages from any path into the fixture cache with installed sequence 0.
    VeskStagedRelease stage (const fs::path& from) const
    {
        return stageVeskRelease (token, keys, kSku, 0, from, cache);
    }

    VeskStagedRelease stage() const { return stage (download); }

    // The manifest the approval yields, for calling verifyVeskReleaseArtifact directly.
    VeskReleaseManifest manifest() const { return verifyVeskRelease (token, keys, kSku, 0).manifest; }

    ScratchFolder scratch;
    fs::path cache = scratch / "cache";
    fs::path download = scratch / "download";
    std::string content;
    TestReleaseSigner signer{3};
    VeskReleaseKeys keys{{kKid, signer.publicKey()}};
    std::string token;
    std::string stagedName;
};

} // namespace

//==============================================================================
TEST_F (Staging, AVerifiedDownloadIsCopiedIntoAPrivateFileUnderItsFinalName)
{
    const auto staged = stage();

    ASSERT_EQ (staged.result.status, VeskReleaseStatus::verified);
    EXPECT_EQ (staged.path, cache / stagedName);
    EXPECT_EQ (staged.result.manifest.sequence, 12u);
    EXPECT_EQ (readTextFile (staged.path), content);
    EXPECT_EQ (permissionsOf (staged.path), 0600);
    // Staging creates the lock file and leaves it behind with mode 0600; the cache then holds only
    // it and the final file.
    EXPECT_EQ (permissionsOf (cache / ".stage.lock"), 0600);
    EXPECT_EQ (entriesOf (cache), (std::set<std::string>{stagedName, ".stage.lock"}));
    // The download itself is copied, not moved or changed.
    EXPECT_EQ (readTextFile (download), content);
    EXPECT_EQ (verifyVeskReleaseArtifact (staged.path, staged.result.manifest), VeskReleaseStatus::verified);
}

TEST_F (Staging, AnApprovalThatFailsKeepsItsOwnStatusAndNeverOpensTheCache)
{
    const VeskReleaseKeys otherKeys{{"release-other", signer.publicKey()}};
    // The key set lacks the token's kid, so the approval fails and nothing, not even the lock
    // file, appears in the cache.
    const auto staged = stageVeskRelease (token, otherKeys, kSku, 0, download, cache);
    EXPECT_EQ (staged.result.status, VeskReleaseStatus::untrustedKey);
    EXPECT_TRUE (staged.path.empty());
    EXPECT_TRUE (entriesOf (cache).empty());

    EXPECT_EQ (stageVeskRelease (token, keys, "lumen-eq", 0, download, cache).result.status,
               VeskReleaseStatus::wrongProduct);
    // A missing cache with a failing approval still reports untrustedKey, so the approval is
    // checked first; only a good approval exposes the missing folder as cacheUnavailable.
    EXPECT_EQ (stageVeskRelease (token, otherKeys, kSku, 0, download, scratch / "no-cache").result.status,
               VeskReleaseStatus::untrustedKey);
    EXPECT_EQ (stageVeskRelease (token, keys, kSku, 0, download, scratch / "no-cache").result.status,
               VeskReleaseStatus::cacheUnavailable);
    EXPECT_TRUE (entriesOf (cache).empty());
}

TEST_F (Staging, ADownloadThatIsNotExactlyTheApprovedFileIsRefusedByBothChecks)
{
    const auto plant = [this] (const std::string& name, const std::string& data)
    {
        EXPECT_TRUE (writeTextFile (scratch / name, data));
        return scratch / name;
    };
    auto changed = content;
    changed[content.size() / 2] ^= 0x20;

    const fs::path link = scratch / "link";
    fs::create_symlink (download, link);
    fs::create_directory (scratch / "folder");
    ASSERT_EQ (::mkfifo ((scratch / "pipe").c_str(), 0600), 0);

    // Each path differs from the approved file in size, content or kind. A symbolic link to the
    // right file is refused too, so the download is not read through a link. All must give
    // digestMismatch.
    const std::pair<const char*, fs::path> cases[] = {
        {"one byte short", plant ("short", content.substr (0, content.size() - 1))},
        {"one byte long", plant ("long", content + "x")},
        {"same size, one bit changed", plant ("changed", changed)},
        {"a link to the right file", link},
        {"missing", scratch / "missing"},
        {"a folder", scratch / "folder"},
        {"a named pipe", scratch / "pipe"},
    };
    for (const auto& [what, path] : cases)
    {
        SCOPED_TRACE (what);
        const auto staged = stage (path);
        EXPECT_EQ (staged.result.status, VeskReleaseStatus::digestMismatch);
        EXPECT_TRUE (staged.path.empty());
        EXPECT_EQ (staged.result.manifest.sha256, sha256Hex (content)); // the approval did verify
        EXPECT_EQ (verifyVeskReleaseArtifact (path, manifest()), VeskReleaseStatus::digestMismatch);
        // The lock file exists after each case, but no staged or partial file does.
        EXPECT_EQ (entriesOf (cache), (std::set<std::string>{".stage.lock"}));
    }

    auto upperCase = manifest();
    for (auto& c : upperCase.sha256)
        c = static_cast<char> (std::toupper (static_cast<unsigned char> (c)));
    // The digest comparison is case-sensitive: the same digest in upper case fails.
    EXPECT_EQ (verifyVeskReleaseArtifact (download, upperCase), VeskReleaseStatus::digestMismatch);
    EXPECT_EQ (verifyVeskReleaseArtifact (download, manifest()), VeskReleaseStatus::verified);
}

TEST_F (Staging, ACacheFolderThatIsNotPrivateIsUnavailable)
{
    // Any group or other permission bit makes the cache unavailable, and nothing is written into
    // it.
    for (const mode_t mode : {0750, 0701, 0710, 0755, 0770})
    {
        SCOPED_TRACE (mode);
        ASSERT_EQ (::chmod (cache.c_str(), mode), 0);
        EXPECT_EQ (stage().result.status, VeskReleaseStatus::cacheUnavailable);
        EXPECT_TRUE (entriesOf (cache).empty());
    }
    ASSERT_EQ (::chmod (cache.c_str(), 0700), 0);

    // A symbolic link to a good cache and a regular file given as the cache are both refused.
    fs::create_directory_symlink (cache, scratch / "cache-link");
    EXPECT_EQ (stageVeskRelease (token, keys, kSku, 0, download, scratch / "cache-link").result.status,
               VeskReleaseStatus::cacheUnavailable);
    EXPECT_EQ (stageVeskRelease (token, keys, kSku, 0, download, download).result.status,
               VeskReleaseStatus::cacheUnavailable);
    EXPECT_TRUE (entriesOf (cache).empty());

    // Only root can give the folder to another owner; with uid and gid 65534 it is no longer the
    // caller's, and staging refuses it.
    if (::geteuid() == 0)
    {
        ASSERT_EQ (::chown (cache.c_str(), 65534, 65534), 0);
        EXPECT_EQ (stage().result.status, VeskReleaseStatus::cacheUnavailable);
        EXPECT_TRUE (entriesOf (cache).empty());
    }
}

TEST_F (Staging, ALockFileThatIsALinkAFolderOrHardLinkedIsRefused)
{
    const auto lock = cache / ".stage.lock";
    ASSERT_TRUE (writeTextFile (scratch / "elsewhere", ""));

    // Each case plants something at the lock path, expects cacheUnavailable with no partial copy,
    // and removes it before the next case.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a symbolic link", [&] { fs::create_symlink (scratch / "elsewhere", lock); }},
        {"a dangling symbolic link", [&] { fs::create_symlink (scratch / "nothing", lock); }},
        {"a folder", [&] { fs::create_directory (lock); }},
        {"a file with a second hard link", [&] { fs::create_hard_link (scratch / "elsewhere", lock); }},
        {"a file of another owner",
         [&]
         {
             ASSERT_TRUE (writeTextFile (lock, ""));
             if (::geteuid() == 0)
             {
                 ASSERT_EQ (::chown (lock.c_str(), 65534, 65534), 0);
             }
         }},
    };
    for (const auto& [what, plant] : cases)
    {
        // The foreign-owner case needs root to chown; without root it would leave the caller's own
        // file, which is not a refusal case.
        if (std::string (what) == "a file of another owner" && ::geteuid() != 0)
            continue;
        SCOPED_TRACE (what);
        plant();
        EXPECT_EQ (stage().result.status, VeskReleaseStatus::cacheUnavailable);
        EXPECT_FALSE (holdsPartial (cache));
        // The dangling link's target must not be created, so the lock is not opened through the
        // link.
        EXPECT_FALSE (fs::exists (scratch / "nothing"));
        std::error_code error;
        fs::remove (lock, error);
    }
    // With the lock path clear again staging succeeds, so the refusals left nothing behind.
    EXPECT_EQ (stage().result.status, VeskReleaseStatus::verified);
}

TEST_F (Staging, ASecondStagerGetsBusyAtOnceFromAnotherThreadOrProcess)
{
    ASSERT_EQ (stage().result.status, VeskReleaseStatus::verified); // creates the lock file
    const int holder = ::open ((cache / ".stage.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE (holder, 0);
    // flock locks belong to an open file description, so this separate open blocks staging even
    // within the same process.
    ASSERT_EQ (::flock (holder, LOCK_EX | LOCK_NB), 0);

    VeskStagedRelease fromThread;
    // The thread must return busy rather than wait; if it waited, join would never return.
    std::thread other ([&] { fromThread = stage(); });
    other.join();
    EXPECT_EQ (fromThread.result.status, VeskReleaseStatus::busy);
    EXPECT_TRUE (fromThread.path.empty());

    // The forked child reports its staging status as its exit code, which waitpid reads back.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (static_cast<int> (stage().result.status));
    int status = -1;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), static_cast<int> (VeskReleaseStatus::busy));
    ::close (holder);

    // And the other way round: a lock held by another process.
    int ready[2];
    int release[2];
    ASSERT_EQ (::pipe (ready), 0);
    ASSERT_EQ (::pipe (release), 0);
    const pid_t lockHolder = ::fork();
    if (lockHolder == 0)
    {
        const int fd = ::open ((cache / ".stage.lock").c_str(), O_RDWR | O_CLOEXEC);
        // 'y' only if both the open and the non-blocking lock succeed.
        const char ok = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        [[maybe_unused]] auto sent = ::write (ready[1], &ok, 1);
        char go = 0;
        [[maybe_unused]] auto got = ::read (release[0], &go, 1);
        ::_exit (0);
    }
    char ok = 0;
    ASSERT_EQ (::read (ready[0], &ok, 1), 1);
    ASSERT_EQ (ok, 'y');
    EXPECT_EQ (stage().result.status, VeskReleaseStatus::busy);
    EXPECT_FALSE (holdsPartial (cache));
    const char go = 'g';
    ASSERT_EQ (::write (release[1], &go, 1), 1);
    ASSERT_EQ (::waitpid (lockHolder, &status, 0), lockHolder);
    for (const int fd : {ready[0], ready[1], release[0], release[1]})
        ::close (fd);

    // Once the holder has exited the lock is free, and staging succeeds.
    EXPECT_EQ (stage().result.status, VeskReleaseStatus::verified);
}

TEST_F (Staging, LeftOversOfAnEarlierStagingAreReplaced)
{
    const auto partial = cache / (stagedName + ".partial");
    // A leftover partial file and a stale file under the final name are both replaced by the new
    // copy.
    ASSERT_TRUE (writeTextFile (partial, "interrupted"));
    ASSERT_TRUE (writeTextFile (cache / stagedName, "stale copy"));

    const auto staged = stage();
    ASSERT_TRUE (staged.result.ok());
    EXPECT_EQ (readTextFile (staged.path), content);
    EXPECT_FALSE (fs::exists (partial));

    // A planted link under the ".partial" name is removed, never written through.
    ASSERT_TRUE (writeTextFile (scratch / "victim", "keep"));
    fs::create_symlink (scratch / "victim", partial);
    ASSERT_TRUE (stage().result.ok());
    // The link's target keeps its content, and the link itself is gone.
    EXPECT_EQ (readTextFile (scratch / "victim"), "keep");
    EXPECT_FALSE (fs::exists (partial));
}

TEST_F (Staging, APartialNameThatCannotBeRemovedFailsTheSave)
{
    const auto partial = cache / (stagedName + ".partial");
    // A non-empty folder at the partial name cannot be removed as a file, so the save fails, the
    // folder stays, and no final file appears.
    fs::create_directory (partial);
    ASSERT_TRUE (writeTextFile (partial / "inside", "x"));

    const auto staged = stage();
    EXPECT_EQ (staged.result.status, VeskReleaseStatus::saveFailed);
    EXPECT_TRUE (staged.path.empty());
    EXPECT_TRUE (fs::is_directory (partial)); // not ours to remove
    EXPECT_FALSE (fs::exists (cache / stagedName));
}

TEST_F (Staging, AFullDiskFailsTheSaveAndLeavesNoPartialFile)
{
    const auto small = scratch / "small";
    fs::create_directory (small);
    // A tmpfs of 64 KiB cannot hold the 197842-byte download, so the copy runs out of space; the
    // mount is made inside the private mount namespace run by this helper.
    const int status = quillfen::testing::runInPrivateMountNamespace (
        [&]
        {
            if (::mount ("vesk-test", small.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
                return quillfen::testing::kNoMountNamespace;
            const auto staged = stageVeskRelease (token, keys, kSku, 0, download, small);
            // Return codes name the failure: 10 plus the status for a wrong result, 30 for
            // leftovers, 0 for success.
            if (staged.result.status != VeskReleaseStatus::saveFailed || !staged.path.empty())
                return 10 + static_cast<int> (staged.result.status);
            if (holdsPartial (small) || entriesOf (small) != std::set<std::string>{".stage.lock"})
                return 30;
            return 0;
        });
    // A failed mount means no private namespace could be used here, so the test is skipped rather
    // than failed.
    if (status == quillfen::testing::kNoMountNamespace)
        GTEST_SKIP() << "no private mount namespace available";
    EXPECT_EQ (status, 0);
}

//==============================================================================
namespace
{

/** A read function that plays back a script: positive counts deliver that many bytes, 0 is
    the end of the file, and -1 fails with the scripted errno. */
struct ScriptedRead
{
    struct Step
    {
        ssize_t result;
        int error = 0;
    };
    std::vector<Step> steps;
    std::size_t next = 0;

    ssize_t operator() (int, void* buffer, std::size_t size)
    {
        // Once the script runs out, every call reports end of file.
        if (next >= steps.size())
            return 0;
        const auto step = steps[next++];
        if (step.result < 0)
        {
            errno = step.error;
            return -1;
        }
        // Never delivers more than the caller asked for, and the bytes are always 'x'.
        const auto count = std::min (static_cast<std::size_t> (step.result), size);
        std::memset (buffer, 'x', count);
        return static_cast<ssize_t> (count);
    }
};

} // namespace

TEST (FdInputStream, TellsAnEndAtTheExpectedLengthFromAShortOrFailedFile)
{
    struct Case
    {
        const char* what;
        std::vector<ScriptedRead::Step> steps;
        std::uint64_t expected;
        int firstRead;
        int delivered;
        bool failed;
        bool exhausted;
    };
    // Expected length is 10 throughout. Asking 16 with reads of 6, 4 and 0 gives 10 and ends
    // cleanly; 3, then EINTR, then 7 gives all 10 after a retry. An EIO or an end after 4 bytes
    // both stop at 4 and set hasFailed. One read of 12 delivers 12 and is exhausted but not
    // failed, and a request of 0 reads nothing and is not exhausted.
    const Case cases[] = {
        {"end exactly at the length", {{6}, {4}, {0}}, 10, 16, 10, false, true},
        {"interrupted reads are retried", {{3}, {-1, EINTR}, {7}}, 10, 10, 10, false, true},
        {"a read error", {{4}, {-1, EIO}}, 10, 16, 4, true, true},
        {"an end before the length", {{4}, {0}}, 10, 16, 4, true, true},
        {"bytes beyond the length", {{12}}, 10, 12, 12, false, true},
        {"nothing read yet", {}, 10, 0, 0, false, false},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        detail::FdInput input (-1, c.expected, ScriptedRead{c.steps});
        std::vector<char> buffer (64);
        // getTotalLength reports the expected length given to the constructor, not the file's
        // size.
        EXPECT_EQ (input.getTotalLength(), static_cast<juce::int64> (c.expected));
        EXPECT_EQ (input.read (buffer.data(), c.firstRead), c.delivered);
        EXPECT_EQ (input.getPosition(), c.delivered);
        EXPECT_EQ (input.hasFailed(), c.failed);
        EXPECT_EQ (input.isExhausted(), c.exhausted);
    }

    // A file longer than expected runs past the expected length, which the digest check refuses.
    detail::FdInput longer (-1, 10, ScriptedRead{{{10}, {5}, {0}}});
    std::vector<char> buffer (64);
    EXPECT_EQ (longer.read (buffer.data(), 10), 10);
    EXPECT_TRUE (longer.isExhausted());
    EXPECT_EQ (longer.read (buffer.data(), 64), 5);
    EXPECT_EQ (longer.getPosition(), 15);
    EXPECT_TRUE (longer.hasFailed());
}

TEST (FdInputStream, SetPositionStaysWithinTheExpectedLengthOfARealFile)
{
    ScratchFolder scratch;
    ASSERT_TRUE (writeTextFile (scratch / "file", "0123456789"));
    const int fd = ::open ((scratch / "file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    // ::read serves as the read function on a real descriptor.
    detail::FdInput input (fd, 10, ::read);

    // Positions below 0 or above the expected length of 10 are refused.
    EXPECT_FALSE (input.setPosition (-1));
    EXPECT_FALSE (input.setPosition (11));
    ASSERT_TRUE (input.setPosition (7));
    EXPECT_EQ (input.getPosition(), 7);
    char buffer[8]{};
    // From position 7 only 3 bytes remain, so a request for 8 returns "789" and ends cleanly.
    EXPECT_EQ (input.read (buffer, 8), 3);
    EXPECT_EQ (std::string (buffer, 3), "789");
    EXPECT_FALSE (input.hasFailed());
    EXPECT_TRUE (input.isExhausted());
    ::close (fd);

    // With descriptor -1, setPosition fails and the position stays at 0.
    detail::FdInput closed (-1, 10, ::read);
    EXPECT_FALSE (closed.setPosition (3));
    EXPECT_EQ (closed.getPosition(), 0);
}
