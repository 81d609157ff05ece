#include "ui/VeskEditorPointerPoll.h"

#if JUCE_MAJOR_VERSION == 7
namespace
{
// The listener is a private member of a private type. Names in an explicit instantiation are not
// access-checked, which is the one standard way to reach it without changing JUCE.
struct EditorListenerTag
{
    friend auto editorListener (EditorListenerTag);
};

template <auto Member>
struct EditorListenerAccess
{
    friend auto editorListener (EditorListenerTag) { return Member; }
};

template struct EditorListenerAccess<&juce::TextEditor::globalMouseListener>;
} // namespace
#endif

namespace quillfen::vesk
{

void stopEditorPointerPoll (juce::TextEditor& editor)
{
    jassert (! editor.getClicksOutsideDismissVirtualKeyboard());
#if JUCE_MAJOR_VERSION == 7
    // Its own destructor removes it again, which a listener list takes as a no-op.
    auto& listener = editor.*editorListener (EditorListenerTag{});
    juce::Desktop::getInstance().removeGlobalMouseListener ((juce::MouseListener*)&listener);
#else
    juce::ignoreUnused (editor);
#endif
}

} // namespace quillfen::vesk
