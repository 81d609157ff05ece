/*
 * Implements the dark theme's behaviour: a font family chosen once from the installed families, a
 * JUCE look-and-feel that paints the standard widgets in the palette, free functions that draw
 * shapes, icons and brand pictures, and caches for the backdrop gradient and the embedded pictures
 * that any thread may fill. The picture functions build on one another: embeddedPicture decodes
 * bytes and keeps them by pointer, officialIcon and officialWordmark crop from those, and
 * withTransparentBlack makes their black ground transparent. backdropPicture keeps its last
 * picture so a warm-up thread can prepare it, CachedBackdrop reuses it at paint time, and
 * PictureWarmup runs such jobs on threads that its destructor joins.
 */
#include "ui/VeskTheme.h"

#include "ui/VeskCaret.h"

#include <VeskBrandData.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace quillfen::vesk
{

// fromUTF8 takes an int length, so the byte count is clamped to INT_MAX and any bytes beyond that
// are dropped rather than overflowing the cast.
juce::String toJuce (std::string_view utf8)
{
    const auto size = std::min (utf8.size(), static_cast<std::size_t> (std::numeric_limits<int>::max()));
    return juce::String::fromUTF8 (utf8.data(), static_cast<int> (size));
}

namespace theme
{
namespace
{

// fontFamily uses this name only when findAllTypefaceNames lists it; otherwise it uses
// kFallbackFontFamily.
constexpr const char* kPreferredFontFamily = "Avenir Next";

// Where the brand pictures hold the mark and the wordmark.
const juce::Rectangle<int> kHeaderMarkArea{ 120, 124, 1004, 994 };
const juce::Rectangle<int> kWordmarkArea{ 65, 265, 995, 100 };

// Curved joints and rounded ends keep thin icon strokes smooth at small sizes. The colour stays
// set on g after the call.
void stroke (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The same crop as transparentHeaderMark but with its black ground kept; drawFooterWebsiteMark
// hides that ground behind an elliptical clip. The static is built on the first call only.
juce::Image footerMarkSource()
{
    static const juce::Image image = officialIcon().getClippedImage (kHeaderMarkArea);
    return image;
}

} // namespace

//==============================================================================
// Fonts

const juce::String& fontFamily()
{
    // Only the name is kept: a Font made before the font system is ready would keep wrong metrics.
    static const juce::String family = []
    {
        // Runs once, inside the lambda that initialises the function-local static, so the family
        // cannot change during a run and concurrent first calls are serialised by the language.
        const auto names = juce::Font::findAllTypefaceNames();
        return juce::String (names.contains (kPreferredFontFamily) ? kPreferredFontFamily : kFallbackFontFamily);
    }();
    return family;
}

juce::Font font (float height, bool bold)
{
    // Looks up the cached family name on each call, so every Font is built after the font system
    // is ready.
    return juce::Font (fontFamily(), height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font capsFont (float height)
{
    // The extra kerning is a fraction of the height (0.09), so spacing scales with the size;
    // pillWidth measures with this same font.
    return font (height, true).withExtraKerningFactor (0.09f);
}

//==============================================================================
// Look-and-feel

VeskLookAndFeel::VeskLookAndFeel()
{
    // Editors, toggles and hyperlinks find their font through the default sans-serif name.
    setDefaultSansSerifTypefaceName (fontFamily());
    // A process-wide setting in JUCE, applied when the look-and-feel is constructed; it supplies
    // glyphs that the chosen family lacks.
    juce::Font::setFallbackFontName (kFallbackFontFamily);

    using namespace palette;
    // Only widgets and parts that the overrides below do not paint themselves read these colour
    // ids.
    setColour (juce::ResizableWindow::backgroundColourId, ink);
    setColour (juce::TextButton::buttonColourId, card);
    setColour (juce::TextButton::buttonOnColourId, primary);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::TextButton::textColourOnId, ink);
    setColour (juce::Label::textColourId, text);
    setColour (juce::TextEditor::backgroundColourId, card);
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::TextEditor::outlineColourId, outline);
    setColour (juce::TextEditor::focusedOutlineColourId, focus);
    setColour (juce::TextEditor::highlightColourId, focus.withAlpha (0.32f));
    setColour (juce::TextEditor::highlightedTextColourId, text);
    // Transparent because drawPopupMenuBackground paints its own rounded card in palette::card
    // instead of filling with this id.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::headerTextColourId, secondaryText);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, primary);
    setColour (juce::PopupMenu::highlightedTextColourId, ink);
    setColour (juce::TooltipWindow::backgroundColourId, card);
    setColour (juce::TooltipWindow::textColourId, text);
    setColour (juce::TooltipWindow::outlineColourId, outline);
    setColour (juce::AlertWindow::backgroundColourId, card);
    setColour (juce::AlertWindow::textColourId, text);
    setColour (juce::AlertWindow::outlineColourId, outline);
    setColour (juce::Slider::rotarySliderFillColourId, accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, accentDark);
    setColour (juce::Slider::thumbColourId, accent);
}

// Picks one of three styles from backgroundColour: transparent gives a ghost button, primary or
// toggled gives a light pill, and anything else gives an outlined fill. A focus ring is drawn on
// top of whichever style is used.
void VeskLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                            const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    // Inset by half a pixel so a 1-pixel outline sits on pixel centres; a button with no area
    // draws nothing.
    const auto b = button.getLocalBounds().toFloat().reduced (0.5f);
    if (b.isEmpty())
        return;

    // A radius of half the height turns each rectangle into a pill.
    const auto radius = b.getHeight() * 0.5f;
    const auto enabled = button.isEnabled();

    if (backgroundColour.isTransparent())
    {
        // A ghost button shows a fill only under the mouse.
        if (enabled && (highlighted || down))
        {
            g.setColour (palette::hover);
            g.fillRoundedRectangle (b, radius);
        }
    }
    else if (backgroundColour == palette::primary || button.getToggleState())
    {
        // The same fill rule that other light buttons get from primaryButtonFill, here resting at
        // 0.94 alpha.
        g.setColour (primaryButtonFill (enabled, highlighted, down, 0.94f));
        g.fillRoundedRectangle (b, radius);
    }
    else
    {
        // Disabled takes priority over down, and down over highlighted, so a disabled button never
        // shows the hover fill.
        auto fill = backgroundColour;
        if (! enabled)
            fill = backgroundColour.withAlpha (0.55f);
        else if (down)
            fill = palette::hover.darker (0.12f);
        else if (highlighted)
            fill = palette::hover;

        g.setColour (fill);
        g.fillRoundedRectangle (b, radius);
        // The outline turns to the focus colour while the button is hovered, and is faded like the
        // fill when the button is disabled.
        g.setColour ((highlighted && enabled ? palette::focus : palette::outline).withAlpha (enabled ? 1.0f : 0.55f));
        g.drawRoundedRectangle (b, radius, 1.0f);
    }

    if (button.hasKeyboardFocus (false))
        drawFocusRing (g, b);
}

juce::Font VeskLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // 42% of the button height, clamped to 12..15: a height of 32 gives 13.44, a height of 24
    // gives 12 (from 10.08), and a height of 40 gives 15 (from 16.8).
    return font (juce::jlimit (12.0f, 15.0f, 0.42f * static_cast<float> (buttonHeight)), true);
}

void VeskLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));

    // Reads the same colour id that a toggled or untoggled TextButton gives drawButtonBackground,
    // so the test below matches the test that chose the light fill and the text is ink on it.
    const auto background = button.findColour (button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                                       : juce::TextButton::buttonColourId);
    const auto primary = background == palette::primary || button.getToggleState();

    if (! button.isEnabled())
        g.setColour (palette::mutedText);
    else if (primary)
        g.setColour (palette::ink);
    else
        g.setColour (button.findColour (juce::TextButton::textColourOffId));

    // Horizontal padding is at most 14 and at most a fifth of the width: 50 wide gives 10, 100
    // wide gives 14. The text is fitted onto a single line.
    const auto pad = std::min (14, button.getWidth() / 5);
    const auto area = button.getLocalBounds().reduced (pad, 2);
    if (! area.isEmpty())
        g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1);
}

