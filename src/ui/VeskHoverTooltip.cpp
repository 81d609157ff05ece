#include "ui/VeskHoverTooltip.h"

namespace quillfen::vesk
{

VeskHoverTooltip::VeskHoverTooltip (juce::Component& watchedComponent, int millisecondsBeforeTipAppears)
    : watched (watchedComponent)
    , delay (millisecondsBeforeTipAppears)
{
    watched.addMouseListener (this, true);
}

VeskHoverTooltip::~VeskHoverTooltip()
{
    stopTimer();
    watched.removeMouseListener (this);
    tips.reset();
}

void VeskHoverTooltip::stir()
{
    lastStir = juce::Time::getMillisecondCounter();
    if (tips == nullptr)
    {
        tips = std::make_unique<juce::TooltipWindow> (nullptr, delay);
        // Checked a few times per rest period only: this timer is the one cost left while the
        // tooltip window lives, and none once it has gone.
        startTimer (kRestBeforeLetGo / 4);
    }
}

void VeskHoverTooltip::timerCallback()
{
    if (tips == nullptr)
    {
        stopTimer();
        return;
    }
    // A shown tip stays until the pointer or a click sends it away, as JUCE's own window keeps it.
    if (tips->isVisible())
        return;
    if (juce::Time::getMillisecondCounter() - lastStir >= static_cast<juce::uint32> (kRestBeforeLetGo))
    {
        stopTimer();
        tips.reset();
    }
}

} // namespace quillfen::vesk
