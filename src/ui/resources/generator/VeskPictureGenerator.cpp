// Draws the pictures compiled into the program (brand artwork, the gold logo, the product plates and
// the promotion pictures) and writes them into a folder. Run by hand after changing the artwork:
//   vesk_picture_generator <folder>
// The output files are committed next to this program's folder.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>

namespace
{

// kLight is the ink of the mark and wordmark on the black brand pictures and of the plate names,
// and its luminance also sets the brightness limit for the promotion pictures in main; kLeaf tints
// the subtitle and the knob labels; kGold and kGoldDeep paint only the gold logo.
const juce::Colour kLight{ 0xfff4f4ed };
const juce::Colour kLeaf{ 0xffdce6c6 };
const juce::Colour kGold{ 0xffd9b45a };
const juce::Colour kGoldDeep{ 0xff9c7a2c };

// All text in every picture is set through this one family name, so changing the face here changes
// all of them at once.
juce::Font artFont (float height, bool bold)
{
    return juce::Font ("DejaVu Sans", height, bold ? juce::Font::bold : juce::Font::plain);
}

/** The quill mark: a ring, a feather of two curves and a filled core, inside `r` (a square). */
void drawQuillMark (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    // Every offset below is a fraction of radius, half of r's width, so the mark scales with r.
    // r's height is never read, which is why r must be square. For r 380 wide, radius is 190, the
    // ring sits 11.4 px inside r and is 13.3 px thick.
    const auto c = r.getCentre();
    const auto radius = r.getWidth() * 0.5f;
    g.setColour (colour);
    // The inset of 0.06 radius is more than the half stroke of 0.035 radius, so the ring's outer
    // edge stays 0.025 radius inside r and is not clipped at the image border.
    g.drawEllipse (r.reduced (radius * 0.06f), radius * 0.07f);

    juce::Path feather;
    // The feather is a closed leaf: one cubic runs from the lower left (-0.45, +0.55 radius) up to
    // the tip (+0.50, -0.62), and a second cubic returns to the start along a flatter inner side.
    feather.startNewSubPath (c.x - radius * 0.45f, c.y + radius * 0.55f);
    feather.cubicTo (c.x - radius * 0.35f, c.y - radius * 0.10f, c.x + radius * 0.05f, c.y - radius * 0.55f,
                     c.x + radius * 0.50f, c.y - radius * 0.62f);
    feather.cubicTo (c.x + radius * 0.40f, c.y - radius * 0.15f, c.x + radius * 0.05f, c.y + radius * 0.30f,
                     c.x - radius * 0.45f, c.y + radius * 0.55f);
    feather.closeSubPath();
    g.fillPath (feather);

    // The shaft is stroked in black rather than in colour, so it shows as a dark line through the
    // filled feather whatever colour the mark is drawn in.
    g.setColour (juce::Colours::black);
    juce::Path shaft;
    shaft.startNewSubPath (c.x - radius * 0.40f, c.y + radius * 0.48f);
    shaft.quadraticTo (c.x - radius * 0.02f, c.y - radius * 0.05f, c.x + radius * 0.42f, c.y - radius * 0.55f);
    g.strokePath (shaft,
                  juce::PathStrokeType (radius * 0.025f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (colour);
    // The core has a radius of 0.18 radius, and it is drawn last so it covers the middle of the
    // shaft. The shaft's curve passes within about 0.04 radius of the centre, near its own
    // midpoint.
    g.fillEllipse (juce::Rectangle<float> (radius * 0.36f, radius * 0.36f).withCentre (c));
}

bool writeImage (const juce::Image& image, const juce::File& file, bool asJpeg)
{
    // juce::FileOutputStream writes at the end of a file that already exists, so the old picture
    // is deleted first. Without this, the new bytes would be added after the old ones.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;

    bool written = false;
    if (asJpeg)
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.9f);
        written = jpeg.writeImageToStream (image, out);
    }
    else
    {
        juce::PNGImageFormat png;
        written = png.writeImageToStream (image, out);
    }
    out.flush();
    std::printf ("%s %dx%d %s\n", file.getFileName().toRawUTF8(), image.getWidth(), image.getHeight(),
                 written ? "written" : "FAILED");
    // The result needs both the encoder's success and a good stream status after the flush, so a
    // write error that shows up only on the flush still fails the run.
    return written && out.getStatus().wasOk();
}

juce::Image brandMaster()
{
    // The canvas size is fixed, and the coordinates below are absolute pixels tied to the theme's
    // cut-out strip, so they do not scale if this size changes.
    juce::Image image (juce::Image::RGB, 1586, 992, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);

    // The wordmark fills the strip (65, 265, 995, 100) that the theme cuts out.
    g.setColour (kLight);
    g.setFont (artFont (92.0f, true).withExtraKerningFactor (0.06f));
    // The box sits 10 px inside the strip on the left and right and 5 px inside on the top and
    // bottom (75 to 1050 across, 270 to 360 down). One line with a minimum horizontal scale of 1.0
    // means the wordmark is never squeezed narrower to fit.
    g.drawFittedText ("QUILLFEN AUDIO", juce::Rectangle<int> (75, 270, 975, 90), juce::Justification::centredLeft, 1,
                      1.0f);

    g.setColour (kLeaf);
    g.setFont (artFont (34.0f, false).withExtraKerningFactor (0.3f));
    g.drawText ("VESK", juce::Rectangle<int> (75, 420, 600, 50), juce::Justification::centredLeft);
    // The 3 px rule has the same 975 px span as the wordmark box and lies between the wordmark,
    // which ends at y 360, and the subtitle, which starts at y 420.
    g.fillRect (75, 400, 975, 3);

    // The mark's square spans x 1130 to 1510, which is 80 px right of the wordmark box and 76 px
    // from the image's right edge.
    drawQuillMark (g, { 1130.0f, 200.0f, 380.0f, 380.0f }, kLight);
    return image;
}

juce::Image brandIcon()
{
    juce::Image image (juce::Image::RGB, 1254, 1254, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    // The mark stays inside (120, 124, 1004, 994), the square the theme's header mark uses.
    drawQuillMark (g, juce::Rectangle<float> (960.0f, 960.0f).withCentre ({ 120.0f + 502.0f, 124.0f + 497.0f }),
                   kLight);
    return image;
}

juce::Image goldLogo()
{
    // The image is ARGB and cleared, so everything the code does not paint stays transparent. The
    // 85 px mark starts at x 77, so its centre is at 119.5, the middle of the 239 px width. The
    // 159 px rule starting at x 40 is centred the same way.
    juce::Image image (juce::Image::ARGB, 239, 180, true);
    juce::Graphics g (image);
    drawQuillMark (g, { 77.0f, 6.0f, 85.0f, 85.0f }, kGold);
    g.setColour (kGold);
    g.setFont (artFont (30.0f, true).withExtraKerningFactor (0.08f));
    g.drawFittedText ("QUILLFEN", juce::Rectangle<int> (6, 98, 227, 40), juce::Justification::centred, 1, 1.0f);
    g.setColour (kGoldDeep);
    g.fillRect (40, 142, 159, 2);
    g.setColour (kGold);
    g.setFont (artFont (16.0f, false).withExtraKerningFactor (0.4f));
    g.drawText ("AUDIO", juce::Rectangle<int> (6, 148, 227, 24), juce::Justification::centred);
    return image;
}

/** Fine horizontal lines of light every third row, each a little brighter or darker at random. */
void drawGrain (juce::Graphics& g, int width, int height, juce::int64 seed, float alpha, float spread)
{
    // A given seed always repeats the same sequence, so a rerun draws the same grain. Each lit row
    // gets an alpha somewhere from alpha up to alpha + spread. For a plate that is 0.015 to 0.035,
    // on rows 0, 3, 6 and so on.
    juce::Random grain (seed);
    for (int y = 0; y < height; y += 3)
    {
        g.setColour (juce::Colours::white.withAlpha (alpha + spread * grain.nextFloat()));
        g.fillRect (0, y, width, 1);
    }
}

/** A device faceplate: brushed panel, a row of knobs, a meter window and the product's name. */
juce::Image plate (const juce::String& name, int width, int height, float hue)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    const auto w = (float)width;
    const auto h = (float)height;

    g.setGradientFill (juce::ColourGradient (juce::Colour::fromHSV (hue, 0.35f, 0.30f, 1.0f), 0.0f, 0.0f,
                                             juce::Colour::fromHSV (hue, 0.45f, 0.10f, 1.0f), w, h, false));
    g.fillAll();
    // The seed is the hue times 1000, truncated. Plates with different hues therefore get
    // different grain, while a plate and a promotion picture that share a hue share the same
    // pattern.
    drawGrain (g, width, height, juce::int64 (hue * 1000.0f), 0.015f, 0.02f);

    // The panel is inset by 3.5% of the width and 8% of the height on each side. For 1400x416 that
    // is 49 px and 33.28 px, which leaves a panel of 1302 x 349.44.
    const auto panel = juce::Rectangle<float> (w, h).reduced (w * 0.035f, h * 0.08f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // The shadow is the same rounded shape shifted 8 px down and painted before the panel. Only an
    // 8 px strip of it shows below the panel.
    g.fillRoundedRectangle (panel.translated (0.0f, 8.0f), 26.0f);
    g.setColour (juce::Colour::fromHSV (hue, 0.25f, 0.22f, 1.0f));
    g.fillRoundedRectangle (panel, 26.0f);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawRoundedRectangle (panel.reduced (1.0f), 26.0f, 2.0f);

    g.setColour (kLight);
    // The name's font height is 13% of the panel height. Its box is the top 18% of the panel,
    // after an inset of 4% of the width and 6% of the height, so the text stays to the left of the
    // meter.
    g.setFont (artFont (panel.getHeight() * 0.13f, true).withExtraKerningFactor (0.08f));
    g.drawText (
        name.toUpperCase(),
        panel.reduced (panel.getWidth() * 0.04f, panel.getHeight() * 0.06f).removeFromTop (panel.getHeight() * 0.18f),
        juce::Justification::centredLeft);

    // The meter starts 30% of the panel width from the right and is 26% wide. That leaves a 4%
    // right margin, the same as the name's inset. It sits 8% down and is 22% of the panel high.
    const auto meter =
        juce::Rectangle<float> (panel.getRight() - panel.getWidth() * 0.30f, panel.getY() + panel.getHeight() * 0.08f,
                                panel.getWidth() * 0.26f, panel.getHeight() * 0.22f);
    g.setColour (juce::Colour (0xff0d0617));
    g.fillRoundedRectangle (meter, 10.0f);
    g.setColour (juce::Colour::fromHSV (hue, 0.6f, 0.9f, 1.0f));
    for (int i = 0; i < 24; ++i)
    {
        // Bar heights run from 0.3 to 0.9 of the usable height, which is the meter height minus 16
        // px. They follow a fixed sine over the index, shifted by the hue, so the pattern differs
        // per plate without any random numbers. Each bar fills 1/24 of the width, less 2 px on
        // each side.
        const auto level = 0.3f + 0.6f * std::abs (std::sin ((float)i * 0.45f + hue * 7.0f));
        const auto barW = meter.getWidth() / 24.0f;
        const auto barH = (meter.getHeight() - 16.0f) * level;
        g.fillRect (meter.getX() + barW * (float)i + 2.0f, meter.getBottom() - 8.0f - barH, barW - 4.0f, barH);
    }

    const int knobs = 5;
    // The knob row is the lower 58% of the panel, inset by 4% and 8%. For the 1400x416 plate the
    // row is 1197.84 x 146.77. Each slot is then 239.57 wide, and the knob size is the smaller of
    // 167.7 (70% of the slot) and 110.08 (75% of the row height), so 110.08.
    const auto row =
        panel.withTrimmedTop (panel.getHeight() * 0.42f).reduced (panel.getWidth() * 0.04f, panel.getHeight() * 0.08f);
    const auto slot = row.getWidth() / (float)knobs;
    for (int i = 0; i < knobs; ++i)
    {
        const auto size = juce::jmin (slot * 0.7f, row.getHeight() * 0.75f);
        const auto knob = juce::Rectangle<float> (size, size)
                              .withCentre ({ row.getX() + slot * ((float)i + 0.5f), row.getY() + size * 0.5f });
        g.setColour (juce::Colour (0xff15161a));
        g.fillEllipse (knob);
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        g.drawEllipse (knob.reduced (2.0f), 3.0f);
        // The angle goes from -1.38 rad for the first knob to +1.38 rad for the fifth, in even
        // steps. The pointer uses sin for x and minus cos for y, so 0 points straight up and
        // positive angles turn clockwise.
        const auto angle = -2.3f + 4.6f * (0.2f + 0.15f * (float)i);
        const auto c = knob.getCentre();
        g.setColour (juce::Colour::fromHSV (hue, 0.5f, 1.0f, 1.0f));
        g.drawLine (c.x, c.y, c.x + std::sin (angle) * size * 0.4f, c.y - std::cos (angle) * size * 0.4f, 5.0f);
        g.setColour (kLeaf.withAlpha (0.8f));
        g.setFont (artFont (juce::jmax (12.0f, size * 0.14f), false));
        // There are five labels to match knobs = 5. juce::StringArray's operator[] returns an
        // empty string past the end, so adding knobs without adding labels draws them unlabelled.
        const juce::StringArray labels{ "INPUT", "DRIVE", "TONE", "MIX", "OUTPUT" };
        g.drawText (labels[i], knob.withY (knob.getBottom() + 4.0f).withHeight (size * 0.22f),
                    juce::Justification::centred);
    }
    return image;
}

/** What a promotion picture shows behind the carousel's own text: a shape drawn from each product's
    sound, never words or the mark (the card crops the picture anywhere and lays text and a button
    over it). */
enum class Motif
{
    waves,   // a compressor: waves whose swing narrows to the right
    ripples, // a reverb: rings spreading through a room
    ribbons, // a synth: crossing oscillator traces
    bells,   // an equalizer: overlapping band curves
    embers,  // a drive: clipped waves and rising sparks
};

/** Soft light on the gradient: a radial glow of `colour` fading to nothing at `radius`. */
void glow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour)
{
    // The gradient is radial and fades to fully transparent at radius. The filled circle has that
    // same radius, so its edge is already invisible and leaves no hard rim.
    g.setGradientFill (
        juce::ColourGradient (colour, centre, colour.withAlpha (0.0f), centre.translated (radius, 0.0f), true));
    g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
}

/** An open curve across the picture's width, through y = yAt(x / width) every 8 pixels. */
template <typename CurveY>
juce::Path traceCurve (float w, CurveY yAt)
{
    juce::Path curve;
    // The curve is sampled every 8 px up to w + 8, so the last point always lies past the right
    // edge, with t a little above 1. For w = 618 the last sample is at x 624 and t ≈ 1.0097.
    curve.startNewSubPath (0.0f, yAt (0.0f));
    for (float x = 8.0f; x <= w + 8.0f; x += 8.0f)
        curve.lineTo (x, yAt (x / w));
    return curve;
}

/** The area under `curve`, closed just outside the picture's bottom edge. */
juce::Path areaUnder (juce::Path curve, float w, float h)
{
    // The area is closed 8 px beyond the right and bottom edges, so its outline and softened edge
    // fall outside the image.
    curve.lineTo (w + 8.0f, h + 8.0f);
    curve.lineTo (0.0f, h + 8.0f);
    curve.closeSubPath();
    return curve;
}

void drawMotif (juce::Graphics& g, Motif motif, float w, float h, float hue)
{
    const auto tone = [hue] (float shift, float brightness, float alpha)
    { return juce::Colour::fromHSV (hue + shift, 0.5f, brightness, alpha); };
    // span is the longer side, so ring spacing, spark length and line widths follow it in both
    // portrait and landscape pictures.
    const auto span = juce::jmax (w, h);

    switch (motif)
    {
        case Motif::waves:
            for (int layer = 0; layer < 7; ++layer)
            {
                // The base lines run from 12% to 90% of the height. Each fill covers everything
                // under its curve, so lower parts lie under more of the seven 10%-alpha layers and
                // the colour builds up toward the bottom.
                const auto base = h * (0.12f + 0.13f * (float)layer);
                const auto wave =
                    traceCurve (w,
                                [&] (float t)
                                {
                                    // The swing narrows from 5% of the height at the left edge to
                                    // 1.5% at the right (1 - 0.7 = 0.3). 6.2832 is one full turn,
                                    // so there are 2.2 cycles across the width.
                                    const auto swing = h * 0.05f * (1.0f - 0.7f * t);
                                    return base + swing * std::sin (t * 6.2832f * 2.2f + (float)layer * 0.9f);
                                });
                g.setColour (tone (0.02f * (float)layer, 0.62f, 0.1f));
                g.fillPath (areaUnder (wave, w, h));
            }
            break;

        case Motif::ripples:
        {
            // Ring radii step by 6% of span, so 16 rings reach 96% of span. Alpha falls from about
            // 0.151 on ring 1 to about 0.018 on ring 16. For the 1280x720 poster the rings are
            // 76.8 px apart and 7.68 px thick.
            const juce::Point<float> source{ w * 0.78f, h * 0.62f };
            for (int ring = 1; ring <= 16; ++ring)
            {
                const auto r = span * 0.06f * (float)ring;
                g.setColour (tone (0.0f, 0.75f, 0.16f * (1.0f - (float)ring / 18.0f)));
                g.drawEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (source), span * 0.006f);
            }
            break;
        }

        case Motif::ribbons:
            for (int trace = 0; trace < 9; ++trace)
            {
                const auto phase = (float)trace * 0.55f;
                const auto path = traceCurve (w,
                                              [&] (float t)
                                              {
                                                  // The centre line moves from 30% down to 80% of the
                                                  // height across the width. On it rides a swing of
                                                  // 16% of the height at 1.4 cycles plus a ripple of
                                                  // 5% at 5 cycles. Each trace is shifted by 0.55 rad,
                                                  // and the ripple by twice that.
                                                  return h * (0.3f + 0.5f * t)
                                                         + h * 0.16f * std::sin (t * 6.2832f * 1.4f + phase)
                                                         + h * 0.05f * std::sin (t * 6.2832f * 5.0f + phase * 2.0f);
                                              });
                g.setColour (tone (-0.04f + 0.02f * (float)trace, 0.8f, 0.12f));
                // trace % 3 cycles the width through 0.4%, 0.7% and 1.0% of the height, which is
                // 4, 7 and 10 px on the 1000 px high studio picture.
                g.strokePath (path, juce::PathStrokeType (h * (0.004f + 0.003f * (float)(trace % 3)),
                                                          juce::PathStrokeType::curved));
            }
            break;

        case Motif::bells:
        {
            const float centres[] = { 0.08f, 0.27f, 0.45f, 0.62f, 0.8f, 0.95f };
            const float heights[] = { 0.45f, 0.7f, 0.35f, 0.6f, 0.5f, 0.3f };
            for (int band = 0; band < 6; ++band)
            {
                // The curves' feet run just below the picture, so their outlines never stack up along its edge.
                const auto curve = traceCurve (w,
                                               [&] (float t)
                                               {
                                                   // d measures the distance from the band's centre in
                                                   // units of 9% of the width. At 18% away, d = 2 and
                                                   // exp(-2) ≈ 0.135, so the curve has fallen to about
                                                   // 13.5% of its peak. Band 1's peak reaches up to
                                                   // 1.02 - 0.7 = 0.32 of the height.
                                                   const auto d = (t - centres[band]) / 0.09f;
                                                   return h * 1.02f - h * heights[band] * std::exp (-0.5f * d * d);
                                               });
                g.setColour (tone (0.03f * (float)band, 0.6f, 0.09f));
                g.fillPath (areaUnder (curve, w, h));
                g.setColour (tone (0.03f * (float)band, 0.8f, 0.12f));
                g.strokePath (curve, juce::PathStrokeType (h * 0.004f));
            }
            break;
        }

        case Motif::embers:
        {
            for (int layer = 0; layer < 5; ++layer)
            {
                const auto base = h * (0.25f + 0.16f * (float)layer);
                // Soft clipping: the drive's flattened crests.
                const auto wave = traceCurve (
                    w,
                    [&] (float t) {
                        // tanh(2.5) ≈ 0.987, so crests reach about 5.9% of the height. Already at
                        // sin = 0.5 the wave is at tanh(1.25) ≈ 0.85 of that, which flattens the
                        // tops.
                        return base
                               + h * 0.06f * std::tanh (2.5f * std::sin (t * 6.2832f * 2.0f + (float)layer * 1.3f));
                    });
                g.setColour (tone (0.02f * (float)layer, 0.6f, 0.08f));
                g.fillPath (areaUnder (wave, w, h));
            }
            // Adding 7 gives the sparks a seed different from the grain's, which is seeded with
            // the truncated hue times 1000.
            juce::Random sparks (int (hue * 1000.0f) + 7);
            for (int i = 0; i < 90; ++i)
            {
                const auto x = sparks.nextFloat() * w;
                const auto y = sparks.nextFloat() * h;
                const auto length = span * (0.01f + 0.03f * sparks.nextFloat());
                g.setColour (tone (0.05f * sparks.nextFloat(), 0.9f, 0.06f + 0.08f * sparks.nextFloat()));
                // Each spark leans up and to the right, rising by its length and moving 0.35 of it
                // across. Lengths run from 1% to 4% of span, which is 19 to 77 px on a 1915 px
                // wide banner.
                g.drawLine (x, y, x + length * 0.35f, y - length, span * 0.002f);
            }
            break;
        }
    }
}

