// The updater review: the visible stages of a product update on real components whose service,
// browser sign-in, update platform and trusted release key are fixtures. Nothing is downloaded or
// installed; the install folders live under the review folder's "fixture-data".
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/QuillfenVeskComponent.h"
#include "app/review/VeskReviewFixtures.h"
#include "app/review/VeskReviewPicture.h"
#include "app/review/VeskUpdaterReviewStages.h"
#include "updates/VeskRelease.h"

namespace quillfen::vesk
{
namespace
{
namespace fs = std::filesystem;

// The first product is the one offered, installed and updated throughout this review.
const VeskProductDescriptor& firstProduct()
{
    return allVeskProducts().front();
}

class UpdaterTransport final : public transport::ServiceHttpTransport
{
public:
    explicit UpdaterTransport (std::string token)
        : approvalToken (std::move (token))
    {
    }

    transport::HttpResponse perform (const transport::HttpRequest& request, const std::atomic<bool>&) override
    {
        if (request.path == "/api/vesk/token")
            return veskReviewTokenReply();
        transport::HttpResponse reply;
        reply.error = transport::HttpTransportError::none;
        reply.status = 200;
        reply.retryAfterMs = -1;
        const std::string code (firstProduct().code);
        // Only a body naming the first product's code gets a ready answer, with the fixtures token
        // as manifest and a package URL under the review origin; every other request is not
        // entitled.
        if (request.body == "{\"sku\":\"" + code + "\"}")
        {
            // The var takes shared ownership of the object, so it is released with the var.
            auto* object = new juce::DynamicObject();
            object->setProperty ("state", "ready");
            object->setProperty ("manifest", juce::String (approvalToken));
            object->setProperty ("url", juce::String (kVeskReviewOrigin) + "/" + juce::String (code) + ".pkg");
            reply.body = juce::JSON::toString (juce::var (object), true).toStdString();
        }
        else
        {
            reply.body = R"({"state":"not_entitled"})";
        }
        return reply;
    }

    const std::string approvalToken;
};

// A configured platform that never completes: download stalls, unpack returns nothing, and bundle
// and host-idle checks fail.
class UpdaterPlatform final : public VeskUpdatePlatform
{
public:
    bool configured() const override { return true; }

    /** Reports some progress, then waits to be cancelled: the download never succeeds. */
    bool download (const std::string&, const fs::path&, std::uint64_t, const std::atomic<bool>& cancel,
                   const std::function<void (double)>& progress) override
    {
        const auto start = std::chrono::steady_clock::now();
        progress (0.46);
        // Set after the progress report, so once the review sees it the downloading state is
        // already visible.
        downloadEntered = true;
        // Waits for cancel for at most five seconds, then returns false either way.
        while (! cancel && std::chrono::steady_clock::now() - start < std::chrono::seconds (5))
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return false;
    }

    std::vector<VeskUpdatePayload> unpack (const fs::path&, const VeskReleaseManifest&, const fs::path&,
                                           const std::atomic<bool>&) override
    {
        return {};
    }

    bool verifyBundle (const fs::path&, VeskSku, const std::string&, const std::atomic<bool>&) override
    {
        return false;
    }
    bool hostsIdle (const std::vector<fs::path>&, const std::atomic<bool>&) override { return false; }

    std::atomic<bool> downloadEntered{ false };
};

class UpdaterBrowser final : public VeskBrowserAuthorizer
{
public:
    VeskBrowserAuthorization authorize (std::string_view, const std::atomic<bool>&) override
    {
        VeskBrowserAuthorization result;
        result.outcome = VeskSignInOutcome::signedIn;
        result.proof.code = "reviewFixtureAuthorizationCode0123456789abc";
        result.proof.codeVerifier = "reviewFixtureCodeVerifier0123456789abcdefgh";
        result.proof.redirectUri = "http://127.0.0.1:54321/quillfen-auth";
        return result;
    }
};

/** The trusted key set of a fixtures file: its key under the test key id, or nothing. */
VeskReleaseKeys reviewKeys (const juce::String& keyHex)
{
    // Builds a JSON object with keyHex under the test key id and parses its text into the key set.
    auto* object = new juce::DynamicObject();
    object->setProperty ("release-test-only", keyHex);
    return parseVeskReleaseKeys (juce::JSON::toString (juce::var (object), true).toStdString(), {});
}
} // namespace

bool QuillfenVeskComponent::renderUpdaterReview (const juce::File& dir, const juce::File& fixtures)
{
    // The review stops before rendering anything when the file is missing, has no vectors array or
    // the array is empty; only the first vector's token is used.
    if (fixtures == juce::File() || ! fixtures.existsAsFile())
        return false;
    const auto parsed = juce::JSON::parse (fixtures);
    const auto* vectors = parsed.getProperty ("vectors", {}).getArray();
    if (vectors == nullptr || vectors->isEmpty())
        return false;
    const auto token = vectors->getReference (0).getProperty ("token", {}).toString().toStdString();
    const auto keys = reviewKeys (parsed.getProperty ("keyHex", {}).toString());

    // The format chooser joins the desktop when it is made: without a display that would crash.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fputs ("The updater review needs an X display (set DISPLAY).\n", stderr);
        return false;
    }

