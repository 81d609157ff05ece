// What each stage of the updater review must show on the first product's page. The pictures alone
// cannot fail a stage, so every stage is also checked against what the page and the update row
// were fed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/VeskViewModel.h"
#include "updates/VeskUpdater.h"

namespace quillfen::vesk
{

enum class VeskUpdaterReviewStage
{
    installAvailable,
    updateAvailable,
    downloading,
    retry,
    mixedAax,
    handoff,
};

/** The file name of a stage's picture, without ".png". */
std::string_view veskUpdaterReviewStageName (VeskUpdaterReviewStage stage);

/** The failure the retry stage reports. */
inline constexpr std::string_view kVeskUpdaterReviewRetryText =
    "Close your DAWs and Quillfen standalone apps, then try again.";

/** What the product page and the update row show at a stage. */
struct VeskUpdaterStageView
{
    std::vector<VeskProductRow> rows; // the product page's rows
    VeskUpdateSnapshot update;
    bool cancelShown = false;
    std::string updateStatus; // the update row's text
};

/** Empty when the view shows the stage for the product `code`, else what is wrong. */
std::string veskUpdaterStageProblem (VeskUpdaterReviewStage stage, const VeskUpdaterStageView& view,
                                     std::string_view code);

} // namespace quillfen::vesk
