/*
 * Exercises the platform descriptor layer against a real scratch folder. It covers the owning Fd
 * wrapper's close-once rules, relative opens that refuse a symbolic link as the last component,
 * atomic rename variants, non-blocking exclusive locks tried from this process and from a forked
 * child, a tree walk that does not enter linked folders, and the free-space query. Each test makes
 * its own ScratchFolder and opens a base folder with openFolder. It then passes that raw
 * descriptor to the *At calls, and every Fd closes when its scope ends.
 */
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/FileDescriptors.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
namespace platform = quillfen::platform;
using quillfen::testing::readTextFile;
using quillfen::testing::ScratchFolder;
using quillfen::testing::writeTextFile;

namespace
{

// Asks only for the descriptor flags. F_GETFD returns -1 once the number is closed, so this tells
// open from closed without touching the file's offset or status.
bool descriptorIsOpen (int fd)
{
    return ::fcntl (fd, F_GETFD) != -1;
}

} // namespace

TEST (OwnedDescriptor, ClosesOnceWhenDestroyedMovedOrReset)
{
    // Declared outside the block so the number can still be checked after every Fd that held it is
    // gone.
    int raw = -1;
    {
        platform::Fd first (::open ("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = first.get();
        ASSERT_TRUE (first.valid());

        platform::Fd second (std::move (first));
        // The moved-from Fd gives up ownership, so only one object is left to close raw.
        EXPECT_FALSE (first.valid());
        EXPECT_EQ (second.get(), raw);

        platform::Fd third;
        third = std::move (second);
        // Still open after a move construction and a move assignment into an empty Fd, so neither
        // move closed it.
        EXPECT_TRUE (descriptorIsOpen (raw));
    }
    // Leaving the block destroys first, second and third. Only third still owned raw, and its
    // destructor closed it exactly once.
    EXPECT_FALSE (descriptorIsOpen (raw));

    platform::Fd kept (::open ("/dev/null", O_RDONLY | O_CLOEXEC));
    // release hands back the number without closing it and leaves kept empty. The caller owns the
    // number until reset adopts it again, and the argument-less reset below closes it.
    const int released = kept.release();
    EXPECT_FALSE (kept.valid());
    EXPECT_TRUE (descriptorIsOpen (released));
    kept.reset (released);
    kept.reset();
    EXPECT_FALSE (descriptorIsOpen (released));
}

TEST (RelativeOpening, NeverFollowsALinkInTheLastComponent)
{
    ScratchFolder scratch;
    fs::create_directory (scratch / "folder");
    ASSERT_TRUE (writeTextFile (scratch / "file", "x"));
    fs::create_symlink (scratch / "file", scratch / "file-link");
    fs::create_directory_symlink (scratch / "folder", scratch / "folder-link");

    const auto base = platform::openFolder (scratch.path());
    ASSERT_TRUE (base.valid());

    EXPECT_TRUE (platform::openAt (base.get(), "file", O_RDONLY).valid());
    EXPECT_TRUE (platform::openFolderAt (base.get(), "folder").valid());
    // A link as the last component is refused with ELOOP, which is the errno O_NOFOLLOW gives.
    EXPECT_FALSE (platform::openAt (base.get(), "file-link", O_RDONLY).valid());
    EXPECT_EQ (errno, ELOOP);
    EXPECT_FALSE (platform::openFolderAt (base.get(), "folder-link").valid());
    // A folder path ending in a link is refused as well, and the next line shows openFolderAt also
    // refuses a plain file.
    EXPECT_FALSE (platform::openFolder (scratch / "folder-link").valid());
    EXPECT_FALSE (platform::openFolderAt (base.get(), "file").valid());

    // O_CREAT through a dangling link must not create its target.
    fs::create_symlink (scratch / "target", scratch / "dangling");
    // If the link were followed, O_CREAT would create scratch/target. The next line checks that
    // nothing was created.
    EXPECT_FALSE (platform::openAt (base.get(), "dangling", O_RDWR | O_CREAT, 0600).valid());
    EXPECT_FALSE (fs::exists (scratch / "target"));

    // Opens the folder that holds the last component, which need not exist. Equal inode numbers
    // prove the descriptor is scratch/folder itself.
    const auto parent = platform::openParentFolder (scratch / "folder" / "anything");
    struct stat viaParent
    {
    }, direct{};
    ASSERT_TRUE (platform::statFd (parent.get(), viaParent));
    ASSERT_EQ (::stat ((scratch / "folder").c_str(), &direct), 0);
    EXPECT_EQ (viaParent.st_ino, direct.st_ino);
}

TEST (AtomicRenames, ExchangeSwapsAndNoReplaceRefusesAnExistingTarget)
{
    ScratchFolder scratch;
    ASSERT_TRUE (writeTextFile (scratch / "a", "A"));
    ASSERT_TRUE (writeTextFile (scratch / "b", "B"));
    const auto base = platform::openFolder (scratch.path());

    // exchangeAt swaps two existing names in one step. It fails when either name is missing, as
    // the check after the swap shows.
    ASSERT_TRUE (platform::exchangeAt (base.get(), "a", base.get(), "b"));
    EXPECT_EQ (readTextFile (scratch / "a"), "B");
    EXPECT_EQ (readTextFile (scratch / "b"), "A");

    EXPECT_FALSE (platform::exchangeAt (base.get(), "a", base.get(), "missing"));
    // The no-replace rename fails with EEXIST and leaves b's contents untouched. The plain
    // renameAt further down does replace an existing target.
    EXPECT_FALSE (platform::renameNoReplaceAt (base.get(), "a", base.get(), "b"));
    EXPECT_EQ (errno, EEXIST);
    EXPECT_EQ (readTextFile (scratch / "b"), "A");

    ASSERT_TRUE (platform::renameNoReplaceAt (base.get(), "a", base.get(), "c"));
    EXPECT_FALSE (fs::exists (scratch / "a"));
    EXPECT_EQ (readTextFile (scratch / "c"), "B");

    ASSERT_TRUE (platform::renameAt (base.get(), "c", base.get(), "b"));
    EXPECT_EQ (readTextFile (scratch / "b"), "B");
}

TEST (ExclusiveLocks, ASecondHolderIsRefusedAtOnceInThisProcessAndAnother)
{
    ScratchFolder scratch;
    const auto base = platform::openFolder (scratch.path());
    auto first = platform::openAt (base.get(), "lock", O_RDWR | O_CREAT, 0600);
    const auto second = platform::openAt (base.get(), "lock", O_RDWR);
    ASSERT_TRUE (first.valid() && second.valid());

    ASSERT_TRUE (platform::lockExclusiveNow (first.get()));
    // The two opens above make separate open descriptions of one file, and the lock taken through
    // first blocks second even within one process. EWOULDBLOCK shows the attempt returns at once
    // instead of waiting.
    EXPECT_FALSE (platform::lockExclusiveNow (second.get()));
    EXPECT_EQ (errno, EWOULDBLOCK);

    // The child reopens the path and must be refused too. It uses _exit so the forked copy skips
    // gtest teardown, and exit code 0 tells the parent every condition held.
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int fd = ::open ((scratch / "lock").c_str(), O_RDWR | O_CLOEXEC);
        ::_exit (fd >= 0 && !platform::lockExclusiveNow (fd) && errno == EWOULDBLOCK ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);

    // Closing first's descriptor drops its lock, so second can now take it.
    first.reset();
    EXPECT_TRUE (platform::lockExclusiveNow (second.get()));
}

TEST (TreeWalk, VisitsEveryEntryWithoutEnteringLinkedFolders)
{
    ScratchFolder scratch;
    fs::create_directories (scratch / "tree" / "a" / "b");
    ASSERT_TRUE (writeTextFile (scratch / "tree" / "a" / "b" / "file", "x"));
    fs::create_directory (scratch / "elsewhere");
    ASSERT_TRUE (writeTextFile (scratch / "elsewhere" / "hidden", "x"));
    // Builds tree/a/b/file plus tree/a/link, a link to a folder outside the tree whose file
    // "hidden" must never be visited.
    fs::create_directory_symlink (scratch / "elsewhere", scratch / "tree" / "a" / "link");

    const auto tree = platform::openFolder (scratch / "tree");
    std::set<std::string> seen;
    ASSERT_TRUE (platform::walkTreeAt (tree.get(),
                                       [&seen] (const platform::TreeEntry& entry)
                                       {
                                           // Appends "@" when the entry's stat info is a link. The
                                           // expected set therefore shows that link was reported
                                           // as a link and never entered.
                                           seen.insert (std::string (entry.name) +
                                                        (S_ISLNK (entry.info->st_mode) ? "@" : ""));
                                           return true;
                                       }));
    EXPECT_EQ (seen, (std::set<std::string>{"a", "b", "file", "link@"}));

    int visits = 0;
    // A callback returning false stops the walk after its first entry, and walkTreeAt then returns
    // false.
    EXPECT_FALSE (platform::walkTreeAt (tree.get(),
                                        [&visits] (const platform::TreeEntry&)
                                        {
                                            ++visits;
                                            return false;
                                        }));
    EXPECT_EQ (visits, 1);

    // Empties tree but removes the link itself and not its target, so elsewhere/hidden survives.
    ASSERT_TRUE (platform::removeContentsAt (tree.get()));
    EXPECT_TRUE (fs::is_empty (scratch / "tree"));
    EXPECT_TRUE (fs::exists (scratch / "elsewhere" / "hidden"));
}

TEST (FreeSpace, ReportsTheBytesAvailableToTheUser)
{
    ScratchFolder scratch;
    const auto base = platform::openFolder (scratch.path());
    const auto available = platform::availableBytes (base.get());
    ASSERT_TRUE (available.has_value());
    EXPECT_GT (*available, 0u);
    // A failed query, here on descriptor -1, yields an empty optional rather than zero.
    EXPECT_FALSE (platform::availableBytes (-1).has_value());
}
