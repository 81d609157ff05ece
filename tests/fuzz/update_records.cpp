// The updater's small record readers on any text: the transaction record, the bundle swap's
// journal and its receipt. A record that was read writes back to text that reads as the same
// record, and writing that again gives the same bytes; every accepted record keeps its rules.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "updates/VeskBundleSwapRecords.h"
#include "updates/VeskUpdateFiles.h"

namespace
{
using namespace quillfen::vesk;

/** The text split at the whitespace the readers skip. */
std::vector<std::string> tokens (const std::string& text)
{
    // Appending one blank to the text flushes the last word inside the loop, so no step is needed
    // after it; runs of separators give no empty words, e.g. "7 commit\n" yields {"7", "commit"}.
    std::vector<std::string> out;
    std::string current;
    for (const char c : text + " ")
    {
        // The six ASCII whitespace characters are the separators; any other byte, NUL included,
        // belongs to a word.
        if (std::string_view (" \t\n\v\f\r").find (c) != std::string_view::npos)
        {
            if (! current.empty())
                out.push_back (current);
            current.clear();
        }
        else
        {
            current += c;
        }
    }
    return out;
}

bool allDigits (const std::vector<std::string>& words)
{
    // An empty list, or an empty word, counts as all digits; signs and points do not, so "-1" or
    // "1.0" fail.
    return std::all_of (words.begin(), words.end(),
                        [] (const std::string& word) {
                            return std::all_of (word.begin(), word.end(), [] (char c) { return c >= '0' && c <= '9'; });
                        });
}
namespace records = quillfen::vesk::swaprecords;
constexpr std::uint64_t kMaxSequence = updatefiles::kMaxSequence;

// Parsing the same text twice must give equal results, so the reader keeps no state between calls;
// a refused text ends the check.
void checkGroup (const std::string& text)
{
    const auto group = updatefiles::parseGroup (text);
    VESK_FUZZ_CHECK (updatefiles::parseGroup (text) == group);
    if (! group)
        return;

    VESK_FUZZ_CHECK (group->sequence >= 1 && group->sequence <= kMaxSequence);
    const auto words = tokens (text);
    // An accepted record is exactly a sequence word, a state word and one word per format.
    VESK_FUZZ_CHECK (words.size() == 2 + group->formats.size());
    VESK_FUZZ_CHECK (words[1] == (group->committed ? "commit" : "undo"));
    VESK_FUZZ_CHECK (! group->formats.empty() && group->formats.size() <= 3);
    for (std::size_t i = 0; i < group->formats.size(); ++i)
    {
        const auto format = group->formats[i];
        VESK_FUZZ_CHECK (format == VeskPluginFormat::audioUnit || format == VeskPluginFormat::vst3
                         || format == VeskPluginFormat::standalone);
        // A count of one for each format means the list holds no repeats.
        VESK_FUZZ_CHECK (std::count (group->formats.begin(), group->formats.end(), format) == 1);
    }

    const auto written = updatefiles::serialize (*group);
    // The written record is a single line whose only line feed ends it.
    VESK_FUZZ_CHECK (written.ends_with ("\n") && written.find ('\n') == written.size() - 1);
    const auto reread = updatefiles::parseGroup (written);
    VESK_FUZZ_CHECK (reread == group);
    // Writing the re-read record must give the same bytes, so one round through serialize and
    // parseGroup reaches a fixed point.
    VESK_FUZZ_CHECK (updatefiles::serialize (*reread) == written);
}

// parseReceipt returns a plain value, and a default-made Receipt marks a refused text, so
// comparing with Receipt{} plays the part an empty optional plays for the other two readers.
void checkReceipt (const std::string& text)
{
    const auto receipt = records::parseReceipt (text);
    VESK_FUZZ_CHECK (records::parseReceipt (text) == receipt);
    if (receipt == records::Receipt{})
        return;

    VESK_FUZZ_CHECK (receipt.sequence >= 1 && receipt.sequence <= kMaxSequence && receipt.inode != 0);
    const auto words = tokens (text);
    // Receipt text is exactly two words of digits.
    VESK_FUZZ_CHECK (words.size() == 2 && allDigits (words));
    const auto written = records::serialize (receipt);
    VESK_FUZZ_CHECK (records::parseReceipt (written) == receipt);
    VESK_FUZZ_CHECK (records::serialize (records::parseReceipt (written)) == written);
}

void checkJournal (const std::string& text)
{
    const auto journal = records::parseJournal (text);
    VESK_FUZZ_CHECK (records::parseJournal (text) == journal);
    if (! journal)
        return;

    VESK_FUZZ_CHECK (journal->valid());
    const auto words = tokens (text);
    // Journal text is four or five digit-only words, so one field may be left out.
    VESK_FUZZ_CHECK ((words.size() == 4 || words.size() == 5) && allDigits (words));
    VESK_FUZZ_CHECK (journal->newInode != 0 && journal->newSequence >= 1 && journal->newSequence <= kMaxSequence);
    // The old sequence may equal the new one but never exceed it.
    VESK_FUZZ_CHECK (journal->oldSequence <= journal->newSequence);
    const auto written = records::serialize (*journal);
    const auto reread = records::parseJournal (written);
    VESK_FUZZ_CHECK (reread == journal);
    VESK_FUZZ_CHECK (records::serialize (*reread) == written);
}

} // namespace

// Each fuzz input goes through all three readers in turn; returning 0 is the libFuzzer convention
// for an input that was handled.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = quillfen::fuzz::textOf (data, size);
    checkGroup (text);
    checkReceipt (text);
    checkJournal (text);
    return 0;
}
