#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/PropertyList.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using quillfen::platform::kMaxPropertyListBytes;
using quillfen::platform::parsePropertyList;
using quillfen::platform::readPropertyList;
using quillfen::testing::ScratchFolder;
using quillfen::testing::writeTextFile;

namespace
{

const std::string kHeader = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
)";

std::string plist (const std::string& dictBody)
{
    return kHeader + "<plist version=\"1.0\">\n<dict>\n" + dictBody + "</dict>\n</plist>\n";
}

std::string repeated (const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

} // namespace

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

TEST (PlistDictionary, AnythingButAnXmlDictionaryReadsAsNone)
{
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "empty text", "" },
        { "binary property list", std::string ("bplist00\xd1\x01\x02", 11) },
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
    fs::create_directory (scratch / "Folder.plist");

    const auto read = readPropertyList (good);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->string ("a"), "b");
    EXPECT_FALSE (readPropertyList (link).has_value());
    EXPECT_FALSE (readPropertyList (large).has_value());
    EXPECT_FALSE (readPropertyList (scratch / "Folder.plist").has_value());
    EXPECT_FALSE (readPropertyList (scratch / "Missing.plist").has_value());
}
