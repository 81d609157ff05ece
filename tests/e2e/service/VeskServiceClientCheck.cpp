// Drives the end-to-end account service with the real client code, so format mismatches between
// the two show up before the full application run: the browser sign-in (the opener plays the
// browser over real TLS), the catalogue and inbox readers, a signed web link, the update check and
// installation through the stand-in system tools and the release files the service builds, a
// newer release, the crash step's hold point, refresh rotation and sign-out with revocation.
//
//   vesk_e2e_service_check TOOLS_FOLDER TRUSTED_KEY_TEXT
//
// Run by tests/e2e/service/self_check.sh inside its private namespace, with HOME set to an empty
// folder and the service listening on the fixed ports. Prints one line per failed check and a
// summary line; exit status 0 only when every check passed.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <juce_core/juce_core.h>

#include "account/JuceServiceHttpTransport.h"
#include "account/VeskAccountSession.h"
#include "account/VeskBrowserAuthorizer.h"
#include "model/VeskCatalog.h"
#include "model/VeskProducts.h"
#include "platform/HttpExchange.h"
#include "support/ConfiguredVeskUpdatePlatform.h"
#include "support/MemoryCredentialStore.h"
#include "updates/VeskRelease.h"
#include "updates/VeskUpdater.h"

namespace fs = std::filesystem;
using namespace quillfen;
using namespace quillfen::vesk;

namespace
{

constexpr auto kAccountOrigin = "https://accounts.vesk.test:8443";
// Handed with kTeam to the configured update platform in main; nothing else in this program reads
// it.
constexpr auto kDownloadOrigin = "https://downloads.vesk.test:9443";
// Plain HTTP on the loopback address, used only for the control endpoints that publish a new
// release and report the service's token state.
constexpr auto kControl = "http://127.0.0.1:8089";
constexpr auto kTeam = "QFVESKE2E1";
// Both the signed-in snapshot and the remembered credentials must report this email.
constexpr auto kEmail = "tester@vesk.test";

// Running totals kept across every check; main prints them in the summary line and exits with 1
// when failures is not zero.
int checks = 0;
int failures = 0;

// Returns the condition so a caller can stop early, as main does after sign-in and
// holdPointIsReached does after its offer check. Each failure is flushed at once, so it still
// shows if a later step hangs or the process is killed.
bool check (bool condition, const std::string& what)
{
    ++checks;
    if (! condition)
    {
        ++failures;
        std::printf ("FAIL: %s\n", what.c_str());
        std::fflush (stdout);
    }
    return condition;
}

// Starts as failed with status 0, so an exchange whose head never arrives reads as status 0 in the
// checks.
struct Reply
{
    platform::HttpExchangeOutcome outcome = platform::HttpExchangeOutcome::failed;
    int status = 0;
    std::string location;
    std::string body;
};

// One blocking request: a 3 s connect timeout and a 20 s overall deadline, with a JSON content
// type only on POST. The head callback keeps the status and any Location header, the body callback
// appends each piece, and both return true so reading goes on to the end.
Reply exchange (const std::string& url, bool post = false, const std::string& body = {})
{
    platform::HttpExchangeRequest request;
    request.url = url;
    request.post = post;
    request.body = body;
    if (post)
        request.headers.push_back ("Content-Type: application/json");
    request.connectTimeout = std::chrono::milliseconds (3000);
    request.deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    Reply reply;
    platform::HttpReceiver receiver;
    receiver.head = [&reply] (const platform::HttpReplyHead& head)
    {
        reply.status = head.status;
        if (const auto* location = head.find ("Location"))
            reply.location = *location;
        return true;
    };
    receiver.body = [&reply] (std::string_view piece)
    {
        reply.body.append (piece);
        return true;
    };
    // The cancel flag is never set, so only the timeout or the deadline can cut the exchange
    // short.
    const std::atomic<bool> never{ false };
    reply.outcome = platform::runHttpExchange (request, never, receiver);
    return reply;
}

/** Plays the browser: opens the sign-in page, then follows its redirect to the loopback listener. */
class Browser
{
public:
    // Joining here keeps a still-joinable thread from being destroyed, which would call
    // std::terminate, if the object goes before join is called.
    ~Browser()
    {
        if (thread.joinable())
            thread.join();
    }

