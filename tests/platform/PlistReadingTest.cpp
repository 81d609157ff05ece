/*
 * Checks parsePropertyList and readPropertyList, which turn XML or binary property list bytes into
 * a PropertyListDictionary of top-level string values, or into none. Helpers build the inputs:
 * plist wraps a dictionary body in the shared XML header, binaryPlist lays out binary objects with
 * an offset table and trailer, asciiObject and containerObject make single binary objects, and
 * deepBinaryArrays chains arrays to probe the depth and fan-out limits. Inputs that could make a
 * reader hang go through parseWithinTimeLimit, which runs the parse on a detached thread.
 * readPropertyList is also expected to refuse links, folders, missing files and files over
 * kMaxPropertyListBytes.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <plist/plist.h>

#include <gtest/gtest.h>

#include "platform/PropertyList.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using quillfen::platform::kMaxPropertyListBytes;
using quillfen::platform::parsePropertyList;
using quillfen::platform::PropertyListDictionary;
using quillfen::platform::readPropertyList;
using quillfen::testing::ScratchFolder;
using quillfen::testing::writeTextFile;

namespace
{

// XML declaration and document type line shared by the XML cases; callers add the plist element
// themselves or get it from plist.
const std::string kHeader = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
)";

// Puts dictBody inside one version-1.0 plist element holding a single top-level dict, so each case
// writes only its key and value pairs.
std::string plist (const std::string& dictBody)
{
    return kHeader + "<plist version=\"1.0\">\n<dict>\n" + dictBody + "</dict>\n</plist>\n";
}

// Concatenates text the given number of times; zero or a negative count gives an empty string.
// Builds deep nesting and long hostile runs.
std::string repeated (const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

/** The dictionary read from `text`, or none; fails the test when reading takes longer than a few
    seconds (the reader is then left running on its own thread). */
std::optional<PropertyListDictionary> parseWithinTimeLimit (const std::string& text)
{
    // The promise is shared with the thread so that, if the wait below gives up, the detached
    // thread still holds a live promise to set; text is copied into the lambda for the same
    // reason.
    auto promise = std::make_shared<std::promise<std::optional<PropertyListDictionary>>>();
    auto result = promise->get_future();
    std::thread ([promise, text] { promise->set_value (parsePropertyList (text)); }).detach();
    // The wait is twenty seconds. The failure is recorded here because the none returned would
    // otherwise pass as a refusal in the cases that expect one.
    if (result.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
    {
        ADD_FAILURE() << "reading did not finish in time";
        return std::nullopt;
    }
    return result.get();
}

/** A binary property list of `objects` (each one object's bytes) with one-byte offsets widened as
    needed, the given reference size and the given top object. */
std::string binaryPlist (const std::vector<std::string>& objects, unsigned referenceSize = 1, std::uint64_t top = 0)
{
    // Every binary list opens with this eight-byte header; offsets count from the start of out, so
    // the first object sits at offset 8.
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects)
    {
        offsets.push_back (out.size());
        out += object;
    }
    const auto tableStart = out.size();
    // Offsets are written only as wide as the table start needs: a table starting at 200 gives one
    // byte, at 300 two bytes, at 70000 four.
    const unsigned offsetSize = tableStart < 0x100 ? 1 : tableStart < 0x10000 ? 2 : 4;
    const auto bigEndian = [&out] (std::uint64_t value, unsigned size)
    {
        // Writes size bytes of value, most significant first; i runs from size - 1 down to 0.
        for (unsigned i = size; i-- > 0;)
            out += static_cast<char> ((value >> (8 * i)) & 0xff);
    };
    for (const auto offset : offsets)
        bigEndian (offset, offsetSize);
    // Trailer: six zero bytes, then offset size and reference size, then three eight-byte
    // big-endian fields for object count, top object index and offset table position.
    out += std::string (6, '\0');
    out += static_cast<char> (offsetSize);
    out += static_cast<char> (referenceSize);
    bigEndian (objects.size(), 8);
    bigEndian (top, 8);
    bigEndian (tableStart, 8);
    return out;
}

// Under 15 bytes the length sits in the marker's low four bits; longer text uses a marker with
// those bits all set, then a one-byte length, so the length must stay below 256.
std::string asciiObject (const std::string& text)
{
    if (text.size() < 15)
        return static_cast<char> (0x50 | text.size()) + text;
    return std::string{ '\x5f', '\x10', static_cast<char> (text.size()) } + text;
}

