/*
 * Pins the design tokens against literal values: font size, weight and design, and whether each
 * font resolves to a fixed-pitch or proportional face. It also checks how asset colours resolve
 * from a JSON catalogue, per appearance, with a fallback for missing or malformed entries, and
 * that the bundled catalogue holds all four asset colours. Fallbacks, semantic colours and motion
 * curves are compared directly. `expectRGBA` resolves a colour for one scheme and compares each
 * channel within 1e-4.
 */
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/DSMotion.h"

#include <QFontInfo>

#include <gtest/gtest.h>

using namespace lq;
using ui::Color;
using ui::ColorScheme;
using ui::Font;
using ui::FontDesign;
using ui::FontWeight;

namespace {

// The 1e-4 tolerance absorbs float rounding in the resolved channels.
void expectRGBA(const Color& c, ColorScheme scheme, float r, float g, float b, float a)
{
    const ui::RGBA v = c.resolve(scheme);
    EXPECT_NEAR(v.r, r, 1e-4);
    EXPECT_NEAR(v.g, g, 1e-4);
    EXPECT_NEAR(v.b, b, 1e-4);
    EXPECT_NEAR(v.a, a, 1e-4);
}

TEST(DSFontTokens, SizesWeightsAndDesigns)
{
    struct Case {
        Font font;
        double size;
        FontWeight weight;
        FontDesign design;
    };
    const Case cases[] = {
        {DSFont::lede, 16, FontWeight::regular, FontDesign::standard},
        {DSFont::body, 14, FontWeight::regular, FontDesign::standard},
        {DSFont::eyebrow, 11, FontWeight::semibold, FontDesign::standard},
        {DSFont::callout, 13, FontWeight::regular, FontDesign::standard},
        {DSFont::footnote, 12, FontWeight::regular, FontDesign::standard},
        {DSFont::button, 11, FontWeight::medium, FontDesign::standard},
        {DSFont::caption, 11, FontWeight::regular, FontDesign::standard},
        {DSFont::codeBlock, 12.5, FontWeight::regular, FontDesign::monospaced},
        {DSFont::codeInline, 11.5, FontWeight::regular, FontDesign::monospaced},
        {DSFont::title, 18, FontWeight::semibold, FontDesign::standard},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.font.size(), c.size);
        EXPECT_EQ(c.font.weight(), c.weight);
        EXPECT_EQ(c.font.design(), c.design);
        // The monospaced tokens resolve to a fixed-pitch face, the others to a proportional one.
        EXPECT_EQ(QFontInfo(c.font.toQFont()).fixedPitch(), c.design == FontDesign::monospaced) << c.size;
    }
}

TEST(DSColorTokens, AssetColorsComeFromTheCatalogueWithTheirAppearances)
{
    // One entry has an alpha of 2 and another is a plain string; the checks below show that both
    // count as malformed and fall back.
    const auto catalogue = DSColor::AssetCatalogue::fromJson(R"({
        "LumenViolet": {"light": [0.1, 0.2, 0.3, 1], "dark": [0.4, 0.5, 0.6, 1]},
        "Surface": {"light": [0, 0, 0, 2], "dark": [1, 1, 1, 0.1]},
        "SurfaceHover": "not a colour"
    })");
    ASSERT_TRUE(catalogue);
    expectRGBA(DSColor::accent.resolve(catalogue), ColorScheme::light, 0.1f, 0.2f, 0.3f, 1);
    expectRGBA(DSColor::accent.resolve(catalogue), ColorScheme::dark, 0.4f, 0.5f, 0.6f, 1);
    // Missing or malformed entries fall back.
    EXPECT_EQ(DSColor::accentHover.resolve(catalogue), DSColor::accentHover.fallback);
    EXPECT_EQ(DSColor::surface.resolve(catalogue), DSColor::surface.fallback);
    EXPECT_EQ(DSColor::surfaceHover.resolve(catalogue), DSColor::surfaceHover.fallback);
    // A top-level JSON array yields no catalogue at all.
    EXPECT_FALSE(DSColor::AssetCatalogue::fromJson("[1, 2]"));

    // The application bundles a catalogue with all four; the tokens use it.
    const auto& bundled = DSColor::AssetCatalogue::bundled();
    ASSERT_TRUE(bundled);
    for (const DSColor::AssetColor& c : {DSColor::accent, DSColor::accentHover, DSColor::surface, DSColor::surfaceHover}) {
        EXPECT_TRUE(bundled->color(QString::fromLatin1(c.name))) << c.name;
        // Converting a token to Color gives the same result as resolving it against the bundled
        // catalogue.
        EXPECT_EQ(Color(c), c.resolve(bundled)) << c.name;
    }
}

TEST(DSColorTokens, FallbacksAndAppearanceValues)
{
    // The fallbacks are the same in both appearances.
    for (ColorScheme s : {ColorScheme::light, ColorScheme::dark}) {
        // Without a colour catalogue the asset colours are their fallbacks.
        const std::optional<DSColor::AssetCatalogue> none;
        expectRGBA(DSColor::accent.resolve(none), s, 0.357f, 0.294f, 0.91f, 1);
        expectRGBA(DSColor::accentHover.resolve(none), s, 0.42f, 0.357f, 0.949f, 1);
        expectRGBA(DSColor::shadow, s, 0, 0, 0, 0.22f);
        EXPECT_EQ(DSColor::surface.resolve(none), Color::primary().opacity(0.04));
        EXPECT_EQ(DSColor::surfaceHover.resolve(none), Color::primary().opacity(0.07));
        EXPECT_EQ(DSColor::fillSubtle, Color::primary().opacity(0.05));
        EXPECT_EQ(DSColor::divider, Color::separator().opacity(0.7));
    }
    // The hairline follows the appearance it is drawn in.
    expectRGBA(DSColor::hairline, ColorScheme::light, 0, 0, 0, 0.06f);
    expectRGBA(DSColor::hairline, ColorScheme::dark, 1, 1, 1, 0.06f);
    // Semantic text colours are dark on light and light on dark.
    EXPECT_LT(DSColor::textPrimary.resolve(ColorScheme::light).r, 0.1f);
    EXPECT_GT(DSColor::textPrimary.resolve(ColorScheme::dark).r, 0.9f);
    // Text tiers are ordered by alpha: primary is more opaque than secondary, and secondary more
    // than tertiary.
    EXPECT_GT(DSColor::textPrimary.resolve(ColorScheme::light).a, DSColor::textSecondary.resolve(ColorScheme::light).a);
    EXPECT_GT(DSColor::textSecondary.resolve(ColorScheme::dark).a, DSColor::textTertiary.resolve(ColorScheme::dark).a);
}

TEST(DSMotionTokens, Curves)
{
    using A = ui::Animation;
    // Springs are compared by all three parameters and fades by their easeOut duration.
    EXPECT_EQ(DSMotion::spring, A::spring(0.32, 0.86, 0));
    EXPECT_EQ(DSMotion::springSmooth, A::spring(0.35, 1.0, 0));
    EXPECT_EQ(DSMotion::springSoft, A::spring(0.35, 0.85, 0));
    EXPECT_EQ(DSMotion::hover, A::easeOut(0.12));
    EXPECT_EQ(DSMotion::fade, A::easeOut(0.4));
    EXPECT_EQ(DSMotion::fadeSlow, A::easeOut(0.6));
}

} // namespace
