/*
 * Checks whether a stage view shows what one updater review stage expects for one product,
 * returning an empty string on success and a readable problem otherwise. The product's row is
 * looked up by code first, so a missing row fails every stage. After that the stage picks the
 * checks: the verb and action of the row, the update snapshot's phase, progress or message,
 * whether Cancel is shown, the update row's text, or the row's detail lines. `expectRow` builds
 * the shared verb-and-action message, using the two name helpers to spell out the enums.
 */
#include "app/review/VeskUpdaterReviewStages.h"

#include <algorithm>
#include <cmath>

namespace quillfen::vesk
{
namespace
{
// The mixed AAX stage passes only when the row's detail lines hold this exact text.
constexpr std::string_view kAaxInstallerLine = "AAX: account installer required";

// Returns "unknown" for a value outside the listed enumerators, so a problem message can still be
// built.
const char* verbName (VeskProductVerb verb)
{
    switch (verb)
    {
        case VeskProductVerb::none: return "none";
        case VeskProductVerb::open: return "open";
        case VeskProductVerb::get: return "get";
        case VeskProductVerb::update: return "update";
    }
    return "unknown";
}

const char* actionName (VeskProductAction action)
{
    switch (action)
    {
        case VeskProductAction::none: return "none";
        case VeskProductAction::openApp: return "openApp";
        case VeskProductAction::openProductPage: return "openProductPage";
        case VeskProductAction::chooseFormats: return "chooseFormats";
        case VeskProductAction::openDownloads: return "openDownloads";
    }
    return "unknown";
}

// Empty when both the verb and the action match; otherwise both actual and both expected values
// are named, e.g. "verb get and action openApp, expected verb update and action chooseFormats".
std::string expectRow (const VeskProductRow& row, VeskProductVerb verb, VeskProductAction action)
{
    if (row.verb == verb && row.action == action)
        return {};
    return std::string ("verb ") + verbName (row.verb) + " and action " + actionName (row.action) + ", expected verb "
           + verbName (verb) + " and action " + actionName (action);
}
} // namespace

// Values outside the listed stages fall through to "unknown".
std::string_view veskUpdaterReviewStageName (VeskUpdaterReviewStage stage)
{
    switch (stage)
    {
        case VeskUpdaterReviewStage::installAvailable: return "install-available";
        case VeskUpdaterReviewStage::updateAvailable: return "update-available";
        case VeskUpdaterReviewStage::downloading: return "update-downloading";
        case VeskUpdaterReviewStage::retry: return "update-retry";
        case VeskUpdaterReviewStage::mixedAax: return "mixed-aax-update";
        case VeskUpdaterReviewStage::handoff: return "system-installer-handoff";
    }
    return "unknown";
}

std::string veskUpdaterStageProblem (VeskUpdaterReviewStage stage, const VeskUpdaterStageView& view,
                                     std::string_view code)
{
    // The row must exist even for stages that then ignore it, such as retry, which checks only the
    // update snapshot and the status text.
    const auto found = std::find_if (view.rows.begin(), view.rows.end(),
                                     [code] (const VeskProductRow& row) { return row.product.code == code; });
    if (found == view.rows.end())
        return "the product page has no row for " + std::string (code);
    const auto& row = *found;

    switch (stage)
    {
        case VeskUpdaterReviewStage::installAvailable:
            return expectRow (row, VeskProductVerb::get, VeskProductAction::chooseFormats);
        case VeskUpdaterReviewStage::updateAvailable:
            return expectRow (row, VeskProductVerb::update, VeskProductAction::chooseFormats);
        case VeskUpdaterReviewStage::downloading:
            // Progress is compared with a 1e-9 tolerance, so 0.46 computed by arithmetic still
            // passes while 0.45 or 0.47 fails.
            if (view.update.phase != VeskUpdatePhase::downloading || std::abs (view.update.progress - 0.46) > 1e-9)
                return "the update is not downloading at 0.46";
            if (row.verb != VeskProductVerb::none)
                return std::string ("verb ") + verbName (row.verb) + " during the download";
            if (! view.cancelShown)
                return "\"Cancel\" is not shown";
            return {};
        case VeskUpdaterReviewStage::retry:
            // Both the failed phase and the exact retry text are required; a failure with any
            // other message fails the stage.
            if (view.update.phase != VeskUpdatePhase::failed || view.update.message != kVeskUpdaterReviewRetryText)
                return "the update did not fail with the retry text";
            // The update row must show the snapshot's own message, so showing a different or empty
            // status fails even when the snapshot is right.
            if (view.updateStatus != view.update.message)
                return "the update row shows \"" + view.updateStatus + "\"";
            return {};
        case VeskUpdaterReviewStage::mixedAax:
            if (auto problem = expectRow (row, VeskProductVerb::update, VeskProductAction::chooseFormats);
                ! problem.empty())
                return problem;
            if (std::find (row.detailLines.begin(), row.detailLines.end(), kAaxInstallerLine) == row.detailLines.end())
                return "no detail line \"" + std::string (kAaxInstallerLine) + "\"";
            return {};
        case VeskUpdaterReviewStage::handoff:
            // Only the action is checked here; any verb passes at the handoff stage.
            if (row.action != VeskProductAction::openDownloads)
                return std::string ("action ") + actionName (row.action) + ", expected openDownloads";
            return {};
    }
    return "unknown stage";
}

} // namespace quillfen::vesk