juce::Font VeskLookAndFeel::getAlertWindowTitleFont()
{
    return font (18.0f, true);
}

juce::Font VeskLookAndFeel::getAlertWindowMessageFont()
{
    return font (14.0f, false);
}

juce::Font VeskLookAndFeel::getAlertWindowFont()
{
    return font (13.5f, false);
}

void VeskLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto r = juce::Rectangle<float> (0.0f, 0.0f, (float)width, (float)height).reduced (0.5f);
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    // The corner radius is half the height, capped at 22, so short editors are pills and tall ones
    // keep 22-pixel corners.
    g.fillRoundedRectangle (r, std::min (22.0f, r.getHeight() * 0.5f));
}

void VeskLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Disabled editors get no outline at all, only their background.
    if (! editor.isEnabled())
        return;

    const auto r = juce::Rectangle<float> (0.0f, 0.0f, (float)width, (float)height).reduced (0.5f);
    const auto corner = std::min (22.0f, r.getHeight() * 0.5f);
    // Passing true counts focus held by a child. A read-only editor keeps the thin outline even
    // while it has focus.
    if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
    {
        g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRoundedRectangle (r, corner, 1.5f);
    }
    else
    {
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
        g.drawRoundedRectangle (r, corner, 1.0f);
    }
}

juce::CaretComponent* VeskLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The editor that asked for the caret takes ownership of the returned component.
    return new VeskCaret (keyFocusOwner);
}

void VeskLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    drawCard (g, juce::Rectangle<float> (0.0f, 0.0f, (float)width, (float)height).reduced (0.5f), palette::card, true);
}

void VeskLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                         bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                         const juce::String& text, const juce::String& shortcutKeyText,
                                         const juce::Drawable* icon, const juce::Colour* textColour)
{
    // Separators and inactive items never get the light highlight, even when JUCE reports them as
    // highlighted.
    const auto highlighted = isHighlighted && isActive && ! isSeparator;
    if (highlighted)
    {
        const auto r = area.toFloat().reduced (2.0f, 1.0f);
        g.setColour (palette::primary);
        g.fillRoundedRectangle (r, area.toFloat().getHeight() * 0.5f - 1.0f);
    }

    // The base class gets false for isHighlighted so that it paints no highlight of its own, and a
    // pointer to this local colour, which lives until the call returns.
    const auto colour = highlighted ? palette::ink : (textColour != nullptr ? *textColour : palette::text);
    juce::LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, false, isTicked, hasSubMenu, text,
                                             shortcutKeyText, icon, &colour);
}

juce::Font VeskLookAndFeel::getPopupMenuFont()
{
    return font (15.0f, false);
}

int VeskLookAndFeel::getPopupMenuBorderSize()
{
    // The inset between the menu window edge and its items.
    return 8;
}

juce::Font VeskLookAndFeel::getLabelFont (juce::Label& label)
{
    // Keeps the label's own height and weight but always uses the theme family.
    const auto own = label.getFont();
    return font (own.getHeight(), own.isBold());
}

void VeskLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float startAngle, float endAngle, juce::Slider&)
{
    const juce::Rectangle<int> area (x, y, width, height);
    // Skips all work when the knob lies entirely outside the region being repainted.
    if (area.isEmpty() || ! g.clipRegionIntersects (area))
        return;

    // A 6-pixel margin, then half the shorter side: a 40×40 area gives a radius of 17. Knobs too
    // small for a body are not drawn.
    const auto radius = (static_cast<float> (std::min (width, height)) - 6.0f) * 0.5f;
    if (radius <= 2.0f)
        return;

    const auto centre = area.toFloat().getCentre();
    // sliderPos runs from 0 to 1 and is interpolated linearly between the two angles.
    const auto angle = startAngle + sliderPos * (endAngle - startAngle);
    const auto body = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);

    g.setColour (palette::deep);
    g.fillEllipse (body);
    g.setColour (palette::accentDark);
    g.drawEllipse (body, 2.0f);

    // The track sits 4 pixels inside the rim (radius 17 gives an arc radius of 13); too small a
    // track leaves just the body.
    const auto arcRadius = radius - 4.0f;
    if (arcRadius <= 2.0f)
        return;

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    stroke (g, track, palette::accentDark.withAlpha (0.45f), 2.5f);

    // At or near zero no value arc is drawn, so the minimum position shows no stub of accent
    // colour.
    if (sliderPos > 0.001f)
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, angle, true);
        stroke (g, value, palette::accent, 2.5f);
    }

    // The thumb sits 2 pixels inside the arc. JUCE measures arc angles clockwise from 12 o'clock,
    // so a quarter turn is subtracted before cos and sin: an angle of 0 puts the thumb straight
    // above the centre.
    const auto thumbDistance = arcRadius - 2.0f;
    const juce::Point<float> thumb (centre.x + thumbDistance * std::cos (angle - juce::MathConstants<float>::halfPi),
                                    centre.y + thumbDistance * std::sin (angle - juce::MathConstants<float>::halfPi));
    g.setColour (palette::accent);
    g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (thumb));
}

void VeskLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (palette::card);
    g.setColour (palette::outline);
    g.drawRect (0, 0, width, height, 1);
    g.setFont (font (13.0f, false));
    g.setColour (palette::text);
    // The text is fitted into at most four lines inside an 8×5 padding.
    g.drawFittedText (text, juce::Rectangle<int> (0, 0, width, height).reduced (8, 5), juce::Justification::centred, 4);
}

//==============================================================================
// Shapes

void drawCard (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour fill, bool outlined)
{
    g.setColour (fill);
    // A fixed 18-pixel radius, so large and small cards keep the same corners; the outline is
    // inset half a pixel to stay crisp.
    g.fillRoundedRectangle (r, 18.0f);
    if (outlined)
    {
        g.setColour (palette::outline);
        g.drawRoundedRectangle (r.reduced (0.5f), 18.0f, 1.0f);
    }
}

void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour (palette::focus.withAlpha (0.85f));
    // Drawn 1 pixel inside r with a fixed 22-pixel radius, the same radius as editors and selected
    // rows.
    g.drawRoundedRectangle (r.reduced (1.0f), 22.0f, 1.6f);
}

void drawBackdrop (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setGradientFill (
        juce::ColourGradient (palette::backdrop, r.getTopLeft(), palette::ink, r.getBottomRight(), false));
    g.fillRect (r);
}

namespace
{
// Rounds each side to whole physical pixels: 800×600 at scale 1.5 gives 1200×900.
juce::Point<int> pixelSize (int width, int height, float scale)
{
    return { juce::roundToInt (static_cast<float> (width) * scale), juce::roundToInt (static_cast<float> (height) * scale) };
}
} // namespace

juce::Image backdropPicture (int width, int height, float scale)
{
    // Scale is compared exactly, so a picture is reused only for the very same scale factor that
    // CachedBackdrop read from the context.
    struct Key
    {
        int width = 0, height = 0;
        float scale = 0.0f;
        bool operator== (const Key& other) const
        {
            return width == other.width && height == other.height && scale == other.scale;
        }
    };
    // Shared by every caller in the process: one kept picture with its key, and the key currently
    // being made, if any.
    static std::mutex lock;
    static std::condition_variable finished;
    static Key keptKey;
    static juce::Image kept;
    static std::optional<Key> making;

    const Key key{ width, height, scale };
    const auto size = pixelSize (width, height, scale);
    // An empty or degenerate request returns a null image and does not touch the cache.
    if (width <= 0 || height <= 0 || size.x <= 0 || size.y <= 0)
        return {};

    bool maker = false;
    {
        std::unique_lock<std::mutex> guard (lock);
        // Blocks only while another thread is making this same key; a different key in progress
        // does not hold this caller back.
        finished.wait (guard, [&] { return ! (making.has_value() && *making == key); });
        if (kept.isValid() && keptKey == key)
            return kept;
        // If a different key is being made, this caller still renders its picture, but without
        // claiming making, so it wakes no one when it finishes.
        if (! making.has_value())
        {
            making = key;
            maker = true;
        }
    }

    // Whatever happens, whoever waits for this picture is let go.
    struct Done
    {
        // Only the caller that claimed making clears it; the destructor runs on every exit,
        // including an exception while rendering.
        bool maker;
        ~Done()
        {
            if (! maker)
                return;
            const std::lock_guard<std::mutex> guard (lock);
            making.reset();
            finished.notify_all();
        }
    } done{ maker };

    // Filled outside the lock: at the window's size this takes milliseconds.
    juce::Image picture (juce::Image::RGB, size.x, size.y, true);
    {
        juce::Graphics g (picture);
        // Drawing in logical coordinates through this transform fills every physical pixel of the
        // picture.
        g.addTransform (juce::AffineTransform::scale (scale));
        drawBackdrop (g, { 0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height) });
    }

    const std::lock_guard<std::mutex> guard (lock);
    // Only one picture is kept: the last one finished replaces whatever was there, whatever its
    // key.
    kept = picture;
    keptKey = key;
    return picture;
}

void CachedBackdrop::draw (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    // The ratio of physical to logical pixels for this paint, which changes when the window moves
    // to a display with a different scale.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto size = pixelSize (bounds.getWidth(), bounds.getHeight(), scale);
    // The picture is rebuilt when there is none yet, when the scale changes, or when the rounded
    // pixel size no longer matches, as after a resize.
    if (! picture.isValid() || pictureScale != scale || picture.getWidth() != size.x || picture.getHeight() != size.y)
    {
        // This can return at once with the picture a warm-up thread already made for this size and
        // scale.
        picture = backdropPicture (bounds.getWidth(), bounds.getHeight(), scale);
        pictureScale = scale;
    }
    // Empty bounds give a null picture, and then nothing is drawn.
    if (! picture.isValid())
        return;

    // One picture pixel per physical pixel: the copy is a plain blit, pixel for pixel what the
    // gradient fill would give.
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    // Shrinking by 1/scale maps picture pixels back to logical units: a 1200-pixel-wide picture at
    // scale 1.5 covers 800 logical pixels starting at the bounds' origin.
    g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / scale)
                                         .translated (static_cast<float> (bounds.getX()),
                                                      static_cast<float> (bounds.getY())));
}

