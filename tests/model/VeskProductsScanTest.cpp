/*
 * Tests the installed-product scan against real folder trees built inside a private temporary
 * folder, so no test reads or changes the real plug-in folders. TemporaryFolder owns that tree and
 * deletes it afterwards. ScopedHome swaps HOME so defaultVeskInstallRoots can be checked with HOME
 * set, empty and unset. writeFile, plistWithVersion and makeBundle lay out bundle folders that
 * hold a Contents/Info.plist. The fixture creates seven separate install folders and passes them
 * as explicit roots to scanInstalledProducts, so where a bundle is reported shows its format and
 * scope. The last test feeds hand-made Info.plist texts to readVeskBundleVersion to fix exactly
 * which version strings it accepts.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "model/VeskProducts.h"

using namespace quillfen::vesk;
namespace fs = std::filesystem;

namespace
{
// A private folder under the system temporary folder, removed with everything in it.
class TemporaryFolder
{
public:
    // mkdtemp fills in the trailing XXXXXX in place and creates the folder for the owner only; if
    // it fails, root stays empty, and every user checks that with ASSERT_FALSE before building
    // anything.
    TemporaryFolder()
    {
        // mkdtemp needs writable characters that end in XXXXXX, which the non-const data() of
        // std::string provides.
        auto pattern = (fs::temp_directory_path() / "vesk-scan-XXXXXX").string();
        if (mkdtemp (pattern.data()) != nullptr)
            root = pattern;
    }

    // The error_code overload keeps a failed removal from throwing out of the destructor, for
    // example when a test leaves a link or a pipe behind.
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (! root.empty())
            fs::remove_all (root, ignored);
    }

    // Empty when mkdtemp failed, otherwise the path of the folder that was created.
    fs::path root;
};

// Sets or unsets HOME for one test and puts the old value back afterwards.
class ScopedHome
{
public:
    // A nullopt value unsets HOME, while an empty string sets it to empty; the defaults tests
    // treat these as two separate cases.
    explicit ScopedHome (const std::optional<std::string>& value)
    {
        // Only a HOME that exists is saved, and it is copied into a std::string because the setenv
        // or unsetenv below may invalidate the pointer getenv returned.
        if (const char* old = std::getenv ("HOME"))
            saved = old;

        if (value)
            setenv ("HOME", value->c_str(), 1);
        else
            unsetenv ("HOME");
    }

    // Puts back exactly what was there before: a saved value is written back, and a HOME that was
    // unset is unset again rather than left empty.
    ~ScopedHome()
    {
        if (saved)
            setenv ("HOME", saved->c_str(), 1);
        else
            unsetenv ("HOME");
    }

private:
    std::optional<std::string> saved;
};

// Missing parent folders are created first so callers can write straight into bundle paths that do
// not exist yet; trunc lets one path be rewritten from case to case.
void writeFile (const fs::path& file, const std::string& bytes)
{
    fs::create_directories (file.parent_path());
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
    // The stream is checked after the write, so a failed open also fails here; an ASSERT inside a
    // void helper returns only from the helper, not from the calling test.
    ASSERT_TRUE (out.good()) << file;
}

// Builds a minimal XML Info.plist in which the CFBundleShortVersionString key is followed by a
// newline, a tab and the string; the version is inserted raw, without escaping, so tests can put
// entities or control bytes into it.
std::string plistWithVersion (const std::string& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>com.quillfenaudio.plugins.test</string>\n"
           "\t<key>CFBundleShortVersionString</key>\n\t<string>"
           + version + "</string>\n</dict>\n</plist>\n";
}

// A bundle folder with Contents/Info.plist holding `plist`.
void makeBundle (const fs::path& bundle, const std::string& plist)
{
    // create_directories also succeeds when the folder already exists, so a bundle can be rebuilt
    // over an earlier one.
    fs::create_directories (bundle / "Contents");
    writeFile (bundle / "Contents" / "Info.plist", plist);
}

// Joins a string_view name and extension, giving for example a bundle name followed by the VST3
// extension.
std::string fileNameOf (std::string_view name, std::string_view extension)
{
    return std::string (name) + std::string (extension);
}

// The seven install folders, created inside a temporary folder.
struct VeskInstalledScanFolders : ::testing::Test
{
    // temp is built before SetUp runs, so a failed mkdtemp is caught here. Each root is its own
    // subfolder, so the place where a bundle is found shows both its format and whether it is user
    // or system scope.
    void SetUp() override
    {
        ASSERT_FALSE (temp.root.empty());
        roots.userComponents = temp.root / "user/Components";
        roots.systemComponents = temp.root / "system/Components";
        roots.userVst3 = temp.root / "user/VST3";
        roots.systemVst3 = temp.root / "system/VST3";
        roots.aax = temp.root / "system/AAX";
        roots.userApplications = temp.root / "user/Applications";
        roots.systemApplications = temp.root / "system/Applications";
        // All seven folders exist and are empty when a test starts, which the nothing-installed
        // test relies on.
        for (const auto* folder : allFolders())
            fs::create_directories (*folder);
    }

    // Returns pointers into roots, so they stay valid only while the fixture lives; SetUp uses
    // them after the paths are assigned.
    std::vector<const fs::path*> allFolders() const
    {
        return { &roots.userComponents, &roots.systemComponents, &roots.userVst3,           &roots.systemVst3,
                 &roots.aax,            &roots.userApplications, &roots.systemApplications };
    }

    // Declared before roots so it is constructed first; its destructor removes every folder the
    // fixture and the tests created.
    TemporaryFolder temp;
    VeskInstallRoots roots;
};

} // namespace

//==============================================================================
TEST (VeskInstallRootsDefaults, UserFoldersFollowHomeAndStayEmptyWithoutIt)
{
    struct Case
    {
        const char* label;
        std::optional<std::string> home;
        bool userFoldersSet;
    };
    // An empty HOME must behave like an unset one: homeDirectory returns an empty path and all
    // three user roots stay empty. The four system roots never depend on HOME.
    const Case cases[] = {
        { "home set", std::string ("/home/tester"), true },
        { "home empty", std::string(), false },
        { "home unset", std::nullopt, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScopedHome home (c.home);
        const auto roots = defaultVeskInstallRoots();

        // homeDirectory is checked on its own, so a wrong home value cannot hide behind roots that
        // happen to match.
        EXPECT_EQ (homeDirectory(), c.userFoldersSet ? fs::path ("/home/tester") : fs::path());
        EXPECT_EQ (roots.systemComponents, fs::path ("/Library/Audio/Plug-Ins/Components"));
        EXPECT_EQ (roots.systemVst3, fs::path ("/Library/Audio/Plug-Ins/VST3"));
        EXPECT_EQ (roots.aax, fs::path ("/Library/Application Support/Avid/Audio/Plug-Ins"));
        EXPECT_EQ (roots.systemApplications, fs::path ("/Applications"));

        if (c.userFoldersSet)
        {
            EXPECT_EQ (roots.userComponents, fs::path ("/home/tester/Library/Audio/Plug-Ins/Components"));
            EXPECT_EQ (roots.userVst3, fs::path ("/home/tester/Library/Audio/Plug-Ins/VST3"));
            EXPECT_EQ (roots.userApplications, fs::path ("/home/tester/Applications"));
        }
        else
        {
            EXPECT_TRUE (roots.userComponents.empty());
            EXPECT_TRUE (roots.userVst3.empty());
            EXPECT_TRUE (roots.userApplications.empty());
        }
    }
}

TEST (VeskInstalledScan, DefaultRootsFindUserBundlesOnlyWhileHomeIsSet)
{
    TemporaryFolder temp;
    ASSERT_FALSE (temp.root.empty());
    // Row 3 is simply one product; its VST3 bundle is placed where the default user VST3 root
    // points once HOME is the temporary folder.
    const auto& row = allVeskProducts()[3];
    const auto bundle = temp.root / "Library/Audio/Plug-Ins/VST3" / fileNameOf (row.bundleName, kVst3Extension);
    makeBundle (bundle, plistWithVersion ("3.0.1"));

    {
        // With HOME set to the temporary folder, the default user VST3 root is
        // temp/Library/Audio/Plug-Ins/VST3, so the bundle is found there with user scope and the
        // version from its plist.
        ScopedHome home (temp.root.string());
        const auto scan = scanInstalledProducts (defaultVeskInstallRoots());
        // The scan holds one entry per table row, ten here, whether or not anything was found.
        ASSERT_EQ (scan.size(), 10u);
        ASSERT_EQ (scan[3].formats.size(), 1u);
        EXPECT_EQ (scan[3].formats[0].path, bundle);
        EXPECT_TRUE (scan[3].formats[0].userScope);
        EXPECT_EQ (scan[3].formats[0].version, "3.0.1");
    }

    // With HOME empty or unset there is no user root, so no item may be reported as user scope.
    // The system roots still point at real system folders, so only scope is checked for them; row
    // 3 must be missing because its bundle exists only under the temporary HOME.
    for (const auto& value : { std::optional<std::string> (""), std::optional<std::string>() })
    {
        SCOPED_TRACE (value ? "home empty" : "home unset");
        ScopedHome home (value);
        const auto scan = scanInstalledProducts (defaultVeskInstallRoots());
        ASSERT_EQ (scan.size(), 10u);
        for (const auto& entry : scan)
            for (const auto& item : entry.formats)
                EXPECT_FALSE (item.userScope) << item.path;
        EXPECT_FALSE (scan[3].installed());
    }
}

//==============================================================================
TEST_F (VeskInstalledScanFolders, ReportsEveryProductInTableOrderWhenNothingIsInstalled)
{
    // Runs once with the created but empty folders and once with a value-initialized
    // VeskInstallRoots; both must give every table row in order, with no formats.
    for (const auto& scanRoots : { roots, VeskInstallRoots {} })
    {
        const auto scan = scanInstalledProducts (scanRoots);
        const auto rows = allVeskProducts();
        ASSERT_EQ (scan.size(), rows.size());
        for (std::size_t i = 0; i < scan.size(); ++i)
        {
            SCOPED_TRACE (i);
            // Each scan entry's descriptor must match the table row at the same index, so scan
            // indexes can be used as table indexes.
            EXPECT_EQ (scan[i].product.sku, rows[i].sku);
            EXPECT_EQ (scan[i].product.code, rows[i].code);
            EXPECT_EQ (scan[i].product.bundleName, rows[i].bundleName);
            EXPECT_EQ (scan[i].product.published, rows[i].published);
            EXPECT_FALSE (scan[i].installed());
            EXPECT_TRUE (scan[i].formats.empty());
        }
    }
}

TEST_F (VeskInstalledScanFolders, ListsBundleNameItemsBeforeLegacyOnesEachInFolderOrder)
{
    // Product 0 has a legacy bundle name, which this test needs because it expects bundles under
    // both names.
    const auto& row = allVeskProducts()[0];
    const auto legacy = veskLegacyBundleName (row.sku);
    ASSERT_FALSE (legacy.empty());

    struct Step
    {
        const fs::path* folder;
        std::string_view extension;
        VeskPluginFormat format;
        bool user;
    };
    // Steps follow the order the scan must report folders in: Audio Unit user then system, VST3
    // user then system, AAX (system only), then standalone user then system. Each folder takes
    // only its own format's extension.
    const Step steps[] = {
        { &roots.userComponents, kAudioUnitExtension, VeskPluginFormat::audioUnit, true },
        { &roots.systemComponents, kAudioUnitExtension, VeskPluginFormat::audioUnit, false },
        { &roots.userVst3, kVst3Extension, VeskPluginFormat::vst3, true },
        { &roots.systemVst3, kVst3Extension, VeskPluginFormat::vst3, false },
        { &roots.aax, kAaxExtension, VeskPluginFormat::aax, false },
        { &roots.userApplications, kStandaloneExtension, VeskPluginFormat::standalone, true },
        { &roots.systemApplications, kStandaloneExtension, VeskPluginFormat::standalone, false },
    };

    // Created in reverse so that directory order cannot explain a correct result.
    std::vector<VeskInstalledFormat> expected;
    // Expected order is every bundleName item across the seven folders, followed by every
    // legacy-name item in the same folder order.
    for (const auto name : { row.bundleName, legacy })
    {
        for (std::size_t s = 0; s < std::size (steps); ++s)
        {
            const auto& step = steps[s];
            // Each item gets its own version, 2.s for the current name and 0.s for the legacy
            // name; for example the legacy AAX bundle (s = 4) gets 0.4, so any mix-up between
            // items shows as a wrong version.
            const auto version = std::string (name == legacy ? "0." : "2.") + std::to_string (s);
            expected.push_back ({ step.format, *step.folder / fileNameOf (name, step.extension), version, step.user });
        }
    }
    for (auto it = expected.rbegin(); it != expected.rend(); ++it)
        makeBundle (it->path, plistWithVersion (it->version));

    // Another product's bundle, and a bundle name with the wrong extension for its folder.
    const auto& other = allVeskProducts()[8];
    // A bundle of row 8 in the system VST3 folder must be reported for row 8 only, never for row
    // 0.
    makeBundle (roots.systemVst3 / fileNameOf (other.bundleName, kVst3Extension), plistWithVersion ("9.9"));
    // Row 1's bundle name with the Audio Unit extension inside a VST3 folder must not count for
    // any product.
    makeBundle (roots.userVst3 / fileNameOf (allVeskProducts()[1].bundleName, kAudioUnitExtension),
                plistWithVersion ("1.0"));

    const auto scan = scanInstalledProducts (roots);
    ASSERT_EQ (scan.size(), 10u);

    const auto& found = scan[0].formats;
    ASSERT_EQ (found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i)
    {
        SCOPED_TRACE (expected[i].path.string());
        EXPECT_EQ (found[i].format, expected[i].format);
        EXPECT_EQ (found[i].path, expected[i].path);
        EXPECT_EQ (found[i].version, expected[i].version);
        EXPECT_EQ (found[i].userScope, expected[i].userScope);
    }

    // The row 8 bundle sits in systemVst3, so it is reported as VST3 with system scope and its own
    // version.
    ASSERT_EQ (scan[8].formats.size(), 1u);
    EXPECT_EQ (scan[8].formats[0].format, VeskPluginFormat::vst3);
    EXPECT_FALSE (scan[8].formats[0].userScope);
    EXPECT_EQ (scan[8].formats[0].version, "9.9");

    // Every product except 0 and 8 must have nothing found, including row 1, whose bundle with the
    // wrong extension is in userVst3.
    for (std::size_t i : { 1, 2, 3, 4, 5, 6, 7, 9 })
        EXPECT_FALSE (scan[i].installed()) << i;
}

TEST_F (VeskInstalledScanFolders, SkipsEmptyFoldersAndReportsOnlyRealBundleFolders)
{
    // The candidate is the path where the scan looks for row 2's VST3 bundle. The real bundle is
    // kept outside every root, so only a link could make it visible.
    const auto& row = allVeskProducts()[2];
    const auto name = fileNameOf (row.bundleName, kVst3Extension);
    const auto candidate = roots.userVst3 / name;
    const auto realBundle = temp.root / "elsewhere" / name;
    makeBundle (realBundle, plistWithVersion ("1.0"));
    writeFile (temp.root / "elsewhere/plain.vst3", "not a bundle");

    struct Case
    {
        const char* label;
        std::function<void()> make;
    };
    // Each case puts something other than a real folder at the candidate path, and none may count
    // as installed. Even a link to a real bundle is rejected, so a link at the bundle path itself
    // is not followed.
    const Case cases[] = {
        { "link to a real bundle", [&] { fs::create_directory_symlink (realBundle, candidate); } },
        { "dangling link", [&] { fs::create_directory_symlink (temp.root / "missing.vst3", candidate); } },
        { "link to a plain file", [&] { fs::create_symlink (temp.root / "elsewhere/plain.vst3", candidate); } },
        { "plain file named like a bundle", [&] { writeFile (candidate, plistWithVersion ("1.0")); } },
        { "named pipe named like a bundle", [&] { ASSERT_EQ (mkfifo (candidate.c_str(), 0600), 0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        c.make();
        // symlink_status looks at the entry itself, so a dangling link also counts as existing;
        // this confirms that each make step really created something.
        ASSERT_TRUE (fs::exists (fs::symlink_status (candidate)));

        const auto scan = scanInstalledProducts (roots);
        ASSERT_EQ (scan.size(), 10u);
        EXPECT_FALSE (scan[2].installed());

        // fs::remove deletes the link or file, never the target of a link, so the real bundle
        // stays for the later cases.
        fs::remove (candidate);
    }

    // The same real bundle in the folder itself is found; with that folder left empty in the roots it is not.
    fs::rename (realBundle, candidate);
    EXPECT_TRUE (scanInstalledProducts (roots)[2].installed());
    // The roots are copied so that clearing userVst3 leaves the fixture's own roots unchanged.
    auto withoutUserVst3 = roots;
    withoutUserVst3.userVst3.clear();
    EXPECT_FALSE (scanInstalledProducts (withoutUserVst3)[2].installed());
}

TEST_F (VeskInstalledScanFolders, ReportsBundlesWithUnreadableInfoWithAnEmptyVersion)
{
    // Row 5's Audio Unit bundle goes into the system Components folder. The Contents folder that
    // holds the version is built outside the bundle so that links to it can be tested.
    const auto& row = allVeskProducts()[5];
    const auto bundle = roots.systemComponents / fileNameOf (row.bundleName, kAudioUnitExtension);
    const auto realContents = temp.root / "elsewhere/Contents";
    writeFile (realContents / "Info.plist", plistWithVersion ("5.5.5"));

    struct Case
    {
        const char* label;
        std::function<void()> make;
    };
    // In every case the bundle path is a real folder, so the scan reports it. But no plain XML
    // Info.plist can be reached inside a real Contents folder without following a link, so the
    // version must be empty. The binary case shows that the key name appearing in the bytes is not
    // enough.
    const Case cases[] = {
        { "no Contents folder", [&] { fs::create_directory (bundle); } },
        { "Contents is a plain file", [&] { writeFile (bundle / "Contents", plistWithVersion ("5.5.5")); } },
        { "Contents is a link to a real Contents",
          [&]
          {
              fs::create_directory (bundle);
              fs::create_directory_symlink (realContents, bundle / "Contents");
          } },
        { "Info.plist is a link to a real Info.plist",
          [&]
          {
              fs::create_directories (bundle / "Contents");
              fs::create_symlink (realContents / "Info.plist", bundle / "Contents/Info.plist");
          } },
        { "Info.plist is a folder", [&] { fs::create_directories (bundle / "Contents/Info.plist"); } },
        { "binary property list",
          [&] { makeBundle (bundle, std::string ("bplist00\xd1\x01\x02_\x10\x1a") + "CFBundleShortVersionString"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        c.make();

        const auto scan = scanInstalledProducts (roots);
        // The bundle is reported exactly once even though its version is empty.
        ASSERT_EQ (scan[5].formats.size(), 1u);
        EXPECT_EQ (scan[5].formats[0].path, bundle);
        EXPECT_EQ (scan[5].formats[0].format, VeskPluginFormat::audioUnit);
        EXPECT_FALSE (scan[5].formats[0].userScope);
        EXPECT_EQ (scan[5].formats[0].version, "");
        // The direct reader gives the same empty result as the scan for the same bundle.
        EXPECT_EQ (readVeskBundleVersion (bundle), "");

        // remove_all deletes links inside the bundle without touching the real Contents they point
        // to.
        fs::remove_all (bundle);
    }

    // The same Contents moved into the bundle itself gives its version.
    fs::create_directory (bundle);
    // Once Contents is moved in instead of linked, the version can be read, so the earlier empty
    // versions came from the links and the wrong file types.
    fs::rename (realContents, bundle / "Contents");
    const auto scan = scanInstalledProducts (roots);
    ASSERT_EQ (scan[5].formats.size(), 1u);
    EXPECT_EQ (scan[5].formats[0].version, "5.5.5");

    // A path that does not exist gives an empty string rather than an error.
    EXPECT_EQ (readVeskBundleVersion (temp.root / "no such bundle.vst3"), "");
}

//==============================================================================
TEST (VeskBundleVersion, ReadsOnlyAShortPrintableStringRightAfterTheFirstKey)
{
    const std::string key = "<key>CFBundleShortVersionString</key>";
    const std::string head = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n";
    const std::string tail = "\n</dict>\n</plist>\n";
    // padTo adds trailing spaces to a plist until it reaches an exact byte size, which is used to
    // probe the file size limit.
    const auto padTo = [] (std::string text, std::size_t size)
    {
        text.resize (size, ' ');
        return text;
    };
    // Exactly 32 characters, the longest value accepted; one more character makes the value
    // rejected.
    const std::string thirtyTwo = "1.2.3-beta.4+build.567890abcdefg";
    ASSERT_EQ (thirtyTwo.size(), 32u);

    struct Case
    {
        const char* label;
        std::string plist;
        std::string version;
    };
    // Accepted form: the first exact CFBundleShortVersionString key, then only spaces, tabs,
    // carriage returns or line feeds, then <string>, then 1 to 32 characters up to </string>, in a
    // file of at most 262144 bytes. Any other element or comment first, a self-closed or unclosed
    // string, or a tab, line break, DEL or non-ASCII byte in the value gives an empty result.
    // Spaces and entities are returned unchanged.
    const Case cases[] = {
        { "ordinary property list", plistWithVersion ("1.4.2"), "1.4.2" },
        { "line break and indentation before the string",
          head + key + "\n\t\t  <string>1.4.2</string>" + tail,
          "1.4.2" },
        { "carriage return and line feed", head + key + "\r\n<string>1.4.2</string>" + tail, "1.4.2" },
        { "nothing between key and string", key + "<string>7</string>", "7" },
        { "empty file", "", "" },
        { "largest accepted size", padTo (plistWithVersion ("1.4.2"), 262144), "1.4.2" },
        { "one byte too large", padTo (plistWithVersion ("1.4.2"), 262145), "" },
        { "value of 32 characters", plistWithVersion (thirtyTwo), thirtyTwo },
        { "value of 33 characters", plistWithVersion (thirtyTwo + "h"), "" },
        { "empty string element", plistWithVersion (""), "" },
        { "self-closed string element", head + key + "<string/>" + tail, "" },
        { "tab inside the value", plistWithVersion ("1.4\t2"), "" },
        { "line break inside the value", plistWithVersion ("1.4\n"), "" },
        { "non-ASCII byte in the value", plistWithVersion ("1.4\xc3\xa9"), "" },
        { "DEL byte in the value", plistWithVersion ("1.4\x7f"), "" },
        { "spaces and entities kept as they are", plistWithVersion (" 1.0 &amp; 2 "), " 1.0 &amp; 2 " },
        { "no key", head + "<key>CFBundleVersion</key><string>1.4.2</string>" + tail, "" },
        { "key with another spelling",
          head + "<key>CFBundleShortVersionString</key >\n<string>1.4.2</string>" + tail,
          "" },
        { "another element first, later key would match",
          head + key + "\n<integer>3</integer>\n" + key + "\n<string>1.4.2</string>" + tail, "" },
        { "comment before the string", head + key + "<!-- v --><string>1.4.2</string>" + tail, "" },
        { "string never closed", head + key + "<string>1.4.2" + tail, "" },
        { "file ends after the key", head + key + "\n\t", "" },
        { "file ends inside the opening tag", key + "<stri", "" },
    };

    TemporaryFolder temp;
    ASSERT_FALSE (temp.root.empty());
    // One bundle path is reused for every case; writeFile truncates Info.plist each time, so
    // nothing from an earlier case carries into the next.
    const auto bundle = temp.root / "Version Test.vst3";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        makeBundle (bundle, c.plist);
        EXPECT_EQ (readVeskBundleVersion (bundle), c.version);
    }
}
