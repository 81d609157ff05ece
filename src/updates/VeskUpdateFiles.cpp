#include "updates/VeskUpdateFiles.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfen::vesk::updatefiles
{
namespace platform = quillfen::platform;

namespace
{

/** A number read from a record must be a whole token: "7commit" or "1+3" is not two tokens. */
bool atTokenEnd (std::istream& in)
{
    const auto next = in.peek();
    return next == std::char_traits<char>::eof() || std::isspace (next) != 0;
}

bool isRecordFormat (int value)
{
    return value == static_cast<int> (VeskPluginFormat::audioUnit) ||
           value == static_cast<int> (VeskPluginFormat::vst3) ||
           value == static_cast<int> (VeskPluginFormat::standalone);
}

/** The last component of a path, ignoring one trailing separator; empty for "/", "." and "..". */
std::string leafName (const std::filesystem::path& path)
{
    auto leaf = path.filename();
    if (leaf.empty())
        leaf = path.parent_path().filename();
    if (leaf == "." || leaf == "..")
        return {};
    return leaf.native();
}

std::filesystem::path withoutTrailingSeparator (const std::filesystem::path& path)
{
    return path.has_filename() ? path : path.parent_path();
}

bool sameInode (const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

//==============================================================================
std::filesystem::path record (const std::filesystem::path& stateFolder, VeskSku sku)
{
    return stateFolder / (std::string (veskProduct (sku).code) + ".transaction");
}

std::string serialize (const Group& group)
{
    std::string text = std::to_string (group.sequence);
    text += group.committed ? " commit" : " undo";
    for (const auto format : group.formats)
        text += " " + std::to_string (static_cast<int> (format));
    text += "\n";
    return text;
}

std::optional<Group> parseGroup (const std::string& text)
{
    std::istringstream in (text);
    Group group;
    std::string kind;
    if (!(in >> group.sequence) || ! atTokenEnd (in) || !(in >> kind))
        return std::nullopt;
    if (group.sequence < 1 || group.sequence > kMaxSequence || (kind != "commit" && kind != "undo"))
        return std::nullopt;
    group.committed = kind == "commit";

    for (;;)
    {
        // The text must end where the formats end: a token that is not a whole integer, or an
        // integer too large to read, refuses the record rather than ending the list.
        in >> std::ws;
        if (in.eof())
            break;

        int value = -1;
        if (!(in >> value) || ! atTokenEnd (in) || !isRecordFormat (value))
            return std::nullopt;

        const auto format = static_cast<VeskPluginFormat> (value);
        for (const auto seen : group.formats)
            if (seen == format)
                return std::nullopt;
        group.formats.push_back (format);
    }

    if (group.formats.empty())
        return std::nullopt;
    return group;
}

//==============================================================================
bool writeFileAt (int folder, const std::string& name, const std::string& text)
{
    const std::string temporary = name + ".tmp";
    if (::unlinkat (folder, temporary.c_str(), 0) != 0 && errno != ENOENT)
        return false;

    const Fd file = platform::openAt (folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!file.valid())
        return false;

    // A failed write leaves the temporary file; the next write removes it first.
    return platform::writeAll (file.get(), text.data(), text.size()) && platform::syncFd (file.get()) &&
           platform::renameAt (folder, temporary.c_str(), folder, name.c_str()) && platform::syncFd (folder);
}

std::string readFileAt (int folder, const std::string& name, std::size_t maxBytes, bool singleLink)
{
    const Fd file = platform::openAt (folder, name.c_str(), O_RDONLY | O_NONBLOCK);
    struct stat info
    {
    };
    if (!platform::statFd (file.get(), info) || !S_ISREG (info.st_mode))
        return {};
    if ((singleLink && info.st_nlink != 1) || info.st_size < 1 || static_cast<std::uint64_t> (info.st_size) > maxBytes)
        return {};

    std::string text (static_cast<std::size_t> (info.st_size), '\0');
    const auto got = platform::readRetrying (file.get(), text.data(), text.size());
    if (got < 0 || static_cast<std::size_t> (got) != text.size())
        return {};
    return text;
}

bool save (const std::filesystem::path& path, const std::string& text)
{
    const auto name = leafName (path);
    const Fd parent = platform::openParentFolder (withoutTrailingSeparator (path));
    return !name.empty() && parent.valid() && writeFileAt (parent.get(), name, text);
}

std::string read (const std::filesystem::path& path)
{
    const auto name = leafName (path);
    const Fd parent = platform::openParentFolder (withoutTrailingSeparator (path));
    if (name.empty() || !parent.valid())
        return {};
    return readFileAt (parent.get(), name, kMaxRecordBytes, false);
}

bool removeRecord (const std::filesystem::path& path)
{
    const auto name = leafName (path);
    const Fd parent = platform::openParentFolder (withoutTrailingSeparator (path));
    return !name.empty() && parent.valid() && ::unlinkat (parent.get(), name.c_str(), 0) == 0 &&
           platform::syncFd (parent.get());
}

//==============================================================================
bool safeDirectory (const std::filesystem::path& path, bool create, bool strict)
{
    if (!path.is_absolute() || path.native() != path.lexically_normal().native())
        return false;

    // Walk down from the root through descriptors, so no component can be swapped for a link
    // between its check and its use. O_PATH descriptors need only search permission, as a walk
    // by path does: an ancestor that others may search but not list is passed through.
    const auto searchFolder = [] (int folder, const char* name)
    { return platform::openAt (folder, name, O_PATH | O_DIRECTORY); };
    Fd current = searchFolder (AT_FDCWD, path.root_path().c_str());
    if (!current.valid())
        return false;

    for (const auto& component : path.relative_path())
    {
        const auto& name = component.native();
        if (name.empty()) // a trailing separator
            continue;

        struct stat info
        {
        };
        if (!platform::statAt (current.get(), name.c_str(), info))
        {
            if (errno != ENOENT || !create)
                return false;
            if (::mkdirat (current.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
            if (!platform::statAt (current.get(), name.c_str(), info))
                return false;
        }
        if (!S_ISDIR (info.st_mode))
            return false;

        Fd next = searchFolder (current.get(), name.c_str());
        struct stat opened
        {
        };
        if (!platform::statFd (next.get(), opened) || !sameInode (opened, info))
            return false;
        current = std::move (next);
    }

    struct stat folder
    {
    };
    if (!platform::statFd (current.get(), folder))
        return false;
    return platform::isPrivateFolder (folder, strict);
}

bool removeOwnedTree (const std::filesystem::path& path)
{
    const auto trimmed = withoutTrailingSeparator (path);
    struct stat top
    {
    };
    if (::lstat (trimmed.c_str(), &top) != 0)
        return errno == ENOENT;
    if (!S_ISDIR (top.st_mode))
        return false;

    const auto name = leafName (trimmed);
    const Fd parent = platform::openParentFolder (trimmed);
    if (name.empty() || !parent.valid())
        return false;

    const Fd folder = platform::openFolderAt (parent.get(), name.c_str());
    struct stat opened
    {
    };
    if (!platform::statFd (folder.get(), opened) || !sameInode (opened, top))
        return false;

    // Check the whole tree first, so a tree holding another volume loses nothing. Where the
    // kernel reports mount ids, every entry must also lie on the top folder's mount: a bind mount
    // keeps the device number, and removing through it would delete what lies outside the tree.
    const auto topMount = platform::mountIdAt (parent.get(), name.c_str());
    const auto sameMount = [&top, &topMount] (const platform::TreeEntry& entry)
    {
        return entry.info->st_dev == top.st_dev
               && (!topMount || platform::mountIdAt (entry.folder, entry.name) == topMount);
    };
    const bool sameDevice = platform::walkTreeAt (folder.get(), sameMount);
    if (!sameDevice)
        return false;

    return platform::removeContentsAt (folder.get()) && ::unlinkat (parent.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

} // namespace quillfen::vesk::updatefiles
