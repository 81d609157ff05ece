// Text must reach the screen: with a family the system lacks, JUCE 7 draws no glyphs at all and no
// numeric check notices. Each case renders a widget whose font comes through the default
// look-and-feel and looks for drawn pixels where its text goes.
#include "VeskUiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillfen::vesk
{
namespace
{

// The family has to be one the system lists, and the theme's plain, bold and caps fonts must use
// it with the weights and kerning checked below.
TEST (VeskThemeText, ChosenFamilyIsOneTheSystemLists)
{
    const auto& family = theme::fontFamily();
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (family)) << family;
    // Only these two families pass, so a theme that settles on any third family fails here even
    // when the system has that family.
    EXPECT_TRUE (family == "Avenir Next" || family == "DejaVu Sans") << family;
    EXPECT_EQ (theme::font (15.0f, true).getTypefaceName(), family);
    EXPECT_TRUE (theme::font (15.0f, true).isBold());
    EXPECT_FALSE (theme::font (15.0f).isBold());
    EXPECT_FLOAT_EQ (theme::capsFont (10.0f).getExtraKerningFactor(), 0.09f);
    EXPECT_TRUE (theme::capsFont (10.0f).isBold());
    // A font made with no typeface name must resolve through the default look-and-feel to the
    // theme family, because editors, toggles and links get their fonts by this path.
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font (14.0f))->getName(), family);

    // Labels keep their own size and weight in the theme's family.
    juce::Label label ("label", "Caption");
    // A Serif bold 22 font is set so the check can show that getLabelFont swaps only the family
    // and keeps the height and weight.
    label.setFont (juce::Font ("Serif", 22.0f, juce::Font::bold));
    const auto labelFont = juce::LookAndFeel::getDefaultLookAndFeel().getLabelFont (label);
    EXPECT_EQ (labelFont.getTypefaceName(), family);
    EXPECT_FLOAT_EQ (labelFont.getHeight(), 22.0f);
    EXPECT_TRUE (labelFont.isBold());
}

TEST (VeskThemeText, WidgetsAndThemeFontsDrawTheirText)
{
    // Each case has a name, used for the trace and the file name, a factory that builds a fresh
    // component, and the area in the component's 240x32 space where text must show.
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component>()> make;
        juce::Rectangle<int> textArea;
    };

    // The text areas leave out chrome: the editor's starts at 12,6 to skip its border, and the
    // toggle's starts at x 30, so the tick box alone cannot pass.
    const Case cases[] = {
        { "label",
          []
          {
              auto label = std::make_unique<juce::Label> ("label", "Installed products");
              // The font has a size but no family, so the family the label draws with comes from
              // the look-and-feel.
              label->setFont (juce::Font (15.0f));
              return label;
          },
          { 0, 0, 240, 32 } },
        { "text editor",
          []
          {
              auto editor = std::make_unique<juce::TextEditor>();
              editor->setText ("name@example.test");
              return editor;
          },
          { 12, 6, 200, 20 } },
        { "toggle button, right of its tick box",
          [] { return std::make_unique<juce::ToggleButton> ("Remember me"); },
          { 30, 0, 210, 32 } },
        { "hyperlink button",
          [] { return std::make_unique<juce::HyperlinkButton> ("Privacy", juce::URL ("https://example.test")); },
          { 0, 0, 240, 32 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto component = c.make();
        // renderComponent sizes its image from the component, so the bounds have to be set first;
        // every textArea assumes this 240x32 size.
        component->setBounds (0, 0, 240, 32);
        const auto image = test::renderComponent (*component);
        // Only lowercase letters are kept, so "toggle button, right of its tick box" becomes
        // "theme-text-togglebuttonrightofitstickbox" and no spaces or commas reach the file name.
        test::keepRenderIfAsked (image, juce::String ("theme-text-")
                                            + juce::String (c.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz"));
        // At least 20 pixels must differ from the area's top-left pixel by more than 8 levels;
        // where no glyphs are drawn the area stays flat and the check fails.
        EXPECT_TRUE (test::areaHasDetail (image, c.textArea));
    }
}

TEST (VeskThemeText, ThemeFontsDrawIncludingFallbackGlyphs)
{
    // These cases draw straight onto an image, with no component in between. The symbols text is
    // multi-byte UTF-8, which is why it goes through fromUTF8.
    const struct
    {
        const char* name;
        juce::Font font;
        juce::String text;
    } cases[] = {
        { "plain", theme::font (15.0f), "Sign in" },
        { "bold", theme::font (19.0f, true), "QuillFen Audio VESK" },
        { "caps", theme::capsFont (10.0f), "AUDIO VESK" },
        { "symbols", theme::font (15.0f), juce::String::fromUTF8 ("\xe2\x97\x8f \xe2\x8b\xae \xe2\x80\x94") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image =
            test::renderDrawing (240, 32,
                                 [&] (juce::Graphics& g)
                                 {
                                     g.setFont (c.font);
                                     g.setColour (theme::palette::text);
                                     g.drawText (c.text, 0, 0, 240, 32, juce::Justification::centredLeft);
                                 });
        // The whole image is searched, so drawn pixels anywhere count, wherever the centred-left
        // text ends up.
        EXPECT_TRUE (test::areaHasDetail (image, image.getBounds()));
        // Measuring is checked on its own: a positive width shows that the font has metrics for
        // the text, apart from whether it draws.
        EXPECT_GT (c.font.getStringWidthFloat (c.text), 0.0f);
    }
}

} // namespace
} // namespace quillfen::vesk
