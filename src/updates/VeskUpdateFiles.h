// The updater's small state files and private folders: the transaction record of one
// installation, the atomic write and whole read of small files relative to a folder descriptor,
// the private-folder check and the removal of a folder tree the updater owns. The installation,
// the start-up recovery and the bundle swap build on these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/VeskProducts.h"
#include "platform/FileDescriptors.h"

namespace quillfen::vesk::updatefiles
{

using Fd = quillfen::platform::Fd;

/** Largest sequence a record or an approval may carry (2^53 - 1). */
inline constexpr std::uint64_t kMaxSequence = 9007199254740991ull;

/** Longest transaction record accepted when read back. */
inline constexpr std::size_t kMaxRecordBytes = 16384;

/** The content of one transaction record. */
struct Group
{
    std::uint64_t sequence = 0;
    bool committed = false; // false: undo record; true: commit record
    std::vector<VeskPluginFormat> formats;

    bool operator== (const Group&) const = default;
};

/** The record file of a product in the update state folder: stateFolder / (code + ".transaction"). */
std::filesystem::path record (const std::filesystem::path& stateFolder, VeskSku sku);

/** One line: sequence, "undo" or "commit", the format values, each after one space, then "\n". */
std::string serialize (const Group& group);

/** Whitespace-separated sequence, kind and formats; no value for anything malformed. */
std::optional<Group> parseGroup (const std::string& text);

/** Replaces the file atomically through path + ".tmp" (created exclusively, 0600), synced,
    renamed into place and followed by a sync of the parent folder. */
bool save (const std::filesystem::path& path, const std::string& text);

/** The whole file when it is a regular file (not a link) of 1 to 16384 bytes; else empty. */
std::string read (const std::filesystem::path& path);

/** Unlinks the file and syncs its folder; false when any of it fails (a missing file too). */
bool removeRecord (const std::filesystem::path& path);

/** True when `path` is absolute and lexically normal, every component below the root is a real
    folder (created with mode 0700 when missing and `create` is set), and the folder itself
    belongs to the effective user without write permission for group or others (with `strict`:
    no permission at all). */
bool safeDirectory (const std::filesystem::path& path, bool create, bool strict);

/** Removes a folder tree that lies wholly on the folder's own device, never following links.
    True for a missing path; false, removing nothing, for a link, a non-folder or a tree that
    holds a mount point. */
bool removeOwnedTree (const std::filesystem::path& path);

//==============================================================================
// Relative to an opened folder

/** The atomic small-file write: remove name + ".tmp" (ENOENT is fine), create it exclusively
    with mode 0600 without following links, write all of `text`, fsync it, rename it to `name`,
    fsync the folder. */
bool writeFileAt (int folder, const std::string& name, const std::string& text);

/** The whole of `name` when it is a regular file (not a link) of 1 to `maxBytes` bytes, read with
    one read call; with `singleLink` it must also have exactly one link. Empty otherwise. */
std::string readFileAt (int folder, const std::string& name, std::size_t maxBytes, bool singleLink);

} // namespace quillfen::vesk::updatefiles