void drawRowBackground (juce::Graphics& g, juce::Rectangle<float> r, bool selected, bool hover)
{
    // Rows that are neither selected nor hovered paint nothing, leaving the ground beneath them
    // visible.
    if (! selected && ! hover)
        return;
    g.setColour (selected ? palette::primary : palette::hover);
    g.fillRoundedRectangle (r, 22.0f);
}

void drawDivider (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour (palette::outline);
    // A 1-pixel line along the top edge of r; the rest of r is ignored.
    g.fillRect (r.withHeight (1.0f));
}

// Checks run in order: disabled comes first, then down, then highlighted, so a disabled button
// never darkens when pressed.
juce::Colour primaryButtonFill (bool enabled, bool highlighted, bool down, float restAlpha)
{
    if (! enabled)
        return palette::hover;
    if (down)
        return palette::primary.darker (0.18f);
    if (highlighted)
        return palette::primary;
    return palette::primary.withAlpha (restAlpha);
}

float pillWidth (const juce::String& text, float height)
{
    // getStringWidthFloat includes the caps font's extra kerning.
    return capsFont (0.52f * height).getStringWidthFloat (text) + 1.25f * height;
}

void drawPill (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, juce::Colour fill,
               juce::Colour textColour)
{
    g.setColour (fill);
    g.fillRoundedRectangle (r, r.getHeight() * 0.5f);
    g.setFont (capsFont (0.52f * r.getHeight()));
    g.setColour (textColour);
    // Ellipses are off, so text wider than r runs past the fill instead of being cut short.
    g.drawText (text.toUpperCase(), r.toNearestInt(), juce::Justification::centred, false);
}

void drawStatusDot (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour)
{
    g.setColour (colour);
    g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
}

void drawProgressBar (juce::Graphics& g, juce::Rectangle<float> r, float progress, float phase)
{
    const auto radius = r.getHeight() * 0.5f;
    g.setColour (palette::outline);
    g.fillRoundedRectangle (r, radius);

    if (progress >= 0.0f)
    {
        // Progress is clamped first: 0.5 over 200 pixels fills 100. A fill of 1 pixel or less is
        // skipped so no sliver appears at the start.
        const auto fill = r.withWidth (r.getWidth() * juce::jlimit (0.0f, 1.0f, progress));
        if (fill.getWidth() > 1.0f)
        {
            g.setColour (palette::success);
            g.fillRoundedRectangle (fill, radius);
        }
        return;
    }

    const auto segment = 0.32f * r.getWidth();
    // A segment 32% as wide as the track travels from fully left of it to fully right as the
    // fractional part of phase goes from 0 to 1. With a width of 200 the segment is 64, and phase
    // 0.25 (or 1.25) puts it at r.getX() + 2.
    const auto x = (r.getX() - segment) + (r.getWidth() + segment) * (phase - std::floor (phase));
    juce::Graphics::ScopedSaveState state (g);
    juce::Path track;
    track.addRoundedRectangle (r, radius);
    // Clipping to the rounded track cuts the segment cleanly as it enters and leaves at the ends.
    g.reduceClipRegion (track);
    g.setColour (palette::success);
    g.fillRoundedRectangle ({ x, r.getY(), segment, r.getHeight() }, radius);
}

//==============================================================================
// Icons and brand pictures

void drawIconProduct (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    // The product icon is the brand picture itself, drawn through drawProductMark.
    drawProductMark (g, r, colour);
}

void drawProductMark (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    const auto icon = officialIcon();
    if (! icon.isValid())
        return;
    juce::Graphics::ScopedSaveState state (g);
    // The saved state restores the opacity afterwards; a missing icon draws nothing.
    g.setOpacity (colour.getFloatAlpha());
    g.drawImage (icon, r, juce::RectanglePlacement::centred);
}