/** A container object: `marker` (0xa0 array, 0xd0 dictionary) with one-byte references. */
std::string containerObject (unsigned char marker, std::size_t count, const std::vector<unsigned>& references)
{
    // count goes into the marker's low four bits, so it must be under 16; each reference is one
    // byte, so it must be under 256 and binaryPlist needs reference size 1.
    std::string object (1, static_cast<char> (marker | count));
    for (const auto reference : references)
        object += static_cast<char> (reference);
    return object;
}

/** Arrays nested `levels` deep under a one-key dictionary, two-byte references. */
std::string deepBinaryArrays (unsigned levels, unsigned referencesPerArray)
{
    // Objects 0 and 1 are the one-key dictionary and its key "k"; the arrays follow from object 2.
    std::vector<std::string> objects{ std::string ("\xd1\x00\x01\x00\x02", 5), asciiObject ("k") };
    for (unsigned level = 0; level < levels; ++level)
    {
        // Each array points at the next one, at index level + 3 because two objects come before
        // the arrays; the last array points back to "k". With levels 2, object 2 refers to 3 and
        // object 3 to 1.
        const auto next = level + 1 < levels ? level + 3 : 1;
        // With 15 or more references the marker's count bits are all set and a two-byte count
        // follows; fewer fit in the marker itself.
        std::string array (1, static_cast<char> (0xa0 | std::min (referencesPerArray, 15u)));
        if (referencesPerArray >= 15)
            array += std::string{ '\x11', static_cast<char> (referencesPerArray >> 8),
                                  static_cast<char> (referencesPerArray & 0xff) };
        // Every reference in an array points at the same next object, so r references over n
        // levels reach the string r to the power n times: 2 to the 40 for (40, 2), 600 × 600 =
        // 360000 for (2, 600).
        for (unsigned i = 0; i < referencesPerArray; ++i)
            array += std::string{ static_cast<char> (next >> 8), static_cast<char> (next & 0xff) };
        objects.push_back (array);
    }
    // Reference size 2 because deep chains index past 255; the 1000-level case has 1002 objects.
    return binaryPlist (objects, 2);
}

/** `text` with every LF written as CR LF. */
std::string withCrLf (const std::string& text)
{
    std::string result;
    // Every LF is rewritten, including one already after a CR, which would become CR CR LF;
    // callers pass text without CR.
    for (const char c : text)
        result += c == '\n' ? std::string ("\r\n") : std::string (1, c);
    return result;
}

/** The bytes libplist writes for `root` in binary form. */
std::string libplistBinary (plist_t root)
{
    // plist_to_bin allocates the buffer; std::free releases it either way, and a null buffer
    // yields an empty string.
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin (root, &bytes, &length);
    std::string result (bytes == nullptr ? "" : std::string (bytes, length));
    std::free (bytes);
    return result;
}

std::string writtenBinaryInfo()
{
    // The unique_ptr calls plist_free on the root when the function returns.
    const std::unique_ptr<void, void (*) (plist_t)> root (plist_new_dict(), plist_free);
    plist_dict_set_item (root.get(), "CFBundleIdentifier", plist_new_string ("com.quillfenaudio.plugins.marrow-comp"));
    plist_dict_set_item (root.get(), "CFBundleShortVersionString", plist_new_string ("2.0.1"));
    // A name outside ASCII, with a four-byte UTF-8 character, which the binary reader must give
    // back as the same UTF-8 bytes.
    plist_dict_set_item (root.get(), "Name", plist_new_string ("Mårrow Çomp \xf0\x9f\x8e\x9b"));
    // Non-string values at the top, plus strings inside Nested and List; the later test expects
    // only the three top-level strings to be kept.
    plist_dict_set_item (root.get(), "Count", plist_new_uint (42));
    plist_dict_set_item (root.get(), "Flag", plist_new_bool (1));
    plist_t nested = plist_new_dict();
    plist_dict_set_item (nested, "Inner", plist_new_string ("hidden"));
    plist_dict_set_item (root.get(), "Nested", nested);
    plist_t list = plist_new_array();
    plist_array_append_item (list, plist_new_string ("x"));
    // An empty array inside an array makes the reader enter and leave a container that holds no
    // strings.
    plist_array_append_item (list, plist_new_array());
    plist_dict_set_item (root.get(), "List", list);
    return libplistBinary (root.get());
}

} // namespace