    if (dir == juce::File() || ! dir.createDirectory().wasOk())
        return false;

    // A run before this one leaves its bundle folders here; they would read as bundles installed
    // outside the updater. remove_all deletes a link itself, never what it points to.
    const fs::path root = dir.getChildFile ("fixture-data").getFullPathName().toStdString();
    std::error_code removed;
    fs::remove_all (root, removed);
    // Any error while clearing ends the review, so leftover bundles never reach the scans.
    if (removed)
        return false;

    auto fixtureTransport = std::make_shared<UpdaterTransport> (token);
    auto platform = std::make_shared<UpdaterPlatform>();
    UpdaterBrowser browser;
    VeskAccountConfig config;
    config.origin = kVeskReviewOrigin;
    // Cache, state and every install root point under fixture-data, so scans and writes stay
    // inside the review folder.
    VeskUpdatePaths paths;
    paths.cache = root / "cache";
    paths.state = root / "state";
    paths.roots.userComponents = root / "AU";
    paths.roots.userVst3 = root / "VST3";
    paths.roots.userApplications = root / "Apps";

    const auto& product = firstProduct();
    const std::string code (product.code);
    const std::string bundle (product.bundleName);
    const auto pageId = juce::String ("product:") + juce::String (code);
    // Passed to the synchronous updater checks, which are never cancelled here.
    std::atomic<bool> neverCancel{ false };

    // Each component gets the fixtures and has its timer stopped; an update thread the constructor
    // started is joined and busy cleared, then it signs in through the fixture browser and opens
    // the first product's page.
    const auto makeComponent = [&]
    {
        auto made = std::make_unique<QuillfenVeskComponent> (
            config, fixtureTransport, paths, platform, [keys] { return keys; }, std::shared_ptr<VeskCredentialStore>{});
        made->stopTimer();
        if (made->updateThread.joinable())
        {
            made->updateThread.join();
            made->updateBusy = false;
        }
        made->session.signIn (browser);
        made->select (pageId);
        return made;
    };

    // Rebuilds and sizes to 1120x800 before writing, so the picture reflects the state just set;
    // returns whether the file was written.
    const auto picture = [&dir] (QuillfenVeskComponent& c, const char* name)
    {
        c.rebuild();
        c.setSize (1120, 800);
        return writeVeskReviewPicture (c, c.getLocalBounds(), dir.getChildFile (juce::String (name) + ".png")).written;
    };

    // Gathers what the page shows and asks veskUpdaterStageProblem about it; an empty answer
    // passes, any other is printed with the stage name.
    const auto shows = [&code] (QuillfenVeskComponent& c, VeskUpdaterReviewStage stage)
    {
        VeskUpdaterStageView view;
        view.rows = c.productPage.getRows();
        view.update = c.updater.snapshot();
        view.cancelShown = c.cancelUpdateButton.isVisible();
        view.updateStatus = c.updateStatus.getText().toStdString();
        const auto problem = veskUpdaterStageProblem (stage, view, code);
        if (problem.empty())
            return true;
        const auto name = veskUpdaterReviewStageName (stage);
        std::fprintf (stderr, "updater review stage %.*s: %s\n", (int)name.size(), name.data(), problem.c_str());
        return false;
    };

    const auto stage = [&] (QuillfenVeskComponent& c, VeskUpdaterReviewStage which)
    {
        const auto name = std::string (veskUpdaterReviewStageName (which));
        // The picture is written before the check, so a failing stage still leaves its picture.
        const bool written = picture (c, name.c_str());
        return shows (c, which) && written;
    };

    auto a = makeComponent();
    a->updater.check (neverCancel);
    // Without an offer no stage can be shown, so the review ends here.
    if (a->updater.snapshot().offers.empty())
        return false;

    // Each stage is evaluated before "&& ok", so every stage still runs and writes its picture
    // after an earlier failure.
    bool ok = true;

    // Nothing installed: the offer is an installation.
    a->installed.clear();
    for (const auto& row : allVeskProducts())
        a->installed.push_back (VeskInstalledProduct{ row, {} });
    ok = stage (*a, VeskUpdaterReviewStage::installAvailable) && ok;

