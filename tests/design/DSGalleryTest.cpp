// Renders the design tokens and shared controls, light and dark, at scales 1 and 2, into
// <test binary dir>/gallery/ for people to look at. The test checks only that every sheet renders.

#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSDivider.h"
#include "design/DSFont.h"
#include "design/DSLegacyMaterial.h"
#include "design/KeycapBadge.h"
#include "design/PanelBackground.h"
#include "design/PanelShadowModifier.h"
#include "ui/ImageRenderer.h"
#include "ui/Views.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace lq;
using namespace lq::ui;

namespace {

// Small tertiary label used to name each sample.
View caption(const QString& text) { return Text(text).font(DSFont::caption).foregroundColor(DSColor::textTertiary); }

// rows is taken by value, so the uppercase eyebrow title is put in front of the caller's list
// without changing it.
View section(const QString& title, std::vector<View> rows)
{
    rows.insert(rows.begin(), Text(title.toUpper()).font(DSFont::eyebrow).tracking(0.6).foregroundColor(DSColor::textSecondary));
    return VStack(10, HorizontalAlignment::leading(), std::move(rows));
}

// One row per font token: the caption takes at least 130 points so every sample starts in the same
// column. firstTextBaseline lines the caption and sample up on the text rather than on their
// frames.
View fontSheet()
{
    struct Sample {
        const char* name;
        Font font;
    };
    const Sample samples[] = {
        {"title 18 semibold", DSFont::title},   {"lede 16", DSFont::lede},
        {"body 14", DSFont::body},              {"callout 13", DSFont::callout},
        {"footnote 12", DSFont::footnote},      {"eyebrow 11 semibold", DSFont::eyebrow},
        {"button 11 medium", DSFont::button},   {"caption 11", DSFont::caption},
        {"codeBlock 12.5 mono", DSFont::codeBlock}, {"codeInline 11.5 mono", DSFont::codeInline},
    };
    std::vector<View> rows;
    for (const Sample& s : samples)
        rows.push_back(HStack(12, VerticalAlignment::firstTextBaseline(),
                              {caption(s.name).frame({.minWidth = 130, .alignment = Alignment::leading()}),
                               Text("Explain what I selected — 0123456789").font(s.font)}));
    // A single paragraph that mixes every run style, to show them next to body text.
    AttributedText styled;
    styled.append("Styled runs: ");
    styled.append("bold", {.bold = true});
    styled.append(", ");
    styled.append("italic", {.italic = true});
    styled.append(", ");
    styled.append("inline code", {.font = DSFont::codeInline, .background = DSColor::fillSubtle});
    styled.append(", ");
    styled.append("a link", {.foreground = DSColor::accent, .underline = true, .link = QStringLiteral("https://example.com")});
    styled.append(" and ");
    styled.append("struck", {.strikethrough = true});
    styled.append(".");
    rows.push_back(Text(styled).font(DSFont::body));
    // fixedSize(false, true) lets the text grow to its full height while the 380-point frame caps
    // its width, so it wraps instead of being cut.
    rows.push_back(Text("The lede of an answer wraps to the width it is offered, with tracking -0.1 and line "
                        "spacing 7, and its first baseline lines up with the marker beside it.")
                       .font(DSFont::lede)
                       .tracking(-0.1)
                       .lineSpacing(7)
                       .fixedSize(false, true)
                       .frame(380.0, std::nullopt, Alignment::leading()));
    return section("DSFont", std::move(rows));
}

// A 64 × 36 chip with a 1-point hairline border, so pale tokens still show against the window
// background; the caption names it.
View swatch(const QString& name, const Color& color)
{
    return VStack(4, HorizontalAlignment::leading(),
                  {RoundedRectangle(6, RoundedCornerStyle::continuous)
                       .fill(color)
                       .overlay(RoundedRectangle(6, RoundedCornerStyle::continuous).strokeBorder(DSColor::hairline, 1))
                       .frame(64.0, 36.0),
                   caption(name)});
}

View colorSheet()
{
    return section("DSColor",
                   {HStack(10, VerticalAlignment::top(),
                           {swatch("accent", DSColor::accent), swatch("accentHover", DSColor::accentHover),
                            swatch("textPrimary", DSColor::textPrimary), swatch("textSecondary", DSColor::textSecondary),
                            swatch("textTertiary", DSColor::textTertiary), swatch("success", DSColor::success),
                            swatch("warning", DSColor::warning)}),
                    HStack(10, VerticalAlignment::top(),
                           {swatch("fillSubtle", DSColor::fillSubtle), swatch("surface", DSColor::surface),
                            swatch("surfaceHover", DSColor::surfaceHover), swatch("hairline", DSColor::hairline),
                            swatch("separator", DSColor::separator), swatch("divider", DSColor::divider),
                            swatch("shadow", DSColor::shadow)})});
}

// One row for a look at rest, hovered and pressed. The state lambda captures look and fullWidth by
// reference, which holds because it runs only within this call.
View buttonRow(const char* name, const DSButtonLook& look, bool fullWidth = false)
{
    auto state = [&](const char* title, bool pressed, bool hovered) {
        // Arguments follow dsButtonBody's order: pressed, then hovered, then full width.
        return dsButtonBody(Text(title), look, pressed, hovered, fullWidth, std::nullopt);
    };
    return HStack(10, VerticalAlignment::center(),
                  {caption(name).frame({.minWidth = 80, .alignment = Alignment::leading()}), state("Paste", false, false),
                   state("Hovered", false, true), state("Pressed", true, false)});
}

// Buttons, the full-width primary and the divider are each held to 380 points so they line up with
// the wrapped lede above.
View controlSheet()
{
    return section("Controls",
                   {buttonRow("primary", DSButtonLook::primary()), buttonRow("secondary", DSButtonLook::secondary()),
                    buttonRow("ghost", DSButtonLook::ghost()),
                    DSPrimaryButtonStyle{true}.makeBody({Text("Full width primary")}).frame(380.0, std::nullopt),
                    View(DSDivider{}).frame(380.0, std::nullopt),
                    HStack(6, VerticalAlignment::center(),
                           {KeycapBadge{"esc"}, KeycapBadge{QStringLiteral("⌘")}, KeycapBadge{QStringLiteral("⌥⇧E")},
                            Text("to stop").font(DSFont::caption).foregroundColor(DSColor::textTertiary)})});
}

// The legacy switch is set on this panel's own environment, so glass and material can sit side by
// side in one render. The corner clip comes before the shadow modifier, so the shadow is applied
// to the clipped card.
View panel(const QString& title, bool legacy)
{
    return VStack(8, HorizontalAlignment::leading(),
                  {Text(title).font(DSFont::eyebrow).tracking(0.6).foregroundColor(DSColor::textSecondary),
                   Text("An answer card floats on this surface with its two-layer shadow.")
                       .font(DSFont::body)
                       .lineSpacing(6)
                       .fixedSize(false, true)})
        .padding(18)
        .frame(230.0, 120.0, Alignment::topLeading())
        .background(PanelBackground{22})
        .clipShape(ShapeGeometry::roundedRectangle(22, RoundedCornerStyle::continuous))
        .modifier(PanelShadowModifier{})
        .environment<DSLegacyMaterialReader>([legacy] { return legacy; });
}

// The two panels sit 40 apart on a diagonal gradient, with 40 points of padding around them.
View surfaceSheet()
{
    // A busy backdrop shows what the translucent surfaces let through.
    const View backdrop = Rectangle().fill(LinearGradient{Gradient::evenly({Color::sRGB(0.95, 0.55, 0.45),
                                                                            Color::sRGB(0.45, 0.5, 0.95),
                                                                            Color::sRGB(0.4, 0.85, 0.7)}),
                                                          UnitPoint::topLeading(), UnitPoint::bottomTrailing()});
    return section("Surfaces", {HStack(40, VerticalAlignment::top(), {panel("GLASS", false), panel("LEGACY MATERIAL", true)})
                                    .padding(40)
                                    .background(backdrop)
                                    .clipShape(ShapeGeometry::roundedRectangle(12, RoundedCornerStyle::continuous))});
}

// Stacks the four sheets over the window background colour, so each scheme renders its own
// backdrop.
View gallery()
{
    return VStack(28, HorizontalAlignment::leading(), {fontSheet(), colorSheet(), controlSheet(), surfaceSheet()})
        .padding(28)
        .background(DSColor::windowBackground);
}

TEST(DSGallery, RendersTokensAndControls)
{
    const QString dir = QCoreApplication::applicationDirPath() + "/gallery/";
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (double scale : {1.0, 2.0}) {
            const QString name = QStringLiteral("design-%1@%2x.png")
                                     .arg(scheme == ColorScheme::dark ? "dark" : "light")
                                     .arg(int(scale));
            // ASSERT ends the test at the first file that fails to write, and names that file.
            ASSERT_TRUE(writePng(gallery(), dir + name, {.scale = scale, .colorScheme = scheme})) << name.toStdString();
            EXPECT_TRUE(QFileInfo(dir + name).size() > 0);
        }
    }
}

} // namespace