    // Called by the authorizer during signIn. The page fetch runs on its own thread so that open
    // returns at once while signIn waits for the loopback callback; it always reports success.
    bool open (const juce::URL& url)
    {
        signInPage = url.toString (true).toStdString();
        // The thread writes pageStatus, redirect and callbackReply; main reads them only after
        // join.
        thread = std::thread (
            [this]
            {
                const auto page = exchange (signInPage);
                pageStatus = page.status;
                redirect = page.location;
                // Only a 302 with a Location is followed; otherwise callbackReply keeps status 0
                // and the listener check fails with that status.
                if (page.status == 302 && ! page.location.empty())
                    callbackReply = exchange (page.location);
            });
        return true;
    }

    void join()
    {
        if (thread.joinable())
            thread.join();
    }

    std::string signInPage;
    int pageStatus = 0;
    std::string redirect;
    Reply callbackReply;

private:
    std::thread thread;
};

// Reads the whole file as bytes; a missing or unreadable file gives an empty string.
std::string readFile (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

// Returns the version of Marrow's user-scope bundle in `format` under the default install roots,
// or an empty string when none is found. The scan result is indexed by the SKU's enumerator value.
std::string installedVersion (VeskPluginFormat format)
{
    const auto products = scanInstalledProducts (defaultVeskInstallRoots());
    for (const auto& item : products[static_cast<std::size_t> (VeskSku::marrowComp)].formats)
        if (item.format == format && item.userScope)
            return item.version;
    return {};
}

// Each tool path is the folder joined with the tool's name, so TOOLS_FOLDER has to hold an
// executable of each of these five names.
platform::SystemTools toolsIn (const fs::path& folder)
{
    platform::SystemTools tools;
    tools.codesign = (folder / "codesign").string();
    tools.spctl = (folder / "spctl").string();
    tools.hdiutil = (folder / "hdiutil").string();
    tools.pkgutil = (folder / "pkgutil").string();
    tools.lsof = (folder / "lsof").string();
    return tools;
}

// The phase appears as its integer value, the message in quotes.
std::string describe (const VeskUpdateSnapshot& snapshot)
{
    return "phase " + std::to_string (static_cast<int> (snapshot.phase)) + ", \"" + snapshot.message + "\"";
}

// True only for exactly one offer, for Marrow, at exactly `version` and not installer-only; an
// extra offer for another product fails it.
bool offerOf (const VeskUpdater& updater, const std::string& version)
{
    const auto snapshot = updater.snapshot();
    return snapshot.offers.size() == 1 && snapshot.offers.front().sku == VeskSku::marrowComp
           && snapshot.offers.front().version == version && ! snapshot.offers.front().installerOnly;
}

/** Checks, installs VST3 and the standalone application, and expects `version` on disk. */
void installRelease (VeskUpdater& updater, const std::string& version)
{
    // The check runs first so the updater has an offer to install; the three checks then cover the
    // offer, the finish message and the files on disk.
    const std::atomic<bool> cancel{ false };
    updater.check (cancel);
    auto snapshot = updater.snapshot();
    check (snapshot.phase == VeskUpdatePhase::checked && offerOf (updater, version),
           "the check offers " + version + " (" + describe (snapshot) + ")");

    updater.install (VeskSku::marrowComp, { VeskPluginFormat::vst3, VeskPluginFormat::standalone }, cancel);
    snapshot = updater.snapshot();
    check (snapshot.phase == VeskUpdatePhase::installed
               && snapshot.message == "Marrow Compressor " + version + " is installed.",
           "installation of " + version + " (" + describe (snapshot) + ")");
    // The Audio Unit was not asked for, so it must stay absent on disk.
    check (installedVersion (VeskPluginFormat::vst3) == version
               && installedVersion (VeskPluginFormat::standalone) == version
               && installedVersion (VeskPluginFormat::audioUnit).empty(),
           "VST3 and standalone bundles at " + version + " on disk, no Audio Unit");
}

// Only HTTP 200 counts as the service accepting the new release.
bool offerRelease (const std::string& version)
{
    const auto reply = exchange (std::string (kControl) + "/control/release", true,
                                 "{\"sku\":\"marrow-comp\",\"version\":\"" + version + "\"}");
    return reply.status == 200;
}

/** The crash step's hold: an installation of `version` stops inside the stand-in's check of the
    second prepared bundle, with the undo record written and the first bundle exchanged. Killing
    the held tool fails that check, and the installation puts the previous versions back. */
void holdPointIsReached (VeskUpdater& updater, const fs::path& tools, const std::string& previous,
                         const std::string& version)
{
    const std::atomic<bool> cancel{ false };
    updater.check (cancel);
    if (! check (offerOf (updater, version), "the check offers " + version + " for the hold"))
        return;

    // The hold file exists before the installation starts; the held file, once it appears, is read
    // as the process id of the waiting tool.
    const auto hold = tools / "hold";
    const auto held = tools / "held";
    std::ofstream (hold).put ('\n');
    std::thread installation (
        [&] {
            updater.install (VeskSku::marrowComp, { VeskPluginFormat::vst3, VeskPluginFormat::standalone }, cancel);
        });

    // Polls every 20 ms for up to 60 s while the installation runs on its own thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! fs::exists (held) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // Removed whether or not held appeared, so no later tool run finds it.
    fs::remove (hold);

    if (check (fs::exists (held), "the bundle check of the second format holds"))
    {
        const auto home = fs::path (std::getenv ("HOME"));
        const auto record = home / "Library/Application Support/Quillfen Audio/VeskUpdates/marrow-comp.transaction";
        // The formats follow the package's walk order, which the file system decides.
        const auto text = readFile (record);
        // Two record texts are accepted because the walk order varies. When the record reads "3
        // undo 3 1", standalone counts as exchanged first; any other text, including an unexpected
        // one, treats VST3 as first.
        check (text == "3 undo 1 3\n" || text == "3 undo 3 1\n",
               "while held, the undo record lists VST3 and standalone (\"" + text + "\")");
        const auto first = text == "3 undo 3 1\n" ? VeskPluginFormat::standalone : VeskPluginFormat::vst3;
        const auto second = first == VeskPluginFormat::vst3 ? VeskPluginFormat::standalone : VeskPluginFormat::vst3;
        check (installedVersion (first) == version && installedVersion (second) == previous,
               "while held, the first format is exchanged and the second is not");

        // std::stoi throws on a held file that holds no number, which ends the program. pid > 1
        // keeps kill away from 0, the caller's own process group, and from 1, the init process.
        const auto pid = std::stoi (readFile (held));
        check (pid > 1 && ::kill (pid, SIGKILL) == 0, "the held tool names its process");
    }
    // After the kill the installation should fail and restore; if held never appeared, this waits
    // for the installation to end by itself.
    installation.join();
    fs::remove (held);

    const auto snapshot = updater.snapshot();
    check (snapshot.phase == VeskUpdatePhase::failed
               && snapshot.message
                      == "The update stopped and your previous versions were restored. Close audio apps and retry.",
           "a failed bundle check rolls the exchange back (" + describe (snapshot) + ")");
    check (installedVersion (VeskPluginFormat::vst3) == previous
               && installedVersion (VeskPluginFormat::standalone) == previous,
           "both bundles are back at " + previous);
}

/** A bundle that differs from what the service signed fails the stand-in's signature check. */
void foreignBundleIsRefused (quillfen::test::ConfiguredVeskUpdatePlatform& platform, const std::string& version)
{
    // Relies on installRelease having put the VST3 bundle in the user folder first. The exact copy
    // must verify, the same copy with one added file must not, and the copies are removed
    // afterwards.
    const auto home = fs::path (std::getenv ("HOME"));
    const auto installed = home / "Library/Audio/Plug-Ins/VST3/Marrow Compressor.vst3";
    const auto copy = home / "foreign/Marrow Compressor.vst3";
    fs::create_directories (copy.parent_path());
    fs::copy (installed, copy, fs::copy_options::recursive);
    const std::atomic<bool> cancel{ false };
    check (platform.verifyBundle (copy, VeskSku::marrowComp, version, cancel), "an exact copy of a bundle verifies");
    std::ofstream (copy / "Contents/Resources/extra.txt") << "not sealed\n";
    check (! platform.verifyBundle (copy, VeskSku::marrowComp, version, cancel),
           "a bundle with an unsealed file is refused");
    fs::remove_all (copy.parent_path());
}

} // namespace

// Exit status 2 means bad usage, 1 means at least one failed check, 0 means every check passed.
int main (int argc, char** argv)
{
    if (argc != 3 || std::getenv ("HOME") == nullptr)
    {
        std::fprintf (stderr, "usage: HOME=EMPTY_FOLDER %s TOOLS_FOLDER TRUSTED_KEY_TEXT\n", argv[0]);
        return 2;
    }
    const fs::path tools = argv[1];
    const auto keys = parseVeskReleaseKeys (argv[2], {});
    // The count is checked, but the run goes on with whatever keys were parsed.
    check (keys.size() == 1, "the trusted key text holds one key");

    VeskAccountConfig config;
    config.origin = kAccountOrigin;
    auto store = std::make_shared<vesk::test::MemoryCredentialStore>();
    // The in-memory store starts empty and lets later checks read what the session remembered and
    // what sign-out forgot.
    VeskAccountSession session (config, std::make_shared<transport::JuceServiceHttpTransport>(), {}, store);

    // Browser sign-in.
    {
        Browser browser;
        JuceVeskBrowserAuthorizer authorizer ([&browser] (const juce::URL& url) { return browser.open (url); });
        // signIn returns once the sign-in succeeds or fails; joining afterwards makes the
        // browser's fields safe to read.
        const auto outcome = session.signIn (authorizer);
        browser.join();
        check (outcome == VeskSignInOutcome::signedIn, std::string ("browser sign-in (")
                                                           + std::string (veskSignInOutcomeName (outcome)) + ", page "
                                                           + std::to_string (browser.pageStatus) + ", callback "
                                                           + std::to_string (browser.callbackReply.status) + ")");
        check (browser.signInPage.rfind (std::string (kAccountOrigin) + "/vesk-connect.html?redirect_uri=", 0) == 0,
               "the sign-in page lies on the account origin");
        check (browser.callbackReply.status == 200, "the listener accepted the service's redirect");
    }
    const auto signedIn = session.snapshot();
    // Every later step needs a signed-in session, so without one the summary is printed and the
    // program exits with 1.
    if (! check (signedIn.signedIn() && signedIn.email == kEmail, "signed in as " + std::string (kEmail)))
    {
        std::printf ("client check: %d checks, %d failed\n", checks, failures);
        return 1;
    }
    check (store->contents().has_value() && store->contents()->email == kEmail, "the sign-in is remembered");

    // Catalogue, inbox and a web link.
    const std::atomic<bool> cancel{ false };
    const auto catalog = parseVeskCatalog (session.requestVeskCatalog (cancel));
    check (catalog.available && catalog.units.size() == 8 && catalog.promos.size() == 2
               && catalog.message == "Product availability and offers from Quillfen Audio.",
           "the catalogue passes the strict reader (\"" + catalog.message + "\")");
    // The request passes the generation of the signed-in snapshot.
    const auto inbox = VeskAccountSession::parseCustomerInbox (session.requestMessages (signedIn.generation, cancel));
    check (inbox.ok && inbox.unreadCount == 1 && inbox.messages.size() == 2 && ! inbox.messages[0].read
               && inbox.messages[1].read,
           "the inbox reads two messages, one unread");
    check (! session.requestWebLink ("account").empty(), "a signed web link");

    // Updates through the stand-in tools.
    auto platform =
        std::make_shared<quillfen::test::ConfiguredVeskUpdatePlatform> (toolsIn (tools), kTeam, kDownloadOrigin);
    // The key source hands the updater a copy of the parsed keys on each call.
    VeskUpdater updater (session, defaultVeskUpdatePaths(), platform, [keys] { return keys; });
    check (updater.configured(), "the updater is configured");
    // Order matters: 1.0.0 gives the bundle the copy check needs, 1.1.0 then becomes the previous
    // version that the held 1.2.0 installation must restore.
    installRelease (updater, "1.0.0");
    foreignBundleIsRefused (*platform, "1.0.0");
    check (offerRelease ("1.1.0"), "the control API offers 1.1.0");
    installRelease (updater, "1.1.0");
    check (offerRelease ("1.2.0"), "the control API offers 1.2.0");
    holdPointIsReached (updater, tools, "1.1.0", "1.2.0");

    // Refresh rotation, then sign-out with revocation.
    check (session.refreshRememberedSession() == VeskSignInOutcome::signedIn, "refresh of the remembered session");
    // Sign-out comes before the revocation of pending sessions; the control state is then read to
    // confirm that the service saw both tokens revoked.
    session.signOut();
    session.revokePendingSessions();
    const auto state = exchange (std::string (kControl) + "/control/state");
    // Only the first 300 characters of the state body go into a failure line.
    check (state.body.find ("\"accessKnown\":true") != std::string::npos
               && state.body.find ("\"refreshKnown\":true") != std::string::npos
               && state.body.find ("\"liveRefreshTokens\":0") != std::string::npos,
           "the service saw the revocation of both tokens: " + state.body.substr (0, 300));
    check (! store->contents().has_value(), "sign-out forgets the remembered sign-in");

    std::printf ("client check: %d checks, %d failed\n", checks, failures);
    // The summary line is printed on every path that reaches this point, whatever the outcome.
    return failures == 0 ? 0 : 1;
}
