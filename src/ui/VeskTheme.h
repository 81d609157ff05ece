// The one dark theme every view draws with: the palette, the fonts, the look-and-feel that JUCE's
// own widgets use, and the drawing functions for cards, pills, rows, focus rings, icons and the brand
// pictures. Views paint only with these colours, fonts and functions.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string_view>
#include <thread>
#include <vector>

namespace quillfen::vesk
{

/** Model text (UTF-8 bytes) as a juce::String, at the point where a view draws or sets it. */
juce::String toJuce (std::string_view utf8);

namespace theme
{

//==============================================================================
/** The palette: opaque colours only. */
namespace palette
{
inline const juce::Colour ink{ 0xff1b211d };           // window background, text on light fills
inline const juce::Colour panel{ 0xff262c25 };         // large panels
inline const juce::Colour card{ 0xff30372e };          // cards, buttons, editors, menus, tooltips
inline const juce::Colour hover{ 0xff434c3f };         // hover and pressed fills, disabled primary
inline const juce::Colour outline{ 0xff505949 };       // outlines, progress track, divider
inline const juce::Colour backdrop{ 0xff414a3a };      // start of the backdrop gradient
inline const juce::Colour text{ 0xfff4f4ed };          // ordinary text on dark ground
inline const juce::Colour primary{ 0xfff0f1e9 };       // primary buttons, selected rows, pills
inline const juce::Colour focus{ 0xffdce6c6 };         // focus ring, focused outline, selection
inline const juce::Colour secondaryText{ 0xffc3c8bc }; // captions, secondary lines
inline const juce::Colour mutedText{ 0xffb0b8a7 };     // disabled text, hints
inline const juce::Colour success{ 0xff3ed37f };       // progress fill, release lines
inline const juce::Colour attention{ 0xffffb4a6 };     // warnings and errors
inline const juce::Colour deep{ 0xff0d0617 };          // picture wells, slider and switch bodies
inline const juce::Colour accent{ 0xff06b6d4 };        // slider arc and thumb, switch "on"
inline const juce::Colour accentDark{ 0xff381462 };    // slider rim and track, glow end
} // namespace palette

//==============================================================================
/** The family every font uses, chosen once per run: "Avenir Next" when the system lists it, else
    "DejaVu Sans" (a family that is present draws text; a missing one draws nothing at all). */
const juce::String& fontFamily();

/** The family that supplies glyphs the chosen one lacks (● ○ ⋮ • · —). */
inline constexpr const char* kFallbackFontFamily = "DejaVu Sans";

juce::Font font (float height, bool bold = false);

/** Bold with extra kerning, for upper-case captions, pills and buttons. */
juce::Font capsFont (float height);

//==============================================================================
/** JUCE's widgets in the theme: colour table, text buttons, editors and their caret, menus,
    tooltips, rotary sliders. One instance is installed as the default look-and-feel before any
    view exists. */
class VeskLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VeskLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    /** A caret that blinks only while its field has the focus (see VeskCaret). */
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    int getPopupMenuBorderSize() override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider&) override;

    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskLookAndFeel)
};

//==============================================================================
// Shapes

void drawCard (juce::Graphics&, juce::Rectangle<float> r, juce::Colour fill, bool outlined);
void drawFocusRing (juce::Graphics&, juce::Rectangle<float> r);
/** Diagonal gradient from the backdrop colour (top-left) to ink (bottom-right). */
void drawBackdrop (juce::Graphics&, juce::Rectangle<float> r);

/** drawBackdrop over (0, 0, width, height) as a picture at `scale` physical pixels per pixel. The
    last picture made is kept, so that a warm-up thread can make the window's before its first paint;
    a caller asking for the picture another thread is making waits for it. Safe from any thread. */
juce::Image backdropPicture (int width, int height, float scale);

/** A component's backdrop kept as a picture of its size at the scale it is painted at: a repaint
    copies pixels instead of filling the gradient again. The picture is made again when the size or
    the scale changes. Looks exactly like drawBackdrop over the same bounds. */
