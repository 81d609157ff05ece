// The text of the bundle swap's small files: the journal written before an exchange and the
// receipt written after it. Only the bundle swap reads and writes them; they are apart so that the
// readers can be exercised on their own (the fuzz targets read them directly).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillfen::vesk::swaprecords
{

/** The release sequence and the inode of the bundle folder the updater installed last. */
struct Receipt
{
    std::uint64_t sequence = 0;
    std::uint64_t inode = 0;

    bool matches (std::uint64_t otherSequence, std::uint64_t otherInode) const
    {
        return sequence == otherSequence && inode == otherInode;
    }

    bool operator== (const Receipt&) const = default;
};

/** What a commit is about to exchange, written before the exchange. */
struct Journal
{
    std::uint64_t oldInode = 0;
    std::uint64_t newInode = 0;
    std::uint64_t oldSequence = 0;
    std::uint64_t newSequence = 0;
    std::uint64_t oldReceiptInode = 0;

    bool valid() const;

    bool operator== (const Journal&) const = default;
};

/** "sequence inode\n". */
std::string serialize (const Receipt& receipt);

/** The five numbers separated by single spaces, then "\n". */
std::string serialize (const Journal& journal);

/** Two whitespace-separated numbers and nothing else, the sequence 1 to 2^53 - 1 and the inode not
    0; anything else reads as sequence 0, inode 0. */
Receipt parseReceipt (const std::string& text);

/** Four or five whitespace-separated numbers and nothing else (a missing fifth equals the first),
    forming a valid journal; no value otherwise. */
std::optional<Journal> parseJournal (const std::string& text);

} // namespace quillfen::vesk::swaprecords
