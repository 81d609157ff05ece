#include "ui/VeskEditorPointerPoll.h"

#if JUCE_MAJOR_VERSION == 7
namespace
{
// Both members are private. Names in an explicit instantiation are not access-checked, which is the
// one standard way to reach them without changing JUCE.
template <typename Tag, auto Member>
struct PrivateMember
{
    friend auto memberOf (Tag) { return Member; }
};

struct EditorListener
{
    friend auto memberOf (EditorListener);
};

struct DesktopListeners
{
    friend auto memberOf (DesktopListeners);
};

template struct PrivateMember<EditorListener, &juce::TextEditor::globalMouseListener>;
template struct PrivateMember<DesktopListeners, &juce::Desktop::mouseListeners>;
} // namespace
#endif

namespace quillfen::vesk
{

void stopEditorPointerPoll (juce::TextEditor& editor)
{
    jassert (! editor.getClicksOutsideDismissVirtualKeyboard());
#if JUCE_MAJOR_VERSION == 7
    // Its own destructor removes it again, which a listener list takes as a no-op.
    auto& listener = editor.*memberOf (EditorListener{});
    juce::Desktop::getInstance().removeGlobalMouseListener ((juce::MouseListener*)&listener);
#else
    juce::ignoreUnused (editor);
#endif
}

int desktopPointerListeners()
{
#if JUCE_MAJOR_VERSION == 7
    return (juce::Desktop::getInstance().*memberOf (DesktopListeners{})).size();
#else
    return -1;
#endif
}

} // namespace quillfen::vesk