/** A promotion picture: a gradient in the product's hue, a glow, its motif and a fine grain, all dark
    and calm enough that light text and a light button read over any crop of it. */
juce::Image promotion (Motif motif, int width, int height, float hue)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    const auto w = (float)width;
    const auto h = (float)height;

    // The gradient runs from a mid-dark tone at the top left (brightness 0.36) to near black at
    // the bottom right (0.08, with the hue shifted by 0.08).
    g.setGradientFill (juce::ColourGradient (juce::Colour::fromHSV (hue, 0.55f, 0.36f, 1.0f), 0.0f, 0.0f,
                                             juce::Colour::fromHSV (hue + 0.08f, 0.6f, 0.08f, 1.0f), w, h, false));
    g.fillAll();
    // The glow is centred at 70% across and 35% down, reaches 55% of the longer side and has an
    // alpha of 0.22, so it only lifts the upper right.
    glow (g, { w * 0.7f, h * 0.35f }, juce::jmax (w, h) * 0.55f,
          juce::Colour::fromHSV (hue - 0.03f, 0.5f, 0.6f, 0.22f));

    drawMotif (g, motif, w, h, hue);

    // The grain is drawn last so it lies over the motif as well. It is fainter than on the plates,
    // with alpha from 0.01 to 0.025.
    drawGrain (g, width, height, juce::int64 (hue * 1000.0f), 0.01f, 0.015f);
    return image;
}

