#include "ui/VeskPrivacyNotice.h"

#include "VeskBuildSettings.h"
#include "platform/FileDescriptors.h"
#include "ui/VeskTheme.h"
#include "updates/VeskUpdateFiles.h"

#include <string>

namespace quillfen::vesk
{
namespace
{

constexpr const char* kChoiceFolder = "QuillFen Audio VESK";
constexpr const char* kChoiceFileName = "privacy-choice.txt";
constexpr const char* kVersionToken = "v1";

/** Longer than any current line ("v1|accept|" and 16 digits), with room for a byte-order mark. */
constexpr std::size_t kMaxChoiceFileBytes = 64;

constexpr juce::int64 kChoiceLifetimeMs = 180 * juce::int64 (86400000);

} // namespace

//==============================================================================
VeskPrivacyNotice::VeskPrivacyNotice()
    : title ({}, "Your privacy in Vesk")
    , body ({}, "Vesk stores account credentials securely and saves app settings needed to work. No optional "
                "analytics or advertising is enabled. Both choices keep essential features available.")
    , accept ("Accept all")
    , reject ("Reject optional")
    , privacyLink ("Privacy policy", juce::URL (juce::String (build::kWebsiteUrl) + "/legal/privacy.html"))
{
    body.setJustificationType (juce::Justification::topLeft);
    accept.onClick = [this] { save ("accept"); };
    reject.onClick = [this] { save ("reject"); };

    for (auto* child : std::initializer_list<juce::Component*>{ &title, &body, &accept, &reject, &privacyLink })
        addAndMakeVisible (child);
}

VeskPrivacyNotice::~VeskPrivacyNotice() = default;

//==============================================================================
juce::File VeskPrivacyNotice::file()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (kChoiceFolder)
        .getChildFile (kChoiceFileName);
}

bool VeskPrivacyNotice::needsChoice() const
{
    // Opened without blocking and read only when it is a small regular file: this runs on the
    // message thread during start-up.
    const auto path = file().getFullPathName().toStdString();
    const auto folder = platform::openParentFolder (path);
    const auto bytes = folder.valid()
                           ? updatefiles::readFileAt (folder.get(), kChoiceFileName, kMaxChoiceFileBytes, false)
                           : std::string();
    // Decoded as a whole-file text read decodes it (byte-order marks included).
    const auto text = juce::String::createStringFromData (bytes.data(), static_cast<int> (bytes.size()));
    return ! choiceIsCurrent (text, juce::Time::currentTimeMillis());
}

bool VeskPrivacyNotice::choiceIsCurrent (const juce::String& text, juce::int64 nowMs)
{
    const auto pieces = juce::StringArray::fromTokens (text, "|", "");
    if (pieces.size() != 3 || pieces[0] != kVersionToken)
        return false;
    if (pieces[1] != "accept" && pieces[1] != "reject")
        return false;

    const auto& time = pieces[2];
    if (time.isEmpty() || time.length() > 16 || ! time.containsOnly ("0123456789"))
        return false;

    // At most 16 digits, so the value fits and nowMs - value cannot overflow once value <= nowMs.
    const auto value = time.getLargeIntValue();
    return 0 < value && value <= nowMs && nowMs - value < kChoiceLifetimeMs;
}

//==============================================================================
void VeskPrivacyNotice::paint (juce::Graphics& g)
{
    theme::drawCard (g, getLocalBounds().toFloat(), theme::palette::card, true);
}

void VeskPrivacyNotice::resized()
{
    auto area = getLocalBounds().reduced (18);
    title.setBounds (area.removeFromTop (28));
    body.setBounds (area.removeFromTop (104));

    auto buttons = area.removeFromTop (40);
    accept.setBounds (buttons.removeFromLeft (buttons.getWidth() / 2).reduced (3));
    reject.setBounds (buttons.reduced (3));

    privacyLink.setBounds (area.removeFromTop (30));
}

//==============================================================================
void VeskPrivacyNotice::save (const juce::String& choice)
{
    const auto target = file();
    if (target.getParentDirectory().createDirectory())
    {
        // A temporary file in the same folder, synced and renamed into place: a crash or a full
        // disk leaves the previous choice or none, never part of a line.
        const auto line = "v1|" + choice + "|" + juce::String (juce::Time::currentTimeMillis());
        const auto folder = platform::openFolder (target.getParentDirectory().getFullPathName().toStdString());
        if (folder.valid())
            updatefiles::writeFileAt (folder.get(), kChoiceFileName, line.toStdString());
    }
    setVisible (false);
}

} // namespace quillfen::vesk
