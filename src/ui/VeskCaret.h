// The text fields' caret. JUCE's own starts a 380 ms blink timer the first time its field lays
// out and never stops it, focused or not: every text field (the search box, the sign-up form's
// three) woke the program two or three times a second for its whole life. This one blinks at the
// same rate only while its field has the keyboard focus, and sleeps otherwise.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillfen::vesk
{

class VeskCaret : public juce::CaretComponent
{
public:
    /** `keyFocusOwner` is the field whose focus it follows (null: always shown, as JUCE's). */
    explicit VeskCaret (juce::Component* keyFocusOwner);

    static constexpr int kBlinkMs = 380;

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;

    /** Whether its blink timer runs (for tests). */
    bool isBlinking() const noexcept { return blink.isTimerRunning(); }

private:
    bool ownerFocused() const;
    bool shouldBeShown() const;
    void tick();

    struct Blink : juce::Timer
    {
        explicit Blink (VeskCaret& c)
            : caret (c)
        {
        }
        void timerCallback() override { caret.tick(); }
        VeskCaret& caret;
    };

    juce::Component* const focusOwner; // the caret lives inside it
    Blink blink{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskCaret)
};

} // namespace quillfen::vesk