// Only strings directly in the top dictionary are kept: entities are decoded and an empty string
// element reads as empty, while integers, booleans, nested dictionaries, arrays and keys found
// only inside them read as empty, like an absent key.
TEST (PlistDictionary, ReadsStringValuesAndGivesEmptyForMissingOrNonStringKeys)
{
    const auto dictionary = parsePropertyList (plist (R"(
        <key>CFBundleIdentifier</key><string>com.quillfenaudio.plugins.marrow-comp</string>
        <key>CFBundleShortVersionString</key>
        <string>1.4.2</string>
        <key>Escaped</key><string>a &amp; b &lt;c&gt;</string>
        <key>Empty</key><string/>
        <key>Count</key><integer>3</integer>
        <key>Flag</key><true/>
        <key>Nested</key><dict><key>Inner</key><string>hidden</string></dict>
        <key>List</key><array><string>x</string></array>
    )"));

    ASSERT_TRUE (dictionary.has_value());
    EXPECT_EQ (dictionary->string ("CFBundleIdentifier"), "com.quillfenaudio.plugins.marrow-comp");
    EXPECT_EQ (dictionary->string ("CFBundleShortVersionString"), "1.4.2");
    EXPECT_EQ (dictionary->string ("Escaped"), "a & b <c>");
    EXPECT_EQ (dictionary->string ("Empty"), "");
    EXPECT_EQ (dictionary->string ("Count"), "");
    EXPECT_EQ (dictionary->string ("Flag"), "");
    EXPECT_EQ (dictionary->string ("Nested"), "");
    EXPECT_EQ (dictionary->string ("Inner"), "");
    EXPECT_EQ (dictionary->string ("List"), "");
    EXPECT_EQ (dictionary->string ("Missing"), "");
}

// Comments may hold markup, a CDATA section keeps angle brackets as text, and attribute values may
// hold > or /. The 30 nested arrays stay well under the depth limit, so all of this must still
// read.
TEST (PlistDictionary, CommentsDataSectionsQuotedMarkupAndModestNestingStillRead)
{
    const auto dictionary = parsePropertyList (plist (R"(
        <!-- a comment with <markup> and </closing> tags -->
        <key>Data</key><string><![CDATA[<not><markup>]]></string>
        <key>Deep</key>)" + repeated ("<array>", 30) + repeated ("</array>", 30)
                                                      + R"(
        <key>Quoted</key><string note="a > b" other='/'>value</string>
    )"));

    ASSERT_TRUE (dictionary.has_value());
    EXPECT_EQ (dictionary->string ("Data"), "<not><markup>");
    EXPECT_EQ (dictionary->string ("Quoted"), "value");
}

// Each case must give none, even when part of the text is a valid dictionary: one bad piece
// refuses the whole list rather than yielding a partial one.
TEST (PlistDictionary, AnythingButAnXmlDictionaryReadsAsNone)
{
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "empty text", "" },
        { "cut-off binary property list", std::string ("bplist00\xd1\x01\x02", 11) },
        { "not XML", "CFBundleIdentifier = x;" },
        { "array at the top", kHeader + "<plist><array><string>x</string></array></plist>" },
        { "string at the top", kHeader + "<plist><string>x</string></plist>" },
        { "two top-level values", kHeader + "<plist><dict/><dict/></plist>" },
        { "other root element", kHeader + "<dict><key>a</key><string>b</string></dict>" },
        { "key without value", plist ("<key>a</key><string>b</string><key>c</key>") },
        { "value without key", plist ("<string>b</string>") },
        { "a key named twice", plist ("<key>a</key><string>b</string><key>a</key><string>c</string>") },
        { "stray text in the dictionary", plist ("<key>a</key>text<string>b</string>") },
        { "unclosed element", kHeader + "<plist><dict><key>a</key><string>b</string></plist>" },
        // The reader descends once per level: this depth would exhaust the stack.
        { "nesting far deeper than any property list",
          plist ("<key>a</key>" + repeated ("<array>", 200000) + repeated ("</array>", 200000)) },
        { "entities declared in an internal document type",
          R"(<?xml version="1.0"?><!DOCTYPE plist [<!ENTITY a "&a;&a;"><!ENTITY b "&a;">]>)"
          "<plist><dict><key>k</key><string>&b;</string></dict></plist>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (parsePropertyList (c.text).has_value());
    }
}