void drawIconAccount (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    // The head is a circle 40% as wide as the inset box, centred 0.55 of its diameter below the
    // top. The shoulders are the upper half of an ellipse centred on the bottom edge.
    const auto m = r.reduced (0.14f * r.getWidth(), 0.1f * r.getHeight());
    const auto d = 0.4f * m.getWidth();
    g.setColour (colour);
    g.drawEllipse (juce::Rectangle<float> (d, d).withCentre ({ m.getCentreX(), m.getY() + 0.55f * d }), 1.4f);

    juce::Path shoulders;
    shoulders.addCentredArc (m.getCentreX(), m.getBottom(), 0.43f * m.getWidth(),
                             m.getBottom() - (m.getY() + 0.58f * m.getHeight()), 0.0f,
                             -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
    stroke (g, shoulders, colour, 1.4f);
}

void drawIconRefresh (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    const auto m = r.reduced (0.16f * r.getWidth());
    const auto cx = m.getCentreX();
    const auto cy = m.getCentreY();
    const auto rx = 0.42f * m.getWidth();
    const auto ry = 0.42f * m.getHeight();

    juce::Path arc;
    // Angles run clockwise from 12 o'clock. The arc starts 0.55 rad right of the top and ends 0.15
    // rad short of a full turn, leaving a gap of about 0.7 rad across the top.
    arc.addCentredArc (cx, cy, rx, ry, 0.0f, 0.55f, 6.1331854f, true);
    stroke (g, arc, colour, 1.5f);

    // The arrow head sits at the arc's start angle, using the same clockwise-from-top convention,
    // so it caps the open end on the right.
    const juce::Point<float> p (cx + rx * std::sin (0.55f), cy - ry * std::cos (0.55f));
    juce::Path head;
    head.addTriangle (p.x - 0.16f * m.getWidth(), p.y - 0.04f * m.getHeight(), p.x + 0.06f * m.getWidth(),
                      p.y - 0.16f * m.getHeight(), p.x + 0.12f * m.getWidth(), p.y + 0.1f * m.getHeight());
    g.setColour (colour);
    g.fillPath (head);
}

void drawIconChevron (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    // A downward V across the middle of r after insets of 28% horizontally and 34% vertically.
    const auto m = r.reduced (0.28f * r.getWidth(), 0.34f * r.getHeight());
    juce::Path chevron;
    chevron.startNewSubPath (m.getX(), m.getY());
    chevron.lineTo (m.getCentreX(), m.getBottom());
    chevron.lineTo (m.getRight(), m.getY());
    stroke (g, chevron, colour, 1.5f);
}

void drawIconOverflow (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    // The dot radius is 9% of the width, capped at 1.6. The three dots are stacked vertically 3.4
    // radii apart around the centre.
    const auto d = std::min (1.6f, 0.09f * r.getWidth());
    g.setColour (colour);
    for (int i = -1; i <= 1; ++i)
        g.fillEllipse (juce::Rectangle<float> (2.0f * d, 2.0f * d)
                           .withCentre ({ r.getCentreX(), r.getCentreY() + (float)i * 3.4f * d }));
}

void drawFooterWebsiteMark (juce::Graphics& g, juce::Rectangle<float> r)
{
    const auto source = footerMarkSource();
    if (! source.isValid())
        return;
    juce::Graphics::ScopedSaveState state (g);
    juce::Path clip;
    // The clip is inset slightly so that no black ground from the square source shows at the
    // circle's edge.
    clip.addEllipse (r.reduced (0.15f));
    g.reduceClipRegion (clip);
    g.drawImage (source, r, juce::RectanglePlacement::stretchToFit);
}

void drawProductThumbnail (juce::Graphics& g, juce::Rectangle<float> r, int, bool installed)
{
    g.setColour (juce::Colours::black);
    g.fillRect (r);
    // An installed product shows the mark at full opacity; one that is not installed shows it at
    // 0.65.
    drawProductMark (g, r.reduced (5.0f), juce::Colours::white.withAlpha (installed ? 1.0f : 0.65f));
}

void drawBrandLockup (juce::Graphics& g, juce::Rectangle<float> r)
{
    juce::Graphics::ScopedSaveState state (g);
    // The mark takes a square as wide as the inset height, followed by an 8-pixel gap; the
    // wordmark is centred in what remains.
    r = r.reduced (8.0f, 2.0f);
    const auto markArea = r.removeFromLeft (r.getHeight());
    r.removeFromLeft (8.0f);

    if (const auto mark = transparentHeaderMark(); mark.isValid())
        g.drawImage (mark, markArea, juce::RectanglePlacement::centred);
    if (const auto wordmark = officialWordmark(); wordmark.isValid())
        g.drawImage (wordmark, r, juce::RectanglePlacement::centred);
}

void drawAuraCard (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour fill, juce::Colour glow, float phase)
{
    // pulse swings from 0 to 1 once per unit of phase, so the glow strength swings between 0.12
    // and 0.30.
    const auto pulse = 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * phase);
    const auto strength = 0.12f + 0.18f * pulse;
    // Four rings spaced half a pixel apart, from 2 pixels out at full strength to 0.5 pixels out
    // at a quarter of it, so the glow fades outward.
    for (int i = 4; i >= 1; --i)
    {
        const auto grow = 0.5f * (float)i;
        g.setColour (glow.withAlpha (strength * (float)i / 4.0f));
        g.drawRoundedRectangle (r.expanded (grow), 18.0f + grow, 1.2f);
    }

    g.setColour (fill);
    g.fillRoundedRectangle (r, 18.0f);
    // The border runs from the glow colour at the top-left to the dark accent at the bottom-right,
    // drawn over the solid fill.
    g.setGradientFill (juce::ColourGradient (glow.withAlpha (0.75f), r.getTopLeft(),
                                             palette::accentDark.withAlpha (0.6f), r.getBottomRight(), false));
    g.drawRoundedRectangle (r.reduced (0.5f), 18.0f, 1.0f);
}

