// The application's tooltips: a juce::TooltipWindow (no parent, its own delay) that exists only
// while the pointer moves over a watched component, and for as long as it shows a tip. JUCE's
// tooltip window asks the X server where the pointer is about eighteen times a second for as long
// as it lives (its own timer and the desktop's pointer poll that its global mouse listener starts);
// that was most of what the idle window cost. A pointer at rest, or elsewhere, needs none of it: a
// tip only appears after the pointer has moved onto a control, and any move wakes this again.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quillfen::vesk
{

class VeskHoverTooltip : private juce::MouseListener, private juce::Timer
{
public:
    /** Watches `watched` and every component inside it; `watched` must outlive this. */
    VeskHoverTooltip (juce::Component& watched, int millisecondsBeforeTipAppears);
    ~VeskHoverTooltip() override;

    /** How long the pointer rests, with no tip shown, before the tooltip window goes. */
    static constexpr int kRestBeforeLetGo = 2000;

    /** The tooltip window while there is one (for tests). */
    juce::TooltipWindow* window() const noexcept { return tips.get(); }

private:
    void stir();
    void timerCallback() override;

    void mouseEnter (const juce::MouseEvent&) override { stir(); }
    void mouseMove (const juce::MouseEvent&) override { stir(); }
    void mouseDrag (const juce::MouseEvent&) override { stir(); }
    void mouseDown (const juce::MouseEvent&) override { stir(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { stir(); }

    juce::Component& watched;
    const int delay;
    std::unique_ptr<juce::TooltipWindow> tips;
    juce::uint32 lastStir = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskHoverTooltip)
};

} // namespace quillfen::vesk