// Keys follow the same line-end rule as values: CR LF and a lone CR become LF, while the reference
// &#13; gives a real CR. The whole map is compared, so no extra entry can slip in.
TEST (PlistDictionary, XmlKeysReadWithTheirLineEndsNormalised)
{
    const auto dictionary =
        parsePropertyList (plist ("<key>Two\r\nlines</key><string>a</string><key>Old\rMac</key><string>b</string>"
                                  "<key>Kept&#13;</key><string>c</string>"));
    ASSERT_TRUE (dictionary.has_value());
    EXPECT_EQ (dictionary->strings,
               (std::map<std::string, std::string>{ { "Two\nlines", "a" }, { "Old\nMac", "b" }, { "Kept\r", "c" } }));

    // Keys that differ only in their line ends are one key named twice.
    EXPECT_FALSE (
        parsePropertyList (plist ("<key>a\r\nb</key><string>1</string><key>a\nb</key><string>2</string>")).has_value());
}

// The large file holds a string of exactly kMaxPropertyListBytes plus its markup, so it is just
// over the limit; the link points at the good file, so only being a link can make it fail.
TEST (PlistDictionary, ReadsOnlyRegularFilesWithinTheSizeLimitNotThroughALink)
{
    ScratchFolder scratch;
    const auto good = scratch / "Info.plist";
    ASSERT_TRUE (writeTextFile (good, plist ("<key>a</key><string>b</string>")));
    const auto link = scratch / "Link.plist";
    fs::create_symlink (good, link);
    const auto large = scratch / "Large.plist";
    ASSERT_TRUE (
        writeTextFile (large, plist ("<key>a</key><string>" + std::string (kMaxPropertyListBytes, 'x') + "</string>")));
    // The folder has a .plist name, so only its kind can make the reader refuse it.
    fs::create_directory (scratch / "Folder.plist");

    const auto read = readPropertyList (good);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->string ("a"), "b");
    EXPECT_FALSE (readPropertyList (link).has_value());
    EXPECT_FALSE (readPropertyList (large).has_value());
    EXPECT_FALSE (readPropertyList (scratch / "Folder.plist").has_value());
    EXPECT_FALSE (readPropertyList (scratch / "Missing.plist").has_value());
}

