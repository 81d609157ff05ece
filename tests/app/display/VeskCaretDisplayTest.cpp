// The text fields' caret in real windows (the keyboard focus needs one): it blinks while its field
// has the focus and sleeps otherwise, so that fields nobody types in wake nothing.
#include <gtest/gtest.h>

#include "QuillfenVeskComponentTestKit.h"
#include "ui/VeskCaret.h"
#include "ui/VeskUiChildren.h"
#include "ui/VeskUiTestSupport.h"

#include <vector>

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;

namespace
{

/** The field's caret when it is ours; a failure names the field otherwise. */
VeskCaret* caretOf (juce::TextEditor& field)
{
    const auto carets = test::descendantsOfType<juce::CaretComponent> (field);
    EXPECT_EQ (carets.size(), 1u) << field.getName();
    auto* caret = carets.empty() ? nullptr : dynamic_cast<VeskCaret*> (carets.front());
    EXPECT_NE (caret, nullptr) << field.getName() << " has JUCE's caret, whose blink never stops";
    return caret;
}

/** Whether the caret is seen both shown and hidden within two blink periods. */
bool blinksVisibly (const VeskCaret& caret)
{
    bool shown = false, hidden = false;
    pumpUntil (
        [&]
        {
            (caret.isVisible() ? shown : hidden) = true;
            return shown && hidden;
        },
        3 * VeskCaret::kBlinkMs);
    return shown && hidden;
}

struct TwoFields
{
    TwoFields()
    {
        for (auto* field : { &first, &second })
        {
            host.addAndMakeVisible (*field);
            field->setText ("Marrow Comp");
        }
        first.setName ("first");
        second.setName ("second");
        first.setBounds (20, 20, 300, 32);
        second.setBounds (20, 80, 300, 32);
        host.setBounds (200, 200, 360, 140);
        // Activating the window then focuses the window itself rather than its first field.
        host.setWantsKeyboardFocus (true);
        host.addToDesktop (0);
        host.setVisible (true);
        activate (host);
    }

    ~TwoFields()
    {
        host.removeFromDesktop();
        pumpMessages();
    }

    juce::Component host;
    juce::TextEditor first, second;
};

} // namespace

TEST (VeskCaretDisplay, OnlyTheFocusedFieldsCaretBlinksAndTheFocusLeavingStopsIt)
{
    TwoFields window;
    auto* first = caretOf (window.first);
    auto* second = caretOf (window.second);
    ASSERT_TRUE (first != nullptr && second != nullptr);

    // Laid out and filled, but nobody has the focus: both sleep, hidden.
    pumpFor (2 * VeskCaret::kBlinkMs);
    EXPECT_FALSE (first->isBlinking());
    EXPECT_FALSE (second->isBlinking());
    EXPECT_FALSE (first->isVisible() || second->isVisible());

    struct Step
    {
        juce::TextEditor* focus;
        VeskCaret* blinking;
        VeskCaret* asleep;
    };
    for (const auto& step : { Step{ &window.first, first, second }, Step{ &window.second, second, first },
                              Step{ &window.first, first, second } })
    {
        SCOPED_TRACE (step.focus->getName().toStdString());
        step.focus->grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([&] { return step.focus->hasKeyboardFocus (false); }, 2000));
        EXPECT_TRUE (step.blinking->isBlinking());
        EXPECT_TRUE (blinksVisibly (*step.blinking)) << "the focused field's caret does not blink";
        EXPECT_FALSE (step.asleep->isBlinking());
        EXPECT_FALSE (step.asleep->isVisible());
    }

    // Typing moves the caret, shown at once, and keeps it blinking.
    window.first.insertTextAtCaret (" 2");
    EXPECT_TRUE (first->isVisible());
    EXPECT_TRUE (blinksVisibly (*first));

    // The focus leaving the window's fields (as when the window goes to the back) stops it.
    juce::Component::unfocusAllComponents();
    pumpMessages();
    EXPECT_FALSE (first->isBlinking());
    EXPECT_FALSE (first->isVisible());
    pumpFor (2 * VeskCaret::kBlinkMs);
    EXPECT_FALSE (first->isVisible()) << "the caret came back without the focus";
}

TEST (VeskCaretDisplay, AFocusedFieldThatIsHiddenStopsBlinking)
{
    TwoFields window;
    auto* first = caretOf (window.first);
    ASSERT_NE (first, nullptr);
    window.first.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return first->isBlinking(); }, 2000));

    window.first.setVisible (false);
    EXPECT_TRUE (pumpUntil ([&] { return ! first->isBlinking(); }, 3 * VeskCaret::kBlinkMs));
    EXPECT_FALSE (first->isVisible());
}

TEST (VeskCaretDisplay, TheMainWindowsFieldsSleepUntilOneIsFocused)
{
    ComponentWorld world;
    world.signInAndTick();
    auto& component = *world.component;
    component.setBounds (0, 0, 1280, 800);
    component.addToDesktop (0);
    component.setVisible (true);
    activate (component);
    pumpFor (2 * VeskCaret::kBlinkMs);

    // The search box and the sign-up form's fields, shown or not.
    const auto fields = test::descendantsOfType<juce::TextEditor> (component);
    ASSERT_GE (fields.size(), 4u);
    juce::TextEditor* shown = nullptr;
    for (auto* field : fields)
    {
        if (auto* caret = caretOf (*field))
        {
            EXPECT_FALSE (caret->isBlinking()) << field->getName() << " blinks without the focus";
        }
        if (shown == nullptr && field->isShowing())
            shown = field;
    }

    ASSERT_NE (shown, nullptr) << "no text field is showing";
    shown->grabKeyboardFocus();
    auto* caret = caretOf (*shown);
    ASSERT_NE (caret, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return caret->isBlinking(); }, 2000));
    EXPECT_TRUE (blinksVisibly (*caret));
    component.removeFromDesktop();
    pumpMessages();
}