class CachedBackdrop
{
public:
    void draw (juce::Graphics&, juce::Rectangle<int> bounds);

private:
    juce::Image picture;
    float pictureScale = 0.0f;
};
/** Selected: light fill; else hover: hover fill; else nothing. */
void drawRowBackground (juce::Graphics&, juce::Rectangle<float> r, bool selected, bool hover);
void drawDivider (juce::Graphics&, juce::Rectangle<float> r);

/** The fill of a light (primary) button: the hover colour when disabled, darkened while down, full
    while highlighted, else at `restAlpha`. */
juce::Colour primaryButtonFill (bool enabled, bool highlighted, bool down, float restAlpha);

/** The width `drawPill` needs for `text` at `height`. */
float pillWidth (const juce::String& text, float height);
/** Text upper-cased on a rounded fill, never shortened. */
void drawPill (juce::Graphics&, juce::Rectangle<float> r, const juce::String& text, juce::Colour fill,
               juce::Colour textColour);
void drawStatusDot (juce::Graphics&, juce::Point<float> centre, float radius, juce::Colour colour);

/** progress ≥ 0: determinate (clamped to 0..1); progress < 0: a moving segment, one whole unit of
    phase moving it once across the track. */
void drawProgressBar (juce::Graphics&, juce::Rectangle<float> r, float progress, float phase);

//==============================================================================
// Icons and brand pictures

void drawIconProduct (juce::Graphics&, juce::Rectangle<float> r, juce::Colour colour);
/** The brand icon fitted into r at the opacity of colour's alpha (its hue is not used). */
void drawProductMark (juce::Graphics&, juce::Rectangle<float> r, juce::Colour colour);
void drawIconAccount (juce::Graphics&, juce::Rectangle<float> r, juce::Colour colour);
void drawIconRefresh (juce::Graphics&, juce::Rectangle<float> r, juce::Colour colour);
void drawIconChevron (juce::Graphics&, juce::Rectangle<float> r, juce::Colour colour);
void drawIconOverflow (juce::Graphics&, juce::Rectangle<float> r, juce::Colour colour);
void drawFooterWebsiteMark (juce::Graphics&, juce::Rectangle<float> r);
/** Black well with the product mark; `index` is not used. */
void drawProductThumbnail (juce::Graphics&, juce::Rectangle<float> r, int index, bool installed);
/** The header mark and the wordmark side by side. */
void drawBrandLockup (juce::Graphics&, juce::Rectangle<float> r);

void drawAuraCard (juce::Graphics&, juce::Rectangle<float> r, juce::Colour fill, juce::Colour glow, float phase);
void drawTactileLeverSwitch (juce::Graphics&, juce::Rectangle<float> r, bool on, float travel);
void drawTreeElbow (juce::Graphics&, juce::Rectangle<float> r, bool last);

//==============================================================================
// Pictures

/** Decodes an embedded picture once and keeps it for the rest of the run. Null data or a picture
    that does not decode gives a null image. Safe from any thread. */
juce::Image embeddedPicture (const void* data, int size);

/** A new ARGB copy of the image whose alpha fades out with brightness: max(r, g, b) of 12 or less
    becomes transparent, 48 or more keeps its alpha. Cuts the black ground from light-on-black art. */
juce::Image withTransparentBlack (const juce::Image& source);

/** The brand icon, the mark cut from it with its black ground removed, and the wordmark cut from the
    brand master the same way; each made once and kept for the run. */
juce::Image officialIcon();
juce::Image transparentHeaderMark();
juce::Image officialWordmark();

/** Runs picture decoding jobs on threads of their own from construction, so a first paint finds the
    pictures ready instead of decoding them on the message thread; the destructor waits for them.
    Destroy it before the GUI library shuts down. */
class PictureWarmup
{
public:
    explicit PictureWarmup (std::vector<std::function<void()>> jobs);
    ~PictureWarmup();
    PictureWarmup (const PictureWarmup&) = delete;
    PictureWarmup& operator= (const PictureWarmup&) = delete;

private:
    std::vector<std::thread> workers;
};

} // namespace theme
} // namespace quillfen::vesk