void drawTactileLeverSwitch (juce::Graphics& g, juce::Rectangle<float> r, bool on, float travel)
{
    g.setColour (palette::deep);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (palette::outline);
    g.drawRoundedRectangle (r.reduced (0.5f), 6.0f, 1.0f);

    // The slot is the middle 36% of the width, inset 4 pixels at the top and bottom.
    const auto slot = r.reduced (0.32f * r.getWidth(), 4.0f);
    g.setColour (juce::Colour (0xff090b08));
    g.fillRoundedRectangle (slot, 3.0f);

    // On puts the lever 2 pixels below the slot top; off puts it so that its 10-pixel body ends 2
    // pixels above the slot bottom (a 40-pixel slot gives tops at +2 and +28). travel adds 2
    // pixels per unit.
    const auto top = slot.getY() + 2.0f + (on ? 0.0f : slot.getHeight() - 14.0f) + 2.0f * travel;
    const juce::Rectangle<float> lever (slot.getX() - 2.0f, top, slot.getWidth() + 4.0f, 10.0f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xffe2e8f0), lever.getY(),
                                                       juce::Colour (0xff64748b), lever.getBottom()));
    g.fillRoundedRectangle (lever, 4.0f);
    g.setColour (on ? palette::accent : palette::outline);
    g.drawRoundedRectangle (lever.reduced (0.5f), 4.0f, 1.0f);
}

void drawTreeElbow (juce::Graphics& g, juce::Rectangle<float> r, bool last)
{
    g.setColour (palette::outline.brighter (0.12f));
    // The vertical line stops at the centre for the last child and runs the full height otherwise;
    // the horizontal line always reaches the right edge.
    g.drawLine (r.getCentreX(), r.getY(), r.getCentreX(), last ? r.getCentreY() : r.getBottom(), 1.0f);
    g.drawLine (r.getCentreX(), r.getCentreY(), r.getRight(), r.getCentreY(), 1.0f);
}

//==============================================================================
// Pictures

juce::Image embeddedPicture (const void* data, int size)
{
    // Rejected input is neither decoded nor cached.
    if (data == nullptr || size <= 0)
        return {};

    // Each picture is kept for the run. Not through juce::ImageCache: it forgets an image soon after its
    // last use, and its timer is started unguarded by whichever thread decodes (a data race when the
    // warm-up threads decode together). Decoding happens outside the lock so several threads can
    // decode different pictures at once; a thread that needs a picture another one is decoding waits
    // for it (a first paint then never decodes again what a warm-up thread is already decoding).
    static std::mutex lock;
    static std::condition_variable decoded;
    // Keyed by the data pointer, not the bytes, so each embedded array is decoded at most once per
    // run.
    static std::map<const void*, juce::Image> kept;
    static std::set<const void*> decoding;

    {
        std::unique_lock<std::mutex> guard (lock);
        // Waits while another thread decodes this same pointer, then looks in the cache that
        // decode may have just filled.
        decoded.wait (guard, [&] { return decoding.count (data) == 0; });
        if (const auto found = kept.find (data); found != kept.end())
            return found->second;
        // Claims the decode; other threads asking for this pointer now wait in the line above.
        decoding.insert (data);
    }

    // The destructor clears the claim and wakes waiters on every exit. A failed decode is not
    // kept, so the next caller tries again rather than waiting forever.
    struct Done
    {
        const void* data;
        ~Done()
        {
            const std::lock_guard<std::mutex> guard (lock);
            decoding.erase (data);
            decoded.notify_all();
        }
    } done{ data };

    // Decoded outside the lock, so threads can decode different pictures at the same time.
    auto image = juce::ImageFileFormat::loadFrom (data, static_cast<std::size_t> (size));
    if (! image.isValid())
        return image;

    const std::lock_guard<std::mutex> guard (lock);
    // The claim above keeps any other thread from inserting this key meanwhile, so this inserts
    // the newly decoded image.
    return kept.emplace (data, image).first->second;
}

