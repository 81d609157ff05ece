// JUCE 7's TextEditor registers a desktop-wide mouse listener in its constructor, used only when
// clicks outside are to dismiss a virtual keyboard (off by default, and never on here). While any
// such listener exists, juce::Desktop asks the X server where the pointer is every 100 ms, for as
// long as the program runs, which is much of what the idle window cost beyond a bare JUCE window.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillfen::vesk
{

/** Takes `editor`'s desktop-wide mouse listener away (a no-op where JUCE has none to take). Only
    for editors that never dismiss a virtual keyboard on clicks outside. Message thread only. */
void stopEditorPointerPoll (juce::TextEditor& editor);

/** How many desktop-wide mouse listeners keep juce::Desktop polling the pointer now (for tests; -1
    where JUCE does not let it be read). */
int desktopPointerListeners();

} // namespace quillfen::vesk