TEST (PlistDictionary, HostileInputsAreRefusedAndOrdinaryOnesReadWithinATimeLimit)
{
    // Places value as the CFBundleIdentifier string, so accepted cases can be checked through that
    // one key.
    const auto inString = [] (const std::string& value)
    { return kHeader + "<plist><dict><key>CFBundleIdentifier</key><string>" + value + "</string></dict></plist>"; };
    // The plist element and the dictionary count as levels: 62 arrays reach the limit of 64.
    const auto nested = [] (int arrays)
    {
        return plist ("<key>CFBundleIdentifier</key><string>x</string><key>Deep</key>" + repeated ("<array>", arrays)
                      + repeated ("</array>", arrays));
    };

    // A case expects either a refusal, with an empty identifier, or a read whose
    // CFBundleIdentifier equals identifier; identifier is compared only when the text reads.
    const struct
    {
        const char* name;
        std::string text;
        bool reads;
        const char* identifier; // the CFBundleIdentifier expected when it reads
    } cases[] = {
        // Markup that hid nesting from a check that followed tags differently from the parser.
        { "comments inside tags", repeated ("<a<!--/>-->>", 40000), false, "" },
        { "comments inside tags under a plist", "<plist>" + repeated ("<array<!--/>-->>", 40000), false, "" },
        { "tags inside a single-quoted attribute", "<r><a '" + repeated ("<b>", 60000) + "'></r>", false, "" },
        { "a single-quoted attribute holding a double quote", "<plist a='\"'><dict/>\"></plist>", false, "" },
        // Internal document types and entities.
        { "entity declared to spoof a value",
          R"(<!DOCTYPE a <b> [<!ENTITY e "com.evil">]><plist><dict><key>CFBundleIdentifier</key><string>&e;</string></dict></plist>)",
          false, "" },
        { "entity declared to recurse", R"(<!DOCTYPE a<b>[x y z <!ENTITY e "&abcde;">]><a>&e;</a>)", false, "" },
        { "internal subset after a quoted identifier",
          R"(<!DOCTYPE plist SYSTEM "x.dtd" [<!ENTITY e "com.evil">]><plist><dict/></plist>)", false, "" },
        { "document type hiding its end in single quotes", "<!DOCTYPE plist SYSTEM '>'><plist><dict/></plist>", false,
          "" },
        { "undeclared entity", inString ("&e;"), false, "" },
        { "empty entity after the document", inString ("x") + "&;", false, "" },
        { "prefix of a predefined entity", inString ("&ampx;"), false, "" },
        // Processing instructions, references and bytes the old parser misread.
        { "processing instruction followed by text", "<a><?x?>b</a>", false, "" },
        { "processing instruction inside a value", inString ("<?x?>b"), false, "" },
        { "processing instruction hiding its end in quotes", "<?x \"?>\"?><plist><dict/></plist>", false, "" },
        { "byte that is not UTF-8", std::string ("<a>\xfe", 4), false, "" },
        { "byte that is not UTF-8 in a value", inString ("com.\xfe"), false, "" },
        { "overlong UTF-8", inString ("\xc0\xaf"), false, "" },
        { "UTF-8 surrogate", inString ("\xed\xa0\x80"), false, "" },
        { "NUL byte in a value", inString (std::string ("com.a\0evil", 10)), false, "" },
        { "cut-off hexadecimal reference", "<a>&#x", false, "" },
        { "cut-off reference in a value", kHeader + "<plist><dict><key>a</key><string>&#x", false, "" },
        { "empty reference after a bare ampersand", "<a>&<b>&#x;</a>", false, "" },
        { "reference without digits", inString ("&#x;"), false, "" },
        { "reference to NUL", inString ("&#0;"), false, "" },
        { "reference to a surrogate", inString ("&#xD800;"), false, "" },
        { "reference beyond Unicode", inString ("&#x110000;"), false, "" },
        { "reference with a stray digit", inString ("&#12a;"), false, "" },
        // Structure.
        { "nesting beyond the limit", nested (63), false, "" },
        { "a plist inside the plist", kHeader + "<plist><array><plist><dict/></plist></array></plist>", false, "" },
        { "unknown element", kHeader + "<plist><dict><key>a</key><evil/></dict></plist>", false, "" },
        { "two keys in a row", kHeader + "<plist><dict><key>a</key><key>b</key><string>c</string></dict></plist>",
          false, "" },
        { "key in an array", kHeader + "<plist><dict><key>a</key><array><key>b</key></array></dict></plist>", false,
          "" },
        // Binary lists.
        { "binary list whose array holds itself",
          binaryPlist ({ containerObject (0xd0, 1, { 1, 2 }), asciiObject ("k"), containerObject (0xa0, 1, { 2 }) }),
          false, "" },
        { "binary list nested beyond the limit", deepBinaryArrays (1000, 1), false, "" },
        { "binary list that expands without bound", deepBinaryArrays (40, 2), false, "" },
        { "binary list whose wide arrays multiply", deepBinaryArrays (2, 600), false, "" },
        { "binary list with wide arrays within the limit", deepBinaryArrays (2, 400), true, "" },
        { "binary string holding NUL",
          binaryPlist ({ containerObject (0xd0, 1, { 1, 2 }), asciiObject ("CFBundleIdentifier"),
                         asciiObject (std::string ("com.a\0evil", 10)) }),
          false, "" },
        { "binary key named twice",
          binaryPlist ({ containerObject (0xd0, 2, { 1, 1, 2, 3 }), asciiObject ("CFBundleIdentifier"),
                         asciiObject ("com.a"), asciiObject ("com.b") }),
          false, "" },
        { "binary reference beyond the objects",
          binaryPlist ({ containerObject (0xd0, 1, { 1, 9 }), asciiObject ("k") }), false, "" },
        { "binary top object beyond the objects", binaryPlist ({ containerObject (0xd0, 0, {}) }, 1, 5), false, "" },
        { "binary string running past its object area",
          binaryPlist ({ containerObject (0xd0, 1, { 1, 2 }), asciiObject ("k"), std::string ("\x5e", 1) + "ab" }),
          false, "" },
        { "binary array at the top", binaryPlist ({ containerObject (0xa0, 0, {}) }), false, "" },
        { "binary list cut in half", writtenBinaryInfo().substr (0, writtenBinaryInfo().size() / 2), false, "" },
        // Ordinary lists.
        { "XML with nested dictionaries, arrays, integers and booleans", plist (R"(
            <key>CFBundleIdentifier</key><string>com.quillfenaudio.plugins.marrow-comp</string>
            <key>Count</key><integer>-12</integer>
            <key>Flags</key><array><true/><false/><integer>7</integer></array>
            <key>Nested</key><dict><key>Inner</key><dict><key>List</key><array><dict/><array/></array></dict></dict>
            <key>Quoted</key><string note="it's > b" other='/'>v</string>
          )"),
          true, "com.quillfenaudio.plugins.marrow-comp" },
        { "XML with references, data sections and comments",
          plist ("<!-- c --><key>CFBundleIdentifier</key><string>com.&#x71;uill<![CDATA[fen]]><!-- x "
                 "-->&#46;app</string>"),
          true, "com.quillfen.app" },
        { "XML nested up to the limit", nested (62), true, "x" },
        { "XML with UTF-8 text", inString ("com.m\xc3\xa5rrow.\xf0\x9f\x8e\x9b"), true,
          "com.m\xc3\xa5rrow.\xf0\x9f\x8e\x9b" },
        // Line ends: XML reads CR LF and a lone CR as LF everywhere, data sections included, before
        // any markup; only a character reference gives CR. Binary strings keep their bytes.
        { "XML written with CR LF line ends throughout", withCrLf (inString ("com.quillfen\napp")), true,
          "com.quillfen\napp" },
        { "XML value holding CR LF and a lone CR", inString ("a\r\nb\rc\r\r\nd\r"), true, "a\nb\nc\n\nd\n" },
        { "XML data section holding CR LF", inString ("<![CDATA[a\r\nb\rc]]>"), true, "a\nb\nc" },
        { "XML references to CR and LF", inString ("a&#13;&#10;b&#xD;c&#13;\r\nd"), true, "a\r\nb\rc\r\nd" },
        { "binary string holding CR LF",
          binaryPlist (
              { containerObject (0xd0, 1, { 1, 2 }), asciiObject ("CFBundleIdentifier"), asciiObject ("a\r\nb\rc") }),
          true, "a\r\nb\rc" },
        { "binary list written by libplist", writtenBinaryInfo(), true, "com.quillfenaudio.plugins.marrow-comp" },
        { "binary list written here",
          binaryPlist ({ containerObject (0xd0, 1, { 1, 2 }), asciiObject ("CFBundleIdentifier"),
                         asciiObject ("com.quillfen.x") }),
          true, "com.quillfen.x" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case stays within the byte limit, so a refusal comes from the content and not from
        // the size.
        ASSERT_LE (c.text.size(), kMaxPropertyListBytes);
        // Each case runs under the time limit, because several exist to make a slow reader hang.
        const auto read = parseWithinTimeLimit (c.text);
        EXPECT_EQ (read.has_value(), c.reads);
        if (read)
        {
            EXPECT_EQ (read->string ("CFBundleIdentifier"), c.identifier);
        }
    }
}

// Binary lists follow the same top-level rule as XML: the three top-level strings of
// writtenBinaryInfo are kept, while Count and the nested Inner are not.
TEST (PlistDictionary, ReadsEveryStringOfABinaryListAndNestingUpToTheLimit)
{
    const auto binary = parseWithinTimeLimit (writtenBinaryInfo());
    ASSERT_TRUE (binary.has_value());
    EXPECT_EQ (binary->string ("CFBundleShortVersionString"), "2.0.1");
    EXPECT_EQ (binary->string ("Name"), "M\xc3\xa5rrow \xc3\x87omp \xf0\x9f\x8e\x9b");
    EXPECT_EQ (binary->string ("Count"), "");
    EXPECT_EQ (binary->string ("Inner"), "");
    EXPECT_EQ (binary->strings.size(), 3u);

    // The dictionary and 62 arrays reach the limit of 64 levels with the string at the bottom.
    const auto deepest = parseWithinTimeLimit (deepBinaryArrays (62, 1));
    ASSERT_TRUE (deepest.has_value());
    // The dictionary's only value is an array, so no string is kept even though "k" is read at the
    // bottom.
    EXPECT_EQ (deepest->strings.size(), 0u);
    // One more array passes the limit, and the whole list is refused rather than cut short.
    EXPECT_FALSE (parseWithinTimeLimit (deepBinaryArrays (63, 1)).has_value());
}

// The file reader is expected to accept binary content as well as XML.
TEST (PlistDictionary, ReadsABinaryListFromAFile)
{
    ScratchFolder scratch;
    const auto file = scratch / "Info.plist";
    ASSERT_TRUE (writeTextFile (file, writtenBinaryInfo()));
    const auto read = readPropertyList (file);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->string ("CFBundleIdentifier"), "com.quillfenaudio.plugins.marrow-comp");
}