juce::Image withTransparentBlack (const juce::Image& source)
{
    if (! source.isValid())
        return {};

    // The output is always ARGB and starts fully transparent, whatever the source format.
    juce::Image result (juce::Image::ARGB, source.getWidth(), source.getHeight(), true);
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (result, juce::Image::BitmapData::writeOnly);

    // One pass over the pixels with direct access: the header mark alone is about a million.
    for (int y = 0; y < from.height; ++y)
    {
        for (int x = 0; x < from.width; ++x)
        {
            const auto* in = from.getPixelPointer (x, y);
            juce::PixelARGB pixel;
            // Each source format is read into straight, non-premultiplied ARGB: RGB as opaque,
            // ARGB unpremultiplied, and single-channel alpha through PixelARGB's own conversion.
            if (from.pixelFormat == juce::Image::RGB)
            {
                pixel.set (*reinterpret_cast<const juce::PixelRGB*> (in));
            }
            else if (from.pixelFormat == juce::Image::ARGB)
            {
                pixel = *reinterpret_cast<const juce::PixelARGB*> (in);
                pixel.unpremultiply();
            }
            else
            {
                pixel.set (*reinterpret_cast<const juce::PixelAlpha*> (in));
                pixel.unpremultiply();
            }

            const auto brightest = std::max ({ pixel.getRed(), pixel.getGreen(), pixel.getBlue() });
            // Brightness 12 or less keeps nothing, 48 or more keeps everything, and values between
            // fade linearly: brightest 30 gives (30 − 12) / 36 = 0.5, so an alpha of 200 becomes
            // 100.
            const auto keep = juce::jlimit (0.0f, 1.0f, (static_cast<float> (brightest) - 12.0f) / 36.0f);
            pixel.setAlpha (static_cast<juce::uint8> (juce::roundToInt (static_cast<float> (pixel.getAlpha()) * keep)));
            // ARGB image data is stored premultiplied, so the pixel is converted back before it is
            // written.
            pixel.premultiply();
            *reinterpret_cast<juce::PixelARGB*> (to.getPixelPointer (x, y)) = pixel;
        }
    }
    return result;
}

juce::Image officialIcon()
{
    // Built once on the first call from any thread; the header mark and footer mark both crop from
    // this one decode.
    static const juce::Image icon =
        embeddedPicture (VeskBrandData::officialicon_png, VeskBrandData::officialicon_pngSize);
    return icon;
}

juce::Image transparentHeaderMark()
{
    // Cropped to the mark area before the per-pixel pass, so only that region is processed.
    static const juce::Image mark = withTransparentBlack (officialIcon().getClippedImage (kHeaderMarkArea));
    return mark;
}

juce::Image officialWordmark()
{
    static const juce::Image wordmark =
        withTransparentBlack (embeddedPicture (VeskBrandData::officialmaster_png, VeskBrandData::officialmaster_pngSize)
                                  .getClippedImage (kWordmarkArea));
    return wordmark;
}

PictureWarmup::PictureWarmup (std::vector<std::function<void()>> jobs)
{
    // Without threads to spare the first paint decodes what is missing itself.
    try
    {
        // Each job starts on its own thread at once. If creating a thread throws, the jobs not yet
        // started are not run here, and the pictures they would have made are decoded on first use
        // instead.
        for (auto& job : jobs)
            workers.emplace_back (std::move (job));
    }
    catch (const std::system_error&)
    {
    }
}

PictureWarmup::~PictureWarmup()
{
    // Joins every started thread, so the destructor blocks until all warm-up jobs have finished.
    for (auto& worker : workers)
        if (worker.joinable())
            worker.join();
}

} // namespace theme
} // namespace quillfen::vesk
