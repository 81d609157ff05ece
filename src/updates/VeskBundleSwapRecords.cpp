/*
 * Turns the swap's receipt and journal into one line of decimal text and reads them back strictly.
 * A shared tokenizer accepts only whitespace-separated decimal numbers, and each reader then
 * checks the count and the field rules. A damaged or foreign file therefore reads as an empty
 * receipt or as no journal, never as partial values.
 */
#include "updates/VeskBundleSwapRecords.h"

#include <vector>

#include "updates/VeskUpdateFiles.h"

namespace quillfen::vesk::swaprecords
{

namespace
{

bool validSequence (std::uint64_t sequence)
{
    return sequence >= 1 && sequence <= updatefiles::kMaxSequence;
}

/** Decimal numbers separated (and optionally surrounded) by whitespace; nothing else. No value for
    any other byte, a number that overflows 64 bits, or more than `most` numbers. */
std::optional<std::vector<std::uint64_t>> parseNumbers (const std::string& text, std::size_t most)
{
    std::vector<std::uint64_t> numbers;
    std::size_t i = 0;
    while (i < text.size())
    {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
        {
            ++i;
            continue;
        }
        // Parsing stops at the first byte that is neither whitespace nor a digit, and at a number
        // beyond `most`, so "1 2 3" read with most 2 fails instead of being cut short.
        if (c < '0' || c > '9' || numbers.size() == most)
            return std::nullopt;

        std::uint64_t value = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        {
            const auto digit = static_cast<std::uint64_t> (text[i] - '0');
            // value * 10 + digit fits in 64 bits exactly when value ≤ (UINT64_MAX − digit) / 10,
            // and this is tested before multiplying, so nothing wraps.
            if (value > (UINT64_MAX - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
        }
        numbers.push_back (value);
    }
    return numbers;
}

} // namespace

bool Journal::valid() const
{
    // The new side must be a real inode with a sequence in range. The old sequence must be lower,
    // or equal only when no old folder existed but a receipt did. A nonzero old sequence always
    // comes with a receipt inode, which any old folder must match. For example, "0 17 0 1" is
    // valid.
    if (newInode == 0 || ! validSequence (newSequence))
        return false;
    const bool orderOk =
        oldSequence < newSequence || (oldSequence == newSequence && oldInode == 0 && oldReceiptInode != 0);
    return orderOk && (oldSequence == 0) == (oldReceiptInode == 0) && (oldInode == 0 || oldInode == oldReceiptInode);
}

std::string serialize (const Receipt& receipt)
{
    return std::to_string (receipt.sequence) + " " + std::to_string (receipt.inode) + "\n";
}

std::string serialize (const Journal& journal)
{
    return std::to_string (journal.oldInode) + " " + std::to_string (journal.newInode) + " "
           + std::to_string (journal.oldSequence) + " " + std::to_string (journal.newSequence) + " "
           + std::to_string (journal.oldReceiptInode) + "\n";
}

Receipt parseReceipt (const std::string& text)
{
    const auto numbers = parseNumbers (text, 2);
    if (! numbers || numbers->size() != 2)
        return {};
    const Receipt receipt{ (*numbers)[0], (*numbers)[1] };
    if (! validSequence (receipt.sequence) || receipt.inode == 0)
        return {};
    return receipt;
}

std::optional<Journal> parseJournal (const std::string& text)
{
    const auto numbers = parseNumbers (text, 5);
    if (! numbers || numbers->size() < 4)
        return std::nullopt;
    const auto& n = *numbers;
    // With four numbers the receipt inode is taken from the old inode, so "12 17 3 4" reads as
    // receipt inode 12.
    const Journal journal{ n[0], n[1], n[2], n[3], n.size() == 5 ? n[4] : n[0] };
    if (! journal.valid())
        return std::nullopt;
    return journal;
}

} // namespace quillfen::vesk::swaprecords
