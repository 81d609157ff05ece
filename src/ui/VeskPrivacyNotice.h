// The privacy card: asks once for "Accept all" or "Reject optional" and records the answer with its
// time in a one-line file. No optional analytics or advertising exists either way; the file's only
// reader is the check whether a current choice exists (one made in the last 180 days).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillfen::vesk
{

class VeskPrivacyNotice : public juce::Component
{
public:
    VeskPrivacyNotice();
    ~VeskPrivacyNotice() override;

    /** "QuillFen Audio VESK/privacy-choice.txt" in the user's application data folder; the folder
        is not created here. */
    static juce::File file();

    /** True unless the file holds a current choice. Only a regular file of at most a few dozen
        bytes is read (a current line has at most 26), so a pipe or a huge file at that path never
        holds up the start: either counts as no choice. */
    bool needsChoice() const;

    /** "v1|accept|<ms>" or "v1|reject|<ms>" exactly, the time being 1 to 16 digits, after 1970,
        not after `nowMs` and less than 180 days before it. No white space is trimmed. */
    static bool choiceIsCurrent (const juce::String& text, juce::int64 nowMs);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** Records the choice with the current time, replacing the file whole (never half-written),
        then hides the card, also when nothing could be written: it then asks again next start. */
    void save (const juce::String& choice);

    juce::Label title;
    juce::Label body;
    juce::TextButton accept;
    juce::TextButton reject;
    juce::HyperlinkButton privacyLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskPrivacyNotice)
};

} // namespace quillfen::vesk