    // The format chooser alone: three formats, and with none ticked nothing can be installed.
    {
        VeskProductRow row;
        row.product = product;
        // The chooser becomes the modal component, which is how the review finds it below.
        a->chooseInstallFormats (row);
        bool chooserOk = false;
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
        {
            chooserOk =
                writeVeskReviewPicture (*alert, alert->getLocalBounds(), dir.getChildFile ("format-selection.png"))
                    .written;
            // Unticks every toggle in the chooser's custom component and calls its handler as a
            // click would, so the install button's state can follow.
            int toggles = 0;
            if (auto* choices = alert->getCustomComponent (0))
                for (auto* child : choices->getChildren())
                    if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
                    {
                        ++toggles;
                        toggle->setToggleState (false, juce::dontSendNotification);
                        if (toggle->onClick)
                            toggle->onClick();
                    }
            juce::Button* install = nullptr;
            for (auto* child : alert->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child);
                    button != nullptr && button->getName() == "Install selected")
                    install = button;
            // Passes only with exactly three toggles, a button named "Install selected", and that
            // button disabled once nothing is ticked.
            chooserOk = chooserOk && toggles == 3 && install != nullptr && ! install->isEnabled();
            if (! chooserOk)
                std::fprintf (stderr, "updater review stage format-selection: %d formats offered\n", toggles);
            alert->setVisible (false);
            alert->exitModalState (0);
            // With no message loop JUCE deletes the dialog only in its own clean-up, after the
            // display connection is gone; a window peer left until then crashes the exit.
            alert->removeFromDesktop();
        }
        else
        {
            std::fputs ("updater review stage format-selection: no format chooser\n", stderr);
        }
        ok = chooserOk && ok;
    }

    // An older Audio Unit installed: the offer is an update.
    for (auto& entry : a->installed)
        if (entry.product.sku == product.sku)
            entry.formats.push_back (VeskInstalledFormat{
                VeskPluginFormat::audioUnit, paths.roots.userComponents / (bundle + ".component"), "0.9.0", true });
    ok = stage (*a, VeskUpdaterReviewStage::updateAvailable) && ok;

    a->startUpdateWork (product.sku, false,
                        { VeskPluginFormat::audioUnit, VeskPluginFormat::vst3, VeskPluginFormat::standalone });
    // Stopped again so only the direct calls below change the component while the worker runs.
    a->stopTimer();
    const auto waitStart = std::chrono::steady_clock::now();
    // Waits up to three seconds for the platform's download to begin before taking the downloading
    // picture.
    while (! platform->downloadEntered && std::chrono::steady_clock::now() - waitStart < std::chrono::seconds (3))
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    if (platform->downloadEntered)
    {
        ok = stage (*a, VeskUpdaterReviewStage::downloading) && ok;
    }
    else
    {
        std::fputs ("updater review stage update-downloading: the download never started\n", stderr);
        ok = false;
    }

    // Cancelling ends the stalled download; the thread is joined and busy cleared by hand, and the
    // failure reported with the review's retry text brings up the retry stage.
    a->updateCancel = true;
    if (a->updateThread.joinable())
        a->updateThread.join();
    a->updateBusy = false;
    a->updater.reportFailure (std::string (kVeskUpdaterReviewRetryText));
    ok = stage (*a, VeskUpdaterReviewStage::retry) && ok;

    // A second component sees the AAX bundle that only the account installer can update.
    paths.roots.aax = root / "AAX";
    std::error_code created;
    // An empty AAX bundle folder with its Contents folder; an error fails the review but later
    // stages still run.
    fs::create_directories (paths.roots.aax / (bundle + ".aaxplugin") / "Contents", created);
    ok = ! created && ok;

    auto b = makeComponent();
    // Re-checks offers and rescans installed products from the fixture roots before each stage, so
    // the page follows the folders on disk.
    const auto checkedStage = [&] (VeskUpdaterReviewStage which)
    {
        b->updater.check (neverCancel);
        b->installed = scanInstalledProducts (paths.roots);
        return stage (*b, which);
    };
    ok = checkedStage (VeskUpdaterReviewStage::mixedAax) && ok;

    // Adds Audio Unit, VST3 and app bundle folders beside the AAX one for the handoff stage.
    for (const auto& folder :
         { paths.roots.userComponents / (bundle + ".component"), paths.roots.userVst3 / (bundle + ".vst3"),
           paths.roots.userApplications / (bundle + ".app") })
    {
        fs::create_directories (folder / "Contents", created);
        ok = ! created && ok;
    }
    ok = checkedStage (VeskUpdaterReviewStage::handoff) && ok;

    std::printf ("Vesk updater visual review: %s (fixtures; no network or product installation)\n",
                 ok ? "PASS" : "FAIL");
    std::fflush (stdout);
    b.reset();
    a.reset();
    return ok;
}

} // namespace quillfen::vesk
