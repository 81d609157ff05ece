#include "platform/PropertyList.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include <plist/plist.h>

#include "platform/FileDescriptors.h"

namespace quillfen::platform
{
namespace
{

/** Deepest nesting read, in elements (XML) or containers (binary). The parser descends once per
    level, and so does freeing its result, so a deeper list could exhaust the stack; the property
    lists of bundles nest a few levels. */
constexpr int kMaxPropertyListDepth = 64;

/** Most objects a binary list may expand to. An object may be referred to many times and the parser
    copies it for each reference, so a small file could otherwise expand without bound. */
constexpr std::size_t kMaxBinaryObjectVisits = 262144;

//==============================================================================
// Text

/** Whether `text` is valid UTF-8 (shortest forms, no surrogates, at most U+10FFFF) holding no
    control character that XML forbids. Bytes that are not UTF-8 would reach the parser and its
    callers as whatever they happen to decode to. */
bool validText (std::string_view text)
{
    for (std::size_t at = 0; at < text.size();)
    {
        const auto lead = static_cast<unsigned char> (text[at]);
        if (lead < 0x80)
        {
            if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r')
                return false;
            ++at;
            continue;
        }

        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2, code = lead & 0x1fu;
        else if (lead >= 0xe0 && lead <= 0xef)
            length = 3, code = lead & 0x0fu;
        else if (lead >= 0xf0 && lead <= 0xf4)
            length = 4, code = lead & 0x07u;
        else
            return false;
        if (text.size() - at < length)
            return false;
        for (std::size_t i = 1; i < length; ++i)
        {
            const auto next = static_cast<unsigned char> (text[at + i]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff))
            || (code >= 0xd800 && code <= 0xdfff))
            return false;
        at += length;
    }
    return true;
}

//==============================================================================
// XML

/** `text` with XML's end-of-line handling, which comes before any markup is read: each CR LF pair
    and each CR on its own become one LF, in values, keys and data sections alike. A CR written as a
    character reference is markup, so it still reads as CR. The result is never longer. */
std::string withXmlLineEnds (std::string_view text)
{
    std::string result;
    result.reserve (text.size());
    for (std::size_t at = 0; at < text.size(); ++at)
    {
        if (text[at] != '\r')
            result += text[at];
        else if (at + 1 >= text.size() || text[at + 1] != '\n')
            result += '\n';
    }
    return result;
}

bool xmlSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool xmlNameChar (char c, bool first)
{
    const auto u = static_cast<unsigned char> (c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || u >= 0x80)
        return true;
    return ! first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
}

bool xmlCharacter (std::uint32_t code)
{
    return code == 0x9 || code == 0xa || code == 0xd || (code >= 0x20 && code <= 0xd7ff)
           || (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
}

/** Follows XML markup the way a conforming parser does, and refuses whatever it cannot follow or a
    property list has no use for: a document type with an internal subset, any entity but the five
    predefined ones, character references that are cut off or name no XML character, processing
    instructions after the prolog, unbalanced or mismatched tags, text where only elements belong,
    a root other than "plist", a dictionary whose children do not pair keys with values, and nesting
    beyond the limit. Whatever passes is well-formed enough that the parser reads the same structure,
    so its depth and keys are those counted here. */
class XmlCheck
{
public:
    explicit XmlCheck (std::string_view textToCheck)
        : text (textToCheck)
    {
    }

    bool run()
    {
        while (at < text.size())
        {
            const bool ok = text[at] == '<' ? markup() : text[at] == '&' ? reference() : character();
            if (! ok)
                return false;
        }
        return rootSeen && open.empty();
    }

    /** Keys counted in the top-level dictionary. */
    std::size_t topLevelKeys = 0;

private:
    struct Element
    {
        std::string_view name;
        bool container = false;
        bool dictionary = false;
        bool awaitingValue = false; // a dictionary whose last child was a key
    };

    bool starts (std::string_view prefix) const { return text.substr (at, prefix.size()) == prefix; }

    bool skipPast (std::string_view end)
    {
        const auto found = text.find (end, at);
        if (found == std::string_view::npos)
            return false;
        at = found + end.size();
        return true;
    }

    void skipSpace()
    {
        while (at < text.size() && xmlSpace (text[at]))
            ++at;
    }

    std::string_view name()
    {
        const auto start = at;
        while (at < text.size() && xmlNameChar (text[at], at == start))
            ++at;
        return text.substr (start, at - start);
    }

    /** Text that is not white space, which only a value element may hold. */
    bool content() const { return ! open.empty() && ! open.back().container; }

    bool character()
    {
        if (! xmlSpace (text[at]) && ! content())
            return false;
        ++at;
        return true;
    }

    bool reference() { return content() && characterReference(); }

    /** One reference at `at` (an ampersand), in content or in an attribute value. */
    bool characterReference()
    {
        const auto end = text.find (';', at);
        if (end == std::string_view::npos)
            return false;
        const auto body = text.substr (at + 1, end - at - 1);
        at = end + 1;
        if (body == "amp" || body == "lt" || body == "gt" || body == "quot" || body == "apos")
            return true;
        if (body.size() < 2 || body[0] != '#')
            return false;

        const bool hex = body[1] == 'x';
        const auto digits = body.substr (hex ? 2 : 1);
        if (digits.empty() || digits.size() > 8)
            return false;
        std::uint32_t code = 0;
        for (const char c : digits)
        {
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t> (c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t> (c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t> (c - 'A' + 10);
            else
                return false;
            code = code * (hex ? 16u : 10u) + digit;
        }
        return xmlCharacter (code);
    }

    bool markup()
    {
        if (starts ("<!--"))
        {
            at += 4;
            return skipPast ("-->");
        }
        if (starts ("<![CDATA["))
        {
            at += 9;
            return content() && skipPast ("]]>");
        }
        if (starts ("<?"))
            return processingInstruction();
        if (starts ("<!DOCTYPE"))
            return documentType();
        if (starts ("</"))
            return endTag();
        return startTag();
    }

    /** Only in the prolog. The parser skips double-quoted text while it looks for the end, so the
        end found here must lie outside such text too: it may not be "?>" right after "<" either. */
    bool processingInstruction()
    {
        if (rootSeen)
            return false;
        const auto end = text.find ("?>", at + 1);
        if (end == std::string_view::npos)
            return false;
        const auto inside = text.substr (at, end - at);
        at = end + 2;
        return std::count (inside.begin(), inside.end(), '"') % 2 == 0;
    }

    /** A document type naming an external definition only: one with an internal subset could
        declare entities, which this reader never expands. The parser knows only double quotes, so
        a single quote, which could hide the end from one of the two readers, is refused. */
    bool documentType()
    {
        if (rootSeen || doctypeSeen)
            return false;
        doctypeSeen = true;
        at += 9;
        for (bool quoted = false; at < text.size(); ++at)
        {
            const char c = text[at];
            if (c == '[' || c == '<' || c == '\'')
                return false;
            if (c == '"')
                quoted = ! quoted;
            else if (c == '>' && ! quoted)
            {
                ++at;
                return true;
            }
        }
        return false;
    }

    bool endTag()
    {
        at += 2;
        const auto closing = name();
        skipSpace();
        if (open.empty() || closing != open.back().name || at >= text.size() || text[at] != '>')
            return false;
        ++at;
        const bool complete = ! open.back().awaitingValue;
        open.pop_back();
        return complete;
    }

    bool startTag()
    {
        ++at;
        const auto opening = name();
        if (opening.empty() || ! attributes())
            return false;

        const bool empty = starts ("/>");
        at += empty ? 2 : 1;

        if (! knownElement (opening))
            return false;
        Element element{ opening, opening == "plist" || opening == "dict" || opening == "array", opening == "dict",
                         false };
        if (open.empty() != (opening == "plist"))
            return false;
        if (open.empty())
        {
            if (rootSeen)
                return false;
            rootSeen = true;
        }
        else
        {
            auto& parent = open.back();
            if (! parent.container)
                return false;
            const bool key = opening == "key";
            if (key != (parent.dictionary && ! parent.awaitingValue))
                return false;
            if (parent.dictionary)
                parent.awaitingValue = key;
            if (key && open.size() == 2)
                ++topLevelKeys;
        }

        if (empty)
            return true;
        if (static_cast<int> (open.size()) >= kMaxPropertyListDepth)
            return false;
        open.push_back (element);
        return true;
    }

    static bool knownElement (std::string_view name)
    {
        for (const auto* known :
             { "plist", "dict", "array", "key", "string", "integer", "real", "true", "false", "data", "date" })
            if (name == known)
                return true;
        return false;
    }

    /** The attributes of a start tag, up to and not including its closing "/>" or ">". The parser
        skips only double-quoted values while it looks for the end of the tag, so a single-quoted
        value may hold neither a double quote nor ">". */
    bool attributes()
    {
        for (;;)
        {
            const auto before = at;
            skipSpace();
            if (at >= text.size())
                return false;
            if (text[at] == '>' || starts ("/>"))
                return true;
            if (at == before || name().empty())
                return false;
            skipSpace();
            if (at >= text.size() || text[at] != '=')
                return false;
            ++at;
            skipSpace();
            if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
                return false;
            const char quote = text[at++];
            while (at < text.size() && text[at] != quote)
            {
                if (text[at] == '<' || (quote == '\'' && (text[at] == '"' || text[at] == '>')))
                    return false;
                if (text[at] == '&')
                {
                    if (! characterReference())
                        return false;
                }
                else
                    ++at;
            }
            if (at >= text.size())
                return false;
            ++at;
        }
    }

    std::string_view text;
    std::size_t at = 0;
    std::vector<Element> open;
    bool rootSeen = false;
    bool doctypeSeen = false;
};

//==============================================================================
// Binary

std::uint64_t bigEndian (const unsigned char* bytes, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

/** Walks the object graph of a binary property list before the parser does: a sound trailer and
    offset table, every reference inside the table, containers and strings inside the object area,
    no string holding a NUL (the parser hands strings on as C strings, so the rest would be cut off
    unseen), nesting and the expanded object count within their limits (which also refuses cycles),
    and a dictionary at the top. */
class BinaryCheck
{
public:
    explicit BinaryCheck (std::string_view bytesToCheck)
        : bytes (reinterpret_cast<const unsigned char*> (bytesToCheck.data()))
        , size (bytesToCheck.size())
    {
    }

    bool run()
    {
        constexpr std::size_t headerSize = 8, trailerSize = 32;
        if (size < headerSize + trailerSize + 1
            || std::string_view (reinterpret_cast<const char*> (bytes), 8) != "bplist00")
            return false;

        const auto* trailer = bytes + size - trailerSize;
        offsetSize = trailer[6];
        referenceSize = trailer[7];
        const auto objects = bigEndian (trailer + 8, 8);
        const auto top = bigEndian (trailer + 16, 8);
        tableStart = bigEndian (trailer + 24, 8);
        if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 || objects < 1 || top >= objects
            || tableStart < headerSize || tableStart > size - trailerSize
            || objects > (size - trailerSize - tableStart) / offsetSize)
            return false;
        objectCount = objects;

        std::uint64_t rootOffset = 0;
        if (! offsetOf (top, rootOffset) || (bytes[rootOffset] & 0xf0) != 0xd0)
            return false;

        std::vector<std::pair<std::uint64_t, int>> pending{ { top, 1 } };
        std::size_t visits = 0;
        bool root = true;
        while (! pending.empty())
        {
            const auto [index, depth] = pending.back();
            pending.pop_back();
            if (++visits > kMaxBinaryObjectVisits)
                return false;

            std::uint64_t offset = 0;
            if (! offsetOf (index, offset))
                return false;
            const auto marker = bytes[offset];
            const auto kind = marker & 0xf0;
            std::uint64_t count = 0, start = 0;
            if (kind == 0x50 || kind == 0x60)
            {
                if (! lengthOf (offset, count, start) || ! stringWithoutNul (kind == 0x60, count, start))
                    return false;
                continue;
            }
            if (kind != 0xa0 && kind != 0xc0 && kind != 0xd0)
                continue;

            if (! lengthOf (offset, count, start))
                return false;
            const auto references = kind == 0xd0 ? count * 2 : count;
            if (count > tableStart || references > (tableStart - start) / referenceSize)
                return false;
            if (root)
                topLevelKeys = count;
            root = false;
            // Every reference waiting here is a visit to come.
            if ((references > 0 && depth >= kMaxPropertyListDepth)
                || references > kMaxBinaryObjectVisits - visits - pending.size())
                return false;
            for (std::uint64_t i = 0; i < references; ++i)
            {
                const auto child = bigEndian (bytes + start + i * referenceSize, referenceSize);
                if (child >= objectCount)
                    return false;
                pending.emplace_back (child, depth + 1);
            }
        }
        return true;
    }

    std::uint64_t topLevelKeys = 0;

private:
    bool offsetOf (std::uint64_t index, std::uint64_t& offset) const
    {
        offset = bigEndian (bytes + tableStart + index * offsetSize, offsetSize);
        return offset >= 8 && offset < tableStart;
    }

    /** The element count of the object at `offset` and where its contents start. */
    bool lengthOf (std::uint64_t offset, std::uint64_t& count, std::uint64_t& start) const
    {
        count = bytes[offset] & 0x0f;
        start = offset + 1;
        if (count != 0x0f)
            return true;
        if (start >= tableStart || (bytes[start] & 0xf0) != 0x10 || (bytes[start] & 0x0f) > 3)
            return false;
        const std::uint64_t width = 1u << (bytes[start] & 0x0f);
        if (width > tableStart - start - 1)
            return false;
        count = bigEndian (bytes + start + 1, width);
        start += 1 + width;
        return true;
    }

    bool stringWithoutNul (bool utf16, std::uint64_t count, std::uint64_t start) const
    {
        const std::uint64_t unit = utf16 ? 2 : 1;
        if (count > (tableStart - start) / unit)
            return false;
        for (std::uint64_t i = 0; i < count; ++i)
            if (bytes[start + i * unit] == 0 && (! utf16 || bytes[start + i * unit + 1] == 0))
                return false;
        return true;
    }

    const unsigned char* bytes;
    std::uint64_t size;
    std::uint64_t offsetSize = 0, referenceSize = 0, objectCount = 0, tableStart = 0;
};

//==============================================================================
// Parsed values

struct PlistDeleter
{
    void operator() (void* node) const { plist_free (static_cast<plist_t> (node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct MallocDeleter
{
    void operator() (void* memory) const { std::free (memory); }
};

/** The string values of a parsed top-level dictionary holding `expectedKeys` keys; none when it is
    not a dictionary, when a key was named twice (the XML parser keeps only the last value, so the
    dictionary then holds fewer keys than were written), or when a key or kept value is not UTF-8. */
std::optional<PropertyListDictionary> stringsOf (plist_t root, std::uint64_t expectedKeys)
{
    if (root == nullptr || plist_get_node_type (root) != PLIST_DICT || plist_dict_get_size (root) != expectedKeys)
        return std::nullopt;

    plist_dict_iter rawIterator = nullptr;
    plist_dict_new_iter (root, &rawIterator);
    const std::unique_ptr<void, MallocDeleter> iterator (rawIterator);
    if (iterator == nullptr)
        return std::nullopt;

    PropertyListDictionary result;
    std::set<std::string> seen;
    for (;;)
    {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item (root, iterator.get(), &rawKey, &value);
        const std::unique_ptr<char, MallocDeleter> key (rawKey);
        if (value == nullptr)
            break;
        if (key == nullptr || ! validText (key.get()) || ! seen.insert (key.get()).second)
            return std::nullopt;
        if (plist_get_node_type (value) != PLIST_STRING)
            continue;

        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr (value, &length);
        const std::string_view string (text == nullptr ? "" : text, text == nullptr ? 0 : length);
        if (! validText (string))
            return std::nullopt;
        result.strings[key.get()] = std::string (string);
    }
    return result;
}

} // namespace

std::string PropertyListDictionary::string (const std::string& key) const
{
    const auto found = strings.find (key);
    return found == strings.end() ? std::string() : found->second;
}

std::optional<PropertyListDictionary> parsePropertyList (const std::string& text)
{
    if (text.empty() || text.size() > kMaxPropertyListBytes)
        return std::nullopt;

    plist_t parsed = nullptr;
    std::uint64_t keys = 0;
    if (text.rfind ("bplist", 0) == 0)
    {
        BinaryCheck check (text);
        if (! check.run())
            return std::nullopt;
        keys = check.topLevelKeys;
        plist_from_bin (text.data(), static_cast<std::uint32_t> (text.size()), &parsed);
    }
    else
    {
        // The check and the parser read the same text, its line ends normalised (a text holding a
        // CR gives a normalised text that is not empty).
        const auto normalised = text.find ('\r') == std::string::npos ? std::string() : withXmlLineEnds (text);
        const auto& xml = normalised.empty() ? text : normalised;
        XmlCheck check (xml);
        if (! validText (xml) || ! check.run())
            return std::nullopt;
        keys = check.topLevelKeys;
        plist_from_xml (xml.data(), static_cast<std::uint32_t> (xml.size()), &parsed);
    }
    const PlistPtr root (parsed);
    return stringsOf (root.get(), keys);
}

std::optional<PropertyListDictionary> readPropertyList (const std::filesystem::path& file)
{
    Fd fd (::open (file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info
    {
    };
    if (! fd.valid() || ! statFd (fd.get(), info) || ! S_ISREG (info.st_mode) || info.st_size < 1
        || static_cast<std::uint64_t> (info.st_size) > kMaxPropertyListBytes)
        return std::nullopt;

    std::string text (static_cast<std::size_t> (info.st_size), '\0');
    std::size_t filled = 0;
    while (filled < text.size())
    {
        const auto got = readRetrying (fd.get(), text.data() + filled, text.size() - filled);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += static_cast<std::size_t> (got);
    }
    text.resize (filled);
    return parsePropertyList (text);
}

} // namespace quillfen::platform