/** Relative luminance, as contrast ratios between text and its ground are measured. */
float luminance (juce::Colour c)
{
    const auto linear = [] (juce::uint8 channel)
    {
        const auto v = (float)channel / 255.0f;
        // Each channel is converted from its sRGB code value to linear light; a full channel of
        // 255 gives 1.0. The channels are then weighted with green counting most, so white has
        // luminance 1.0 and black 0.
        return v <= 0.04045f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * linear (c.getRed()) + 0.7152f * linear (c.getGreen()) + 0.0722f * linear (c.getBlue());
}

float brightestLuminance (const juce::Image& image)
{
    float brightest = 0.0f;
    // Every pixel is read, which is about 1.57 million for a 1915x821 banner, so the limit holds
    // for any crop the carousel may take.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            brightest = juce::jmax (brightest, luminance (pixels.getPixelColour (x, y)));
    return brightest;
}

} // namespace

int main (int argc, char** argv)
{
    // A wrong argument count exits with 2, while any failure to write or any check that fails
    // exits with 1.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: vesk_picture_generator <output folder>\n");
        return 2;
    }

    // This sets up JUCE's GUI support for the whole of main, before any Image, Graphics or Font is
    // used.
    juce::ScopedJuceInitialiser_GUI gui;
    // A relative argument is resolved against the working directory, and an absolute one is used
    // as given.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // createDirectory also succeeds when the folder already exists, so a rerun overwrites the
    // pictures in place.
    if (! folder.createDirectory())
        return 1;

    struct Plate
    {
        // code forms the file name plate-<code>.jpg, and name is the text drawn on the plate in
        // capitals.
        const char* code;
        const char* name;
        int width;
        int height;
    };
    // The product table's codes and names, in table order.
    const Plate plates[] = {
        { "marrow-comp", "Marrow Compressor", 1400, 416 }, { "lumen-eq", "Lumen Equalizer", 1400, 480 },
        { "cinder-drive", "Cinder Drive", 1400, 520 },     { "halden-verb", "Halden Reverb", 1641, 640 },
        { "ferrule-delay", "Ferrule Delay", 1400, 560 },   { "sorrel-synth", "Sorrel Synth", 1400, 681 },
        { "tallow-tape", "Tallow Tape Echo", 1400, 600 },  { "bracken-gate", "Bracken Gate", 1400, 450 },
        { "wicket-meter", "Wicket Meter", 1400, 500 },     { "osier-tuner", "Osier Tuner", 1400, 640 },
    };

    struct Promotion
    {
        const char* label;
        Motif motif;
        int width;
        int height;
        float hue;
    };
    const Promotion promotions[] = {
        { "marrow-portrait", Motif::waves, 618, 1100, 0.08f },  { "halden-poster", Motif::ripples, 1280, 720, 0.55f },
        { "sorrel-studio", Motif::ribbons, 1600, 1000, 0.75f }, { "lumen-banner", Motif::bells, 1915, 821, 0.30f },
        { "cinder-banner", Motif::embers, 1915, 821, 0.02f },
    };

    // Each call comes before && ok, so one failed write still lets the later pictures be written,
    // and ok only records the failure.
    bool ok = writeImage (brandMaster(), folder.getChildFile ("official-master.png"), false);
    ok = writeImage (brandIcon(), folder.getChildFile ("official-icon.png"), false) && ok;
    ok = writeImage (goldLogo(), folder.getChildFile ("logo-gold.png"), false) && ok;

    // The hue starts at 0 and steps by 0.1 per plate, so the ten plates take hues 0.0 to 0.9 in
    // table order. Reordering the table changes every plate's colours and grain.
    float hue = 0.0f;
    for (const auto& p : plates)
    {
        ok = writeImage (plate (p.name, p.width, p.height, hue),
                         folder.getChildFile (juce::String ("plate-") + p.code + ".jpg"), true)
             && ok;
        hue += 0.1f;
    }
    // The carousel writes light text over any crop of these: at least 4.5:1 against their brightest
    // pixel even before the card's shade darkens them.
    const auto brightestAllowed = (luminance (kLight) + 0.05f) / 4.5f - 0.05f;
    // brightestAllowed solves (Llight + 0.05) / (L + 0.05) ≥ 4.5 for L. For example, white text
    // with luminance 1.0 would allow at most 1.05 / 4.5 - 0.05 ≈ 0.183.
    for (const auto& p : promotions)
    {
        const auto art = promotion (p.motif, p.width, p.height, p.hue);
        const auto brightest = brightestLuminance (art);
        std::printf ("quillfen-%s: brightest luminance %.3f (at most %.3f)\n", p.label, (double)brightest,
                     (double)brightestAllowed);
        // A picture that is too bright fails the run but is still written, so it can be looked at.
        ok = brightest <= brightestAllowed && ok;
        ok = writeImage (art, folder.getChildFile (juce::String ("quillfen-") + p.label + ".jpg"), true) && ok;
    }

    return ok ? 0 : 1;
}
