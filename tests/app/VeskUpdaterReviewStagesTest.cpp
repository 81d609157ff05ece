/*
 * Checks veskUpdaterStageProblem for the six updater review stages: it must return an empty string
 * for the view shownAt builds for a stage, and a non-empty one once a single change from the cases
 * table is applied to that view. shownAt starts every view at the checked phase with one row for
 * the first product, then sets the verb and action and, where the stage needs them, the phase,
 * progress, Cancel flag, message or detail lines. Each case carries a short wording of the wrong
 * state, which is streamed with the stage name into a failed expectation. The check is always
 * given the first product's code, so a row for another product counts as wrong.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/review/VeskUpdaterReviewStages.h"
#include "model/VeskProducts.h"

namespace quillfen::vesk
{
namespace
{
using Stage = VeskUpdaterReviewStage;

// Both the rows of every stage and the code handed to the check come from this product, so the
// product list must not be empty.
const VeskProductDescriptor& first()
{
    return allVeskProducts().front();
}

// Only product, verb and action are set; every other field, detailLines included, keeps
// VeskProductRow's default.
VeskProductRow rowOf (const VeskProductDescriptor& product, VeskProductVerb verb, VeskProductAction action)
{
    VeskProductRow row;
    row.product = product;
    row.verb = verb;
    row.action = action;
    return row;
}

/** The view each stage must show, as the product page and update row are fed at that stage. */
VeskUpdaterStageView shownAt (Stage stage)
{
    VeskUpdaterStageView view;
    // Every stage keeps this checked phase except downloading and retry, which overwrite it below.
    view.update.phase = VeskUpdatePhase::checked;
    switch (stage)
    {
        case Stage::installAvailable:
            view.rows = { rowOf (first(), VeskProductVerb::get, VeskProductAction::chooseFormats) };
            break;
        case Stage::updateAvailable:
            view.rows = { rowOf (first(), VeskProductVerb::update, VeskProductAction::chooseFormats) };
            break;
        case Stage::downloading:
            view.rows = { rowOf (first(), VeskProductVerb::none, VeskProductAction::none) };
            view.update.phase = VeskUpdatePhase::downloading;
            // The "another progress" case sets 0.0, so the check must compare the progress itself,
            // not just whether a download is running.
            view.update.progress = 0.46;
            view.cancelShown = true;
            break;
        case Stage::retry:
            view.rows = { rowOf (first(), VeskProductVerb::update, VeskProductAction::chooseFormats) };
            view.update.phase = VeskUpdatePhase::failed;
            view.update.message = kVeskUpdaterReviewRetryText;
            // The same retry text goes to the update's message and to the update row's status; the
            // "not refreshed" case clears only updateStatus, so the check must look at both.
            view.updateStatus = kVeskUpdaterReviewRetryText;
            break;
        case Stage::mixedAax:
            view.rows = { rowOf (first(), VeskProductVerb::update, VeskProductAction::chooseFormats) };
            // The "no AAX line" case removes this second line with pop_back, leaving only the
            // installed-formats line.
            view.rows[0].detailLines = { "Installed: AU, AAX", "AAX: account installer required" };
            break;
        case Stage::handoff:
            view.rows = { rowOf (first(), VeskProductVerb::update, VeskProductAction::openDownloads) };
            break;
    }
    return view;
}

TEST (VeskUpdaterReviewStages, EachStagePassesOnlyWhatItMustShow)
{
    const auto code = std::string (first().code);
    // Indexes the list unchecked, so at least two products must exist for the "another product's
    // row" case.
    const auto& second = allVeskProducts()[1];
    const struct
    {
        Stage stage;
        const char* wrong;
        std::function<void (VeskUpdaterStageView&)> change;
    } cases[] = {
        // The updater forgot its offers: every product falls back to its page's plain verb.
        { Stage::installAvailable, "offers forgotten",
          [] (auto& v) { v.rows[0] = rowOf (first(), VeskProductVerb::get, VeskProductAction::openProductPage); } },
        { Stage::installAvailable, "an update offered instead",
          [] (auto& v) { v.rows[0].verb = VeskProductVerb::update; } },
        { Stage::installAvailable, "only another product's row", [&] (auto& v) { v.rows[0].product = second; } },
        { Stage::installAvailable, "no rows (the home page)", [] (auto& v) { v.rows.clear(); } },
        { Stage::updateAvailable, "offers forgotten",
          [] (auto& v) { v.rows[0] = rowOf (first(), VeskProductVerb::open, VeskProductAction::openApp); } },
        { Stage::updateAvailable, "an installation offered instead",
          [] (auto& v) { v.rows[0].verb = VeskProductVerb::get; } },
        { Stage::downloading, "not downloading", [] (auto& v) { v.update.phase = VeskUpdatePhase::checked; } },
        { Stage::downloading, "another progress", [] (auto& v) { v.update.progress = 0.0; } },
        { Stage::downloading, "a verb offered meanwhile", [] (auto& v) { v.rows[0].verb = VeskProductVerb::update; } },
        { Stage::downloading, "no Cancel", [] (auto& v) { v.cancelShown = false; } },
        { Stage::retry, "cancelled, not failed", [] (auto& v) { v.update.phase = VeskUpdatePhase::cancelled; } },
        { Stage::retry, "another failure",
          [] (auto& v) { v.update.message = v.updateStatus = "Update unavailable."; } },
        { Stage::retry, "the update row not refreshed", [] (auto& v) { v.updateStatus.clear(); } },
        { Stage::mixedAax, "no AAX line", [] (auto& v) { v.rows[0].detailLines.pop_back(); } },
        { Stage::mixedAax, "handed off already",
          [] (auto& v) { v.rows[0].action = VeskProductAction::openDownloads; } },
        { Stage::mixedAax, "offers forgotten",
          [] (auto& v) { v.rows[0] = rowOf (first(), VeskProductVerb::open, VeskProductAction::openApp); } },
        { Stage::handoff, "still the format chooser",
          [] (auto& v) { v.rows[0].action = VeskProductAction::chooseFormats; } },
        { Stage::handoff, "offers forgotten",
          [] (auto& v) { v.rows[0] = rowOf (first(), VeskProductVerb::open, VeskProductAction::openApp); } },
    };

    // The unchanged view of each stage must pass first; otherwise a rejection in the cases below
    // would prove nothing.
    for (const auto stage : { Stage::installAvailable, Stage::updateAvailable, Stage::downloading, Stage::retry,
                              Stage::mixedAax, Stage::handoff })
        EXPECT_EQ (veskUpdaterStageProblem (stage, shownAt (stage), code), "") << veskUpdaterReviewStageName (stage);

    for (const auto& c : cases)
    {
        // The view is rebuilt for every case, so each change applies to a fresh view and changes
        // never add up.
        auto view = shownAt (c.stage);
        c.change (view);
        EXPECT_NE (veskUpdaterStageProblem (c.stage, view, code), "")
            << veskUpdaterReviewStageName (c.stage) << ": " << c.wrong;
    }
}

} // namespace
} // namespace quillfen::vesk
