/*
 * Checks the design-system buttons, divider, keycap badge and panel surfaces by hosting each view
 * and reading frames, accessibility items and rendered pixels. Hosted lays a view out once under a
 * chosen proposal, scale and environment, and its indexer looks frames up by accessibility
 * identifier. fillOf and over give the fill a button draws and the colour a token should show over
 * white, and expectNear compares the two. Several tests change a flag captured by reference, then
 * invalidate and re-render, to show that environment readers are called again at each evaluation
 * rather than once.
 */
#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSDivider.h"
#include "design/DSLegacyMaterial.h"
#include "design/DSMotion.h"
#include "design/KeycapBadge.h"
#include "design/PanelBackground.h"
#include "design/PanelShadowModifier.h"
#include "ui/DrawingCache.h"
#include "ui/ImageRenderer.h"
#include "ui/ViewHost.h"
#include "ui/ViewNodes.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lq;
using namespace lq::ui;

namespace {

// Hosts one view and lays it out at construction, so frames and size can be read at once.
struct Hosted {
    // The environment is set before the proposal, and update runs last, so the first layout
    // already sees both.
    explicit Hosted(View v, ProposedSize proposal = {}, double scale = 1, std::function<void(Environment&)> env = {})
        : host([v] { return v; })
    {
        Environment e;
        if (env) env(e);
        // Set after the callback, so the scale argument wins over any displayScale the callback
        // sets.
        e.displayScale = scale;
        host.setEnvironment(e);
        host.setProposal(proposal);
        host.update();
    }
    // An unknown identifier gives an empty rectangle at the origin instead of an empty optional,
    // so the expectation fails on its numbers.
    QRectF operator[](const char* id) { return host.frameOf(id).value_or(QRectF()); }
    ViewHost host;
};

// The identifier lets tests find the text's frame through Hosted's indexer.
View label(const char* text) { return Text(text).accessibilityIdentifier("label"); }

TEST(DSButtons, PrimaryFullWidthStretchesAndCentresItsLabel)
{
    Hosted hug(DSPrimaryButtonStyle{false}.makeBody({label("Paste")}), ProposedSize(300.0, 100.0));
    Hosted wide(DSPrimaryButtonStyle{true}.makeBody({label("Paste")}), ProposedSize(300.0, 100.0));
    const QRectF text = hug["label"];
    // A hugging primary button adds 12 on each side: the label starts at x = 12 and the button is
    // 24 wider than its label and 12 taller.
    EXPECT_EQ(hug.host.size().width(), text.width() + 24);
    EXPECT_EQ(text.x(), 12);
    EXPECT_EQ(hug.host.size().height(), text.height() + 12);
    // Full width takes all 300 offered, and the label is centred at 300 / 2 = 150.
    EXPECT_EQ(wide.host.size().width(), 300);
    EXPECT_NEAR(wide["label"].center().x(), 150, 1e-6);
}

TEST(DSButtons, PaddingPerStyle)
{
    Hosted secondary(DSSecondaryButtonStyle{}.makeBody({label("Copy")}), ProposedSize(300.0, 100.0));
    Hosted ghost(DSGhostButtonStyle{}.makeBody({label("Copy")}), ProposedSize(300.0, 100.0));
    // Secondary insets are 12 across and 6 down; ghost insets are 8 and 4, so a ghost button is 2
    // × 8 = 16 wider than its label.
    EXPECT_EQ(secondary["label"].topLeft(), QPointF(12, 6));
    EXPECT_EQ(ghost["label"].topLeft(), QPointF(8, 4));
    EXPECT_EQ(ghost.host.size().width(), ghost["label"].width() + 16);
}

// The colour of the button's fill away from its label, over white.
QColor fillOf(const View& button)
{
    // Column 2 of the middle row lies inside the fill but left of any glyph.
    const QImage image = renderImage(button, {.background = Qt::white});
    return image.pixelColor(2, image.height() / 2);
}

// The colour c shows over white once its alpha is scaled by opacity: each channel becomes channel
// × a + (1 − a). For an opaque colour at 0.8, a channel of 0.5 becomes 0.4 + 0.2 = 0.6.
QColor over(const Color& c, double opacity = 1)
{
    // Always the light scheme, so the expected colour is the token's light value.
    const RGBA v = c.resolve(ColorScheme::light);
    const double a = v.a * opacity;
    return QColor::fromRgbF(v.r * a + (1 - a), v.g * a + (1 - a), v.b * a + (1 - a));
}

// Allows 2 of 255 per channel for rounding; alpha is not compared.
void expectNear(QColor a, QColor b)
{
    EXPECT_NEAR(a.red(), b.red(), 2);
    EXPECT_NEAR(a.green(), b.green(), 2);
    EXPECT_NEAR(a.blue(), b.blue(), 2);
}

TEST(DSButtons, BackgroundsByHoverAndOpacityWhilePressed)
{
    const View l = Text("Go");
    // The arguments after the look are pressed, hovered and full width, so this is a primary
    // button at rest.
    expectNear(fillOf(dsButtonBody(l, DSButtonLook::primary(), false, false, false, {})), over(DSColor::accent));
    expectNear(fillOf(dsButtonBody(l, DSButtonLook::primary(), false, true, false, {})), over(DSColor::accentHover));
    // Pressed uses the resting colour at reduced opacity: 0.8 for primary, and 0.7 for secondary
    // below.
    expectNear(fillOf(dsButtonBody(l, DSButtonLook::primary(), true, false, false, {})), over(DSColor::accent, 0.8));
    expectNear(fillOf(dsButtonBody(l, DSButtonLook::secondary(), true, true, false, {})), over(DSColor::surfaceHover, 0.7));
    // A ghost button at rest paints no fill, so the white background shows.
    expectNear(fillOf(dsButtonBody(l, DSButtonLook::ghost(), false, false, false, {})), QColor(Qt::white));
    expectNear(fillOf(dsButtonBody(l, DSButtonLook::ghost(), false, true, false, {})), over(DSColor::fillSubtle));
}

// Depth-first search in pre-order: returns the first animation element found under e, or nullptr
// if there is none.
const ui::internal::AnimationElement* findAnimation(const Element& e)
{
    if (auto* a = dynamic_cast<const ui::internal::AnimationElement*>(&e)) return a;
    for (const auto& c : e.children())
        if (auto* a = findAnimation(*c)) return a;
    return nullptr;
}

TEST(DSButtons, HoverAnimatesUnlessReduceMotionIsOn)
{
    // The reader captures this flag by reference, so a later change is seen at the next
    // evaluation.
    bool reduceMotion = false;
    Hosted hosted(DSGhostButtonStyle{}.makeBody({Text("Copy")}), {}, 1,
                  [&](Environment& e) { e.reduceMotionReader = [&] { return reduceMotion; }; });
    const auto* declared = findAnimation(*hosted.host.rootElement());
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->animation(), DSMotion::hover);
    // The animated value is 0 because nothing hovers the button.
    EXPECT_EQ(declared->value(), 0u); // not hovered

    // The setting is read at each evaluation.
    reduceMotion = true;
    // Invalidating before update forces the view to be evaluated again, so the reader runs again.
    hosted.host.invalidate();
    hosted.host.update();
    declared = findAnimation(*hosted.host.rootElement());
    ASSERT_TRUE(declared);
    // With reduce motion on, the element stays in the tree but carries no animation.
    EXPECT_FALSE(declared->animation().has_value());
}

TEST(DSDividerLook, OnePointAsWideAsOffered)
{
    Hosted d(View(DSDivider{}).accessibilityIdentifier("d"), ProposedSize(240.0, 50.0));
    // One point high and the full 240 offered.
    EXPECT_EQ(d["d"].size(), QSizeF(240, 1));
}

TEST(KeycapBadgeLook, MinimumSizeBorderAndSpokenLabel)
{
    Hosted one(View(KeycapBadge{"K"}).accessibilityIdentifier("cap"));
    // A one-character cap is held at a minimum of 28 × 20, while a longer label grows past 28.
    EXPECT_EQ(one["cap"].size(), QSizeF(28, 20));
    Hosted longer(View(KeycapBadge{QStringLiteral("⌘⇧Space")}).accessibilityIdentifier("cap"));
    EXPECT_GT(longer["cap"].width(), 28);

    const auto items = one.host.accessibilityItems();
    ASSERT_EQ(items.size(), 1u);
    // The badge is a single accessibility item whose label puts "Keyboard shortcut" in front of
    // its text.
    EXPECT_EQ(items[0].label, QStringLiteral("Keyboard shortcut K"));

    // The border is one device pixel: at scale 2 only the outermost pixel row is darker.
    const QImage image = renderImage(KeycapBadge{"esc"}, {.scale = 2, .background = Qt::white});
    // Six pixels left of the middle lands on the top edge away from the glyphs, so the three rows
    // compare border and fill only.
    const int x = image.width() / 2 - 6; // between glyphs would be luck: use the left part of the top edge
    const int edge = image.pixelColor(x, 0).red();
    const int inside = image.pixelColor(x, 1).red();
    const int deeper = image.pixelColor(x, 2).red();
    // At scale 2, row 0 is the border device pixel; rows 1 and 2 are both fill and must match.
    EXPECT_LT(edge, inside);
    EXPECT_EQ(inside, deeper);
}

TEST(PanelSurface, LegacySwitchIsReadAtEveryEvaluation)
{
    bool legacy = false;
    // The reader captures legacy by reference, so each evaluation reads its current value.
    auto env = [&](Environment& e) { e.set<DSLegacyMaterialReader>([&] { return legacy; }); };
    Hosted hosted(View(PanelBackground{22}), ProposedSize(200.0, 120.0), 1, env);
    // The panel background takes the whole 200 × 120 proposal.
    EXPECT_EQ(hosted.host.size(), QSizeF(200, 120)); // fills what it is offered
    const QColor glass = hosted.host.render(Qt::white).pixelColor(100, 60);

    legacy = true;
    // render after invalidate evaluates again, so the changed switch is read without a call to
    // update.
    hosted.host.invalidate();
    const QColor material = hosted.host.render(Qt::white).pixelColor(100, 60);
    EXPECT_NE(glass, material);
    // Light scheme: the popover material under a white tint of 0.28.
    const RGBA m = VisualEffectView::materialColor(VisualEffectMaterial::popover).resolve(ColorScheme::light);
    const double under = m.r * m.a + (1 - m.a);
    // Material over white gives under; a white tint at 0.28 then gives 0.28 + under × 0.72. For
    // under = 0.9, that is 0.28 + 0.648 = 0.928.
    const double expected = 1.0 * 0.28 + under * 0.72;
    EXPECT_NEAR(material.redF(), expected, 0.01);

    // Dark scheme maps to the HUD window material and light to popover.
    EXPECT_EQ(PanelBackground::legacyMaterial(ColorScheme::dark), VisualEffectMaterial::hudWindow);
    EXPECT_EQ(PanelBackground::legacyMaterial(ColorScheme::light), VisualEffectMaterial::popover);
}

// Over a backdrop that shows through unblurred, glass and material alike hide what lies beneath:
// black text behind a light card changes its middle by at most 3% (glass over a blur: 20%).
TEST(PanelSurface, AnUnblurredBackdropBarelyShowsThroughEitherSurface)
{
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "material" : "glass");
        bool unblurred = false;
        auto env = [&](Environment& e) {
            // Captured by value: each pass of the loop fixes its own surface.
            e.set<DSLegacyMaterialReader>([legacy] { return legacy; });
            e.colorScheme = ColorScheme::light;
        };
        Hosted hosted(View(PanelBackground{22}), ProposedSize(200.0, 120.0), 1, env);
        // Renders over white and over black and subtracts the red at the centre. 0 means the
        // backdrop is fully hidden, and 1 means it shows through fully.
        const auto difference = [&] {
            Environment e = hosted.host.environment();
            // The backdrop flag is written into the host's environment before each pair of
            // renders, so the two renders share it.
            e.set<UnblurredBackdrop>(unblurred);
            hosted.host.setEnvironment(e);
            return hosted.host.render(Qt::white).pixelColor(100, 60).redF()
                - hosted.host.render(Qt::black).pixelColor(100, 60).redF();
        };
        const double blurred = difference();
        unblurred = true;
        // 0.03 plus 1.5/255 allows one step of 8-bit rounding in each of the two renders.
        EXPECT_LE(difference(), 0.03 + 1.5 / 255); // one step of 8-bit rounding
        // Only glass is held to the blurred difference of 0.20 ± 0.01; legacy passes whatever it
        // shows.
        EXPECT_TRUE(legacy || std::abs(blurred - 0.20) < 0.01) << blurred;
    }
}

// A host with its drawing cache and one with the cache off go through the same steps and must
// render identical pixels, so any cached picture must change with size, scheme, scale and
// material.
TEST(PanelSurface, ThePicturesOfGlassAndShadowsFollowSizeSchemeScaleAndMaterial)
{
    struct Step {
        double width, height;
        ColorScheme scheme;
        double scale;
        bool legacy;
    };
    // The view closures capture step by reference, so each evaluation builds the view at the
    // current step's size.
    Step step{200, 120, ColorScheme::light, 1, false};
    const auto glass = [&step] { return View(PanelBackground{22}).frame(step.width, step.height).padding(10); };
    const auto shadowed = [&step] {
        return View(Color::clear())
            .frame(step.width, step.height)
            .background(PanelBackground{22})
            .modifier(PanelShadowModifier{22})
            .padding(70);
    };
    // The repeated first step checks that an unchanged state renders the same. The last step
    // returns to the start after other entries exist.
    const Step steps[] = {{200, 120, ColorScheme::light, 1, false}, {200, 120, ColorScheme::light, 1, false},
                          {240, 160, ColorScheme::light, 1, false}, {240, 160, ColorScheme::dark, 1, false},
                          {240, 160, ColorScheme::dark, 2, false},  {240, 160, ColorScheme::dark, 2, true},
                          {200, 120, ColorScheme::light, 1, false}};
    for (const auto& [name, root] : {std::pair{"glass", std::function<View()>(glass)}, std::pair{"shadows", std::function<View()>(shadowed)}}) {
        // Reset before the hosts are built, so both kinds of root start from the same first step.
        step = steps[0];
        ViewHost kept(root), fresh(root);
        for (const Step& s : steps) {
            step = s;
            for (ViewHost* host : {&kept, &fresh}) {
                Environment e = host->environment();
                // Only the fresh host turns the cache off; kept reuses whatever it drew before.
                e.set<DrawingCacheDisabled>(host == &fresh);
                e.set<DSLegacyMaterialReader>([legacy = s.legacy] { return legacy; });
                e.colorScheme = s.scheme;
                e.displayScale = s.scale;
                host->setEnvironment(e);
            }
            EXPECT_EQ(kept.render(Qt::white), fresh.render(Qt::white))
                << name << " " << s.width << "x" << s.height << (s.scheme == ColorScheme::dark ? " dark @" : " light @")
                << s.scale << (s.legacy ? " legacy" : "");
        }
    }
}

TEST(PanelSurface, ShadowsCastByTheSurfaceDarkenAroundItAndLeaveItsInsideToIt)
{
    const auto render = [](bool shown) {
        // A 100 × 60 opaque white panel with a 60-point margin, so the shadow falls inside the
        // image.
        const View panel = View(Color::clear())
                               .frame(100.0, 60.0)
                               .background(Rectangle().fill(Color::white()))
                               .modifier(PanelShadowModifier{0})
                               .padding(60);
        return renderImage(panel, {.background = Qt::white, .environment = [shown](Environment& e) { e.set<ShadowsShown>(shown); }});
    };
    const QImage shown = render(true), hidden = render(false);
    // x = 60 + 50 is under the panel's middle; y = 60 + 60 + 20 is 20 points below its bottom
    // edge.
    EXPECT_LT(shown.pixelColor(110, 60 + 60 + 20).red(), 250); // below the panel
    EXPECT_EQ(hidden.pixelColor(110, 60 + 60 + 20), QColor(Qt::white));
    // The panel's own pixels are those it draws: the shadow under an opaque surface does not show.
    EXPECT_EQ(shown.pixelColor(110, 90), QColor(Qt::white));
}

TEST(PanelSurface, AmbientShadowOpacity)
{
    // The legacy look raises the ambient shadow opacity in both schemes.
    EXPECT_NEAR(PanelShadowModifier::ambientOpacity(ColorScheme::dark, false), 0.168, 1e-9);
    EXPECT_NEAR(PanelShadowModifier::ambientOpacity(ColorScheme::light, false), 0.108, 1e-9);
    EXPECT_NEAR(PanelShadowModifier::ambientOpacity(ColorScheme::dark, true), 0.28, 1e-9);
    EXPECT_NEAR(PanelShadowModifier::ambientOpacity(ColorScheme::light, true), 0.18, 1e-9);

    // Drawn: the legacy look darkens the ambient shadow below the panel.
    auto shadowBelow = [](bool legacy) {
        const View panel = Rectangle().fill(Color::white()).frame(100.0, 60.0).modifier(PanelShadowModifier{}).padding(60);
        const QImage image = renderImage(panel, {.background = Qt::white, .environment = [legacy](Environment& e) {
                                                     e.set<DSLegacyMaterialReader>([legacy] { return legacy; });
                                                 }});
        // 30 points below the panel's bottom edge, at its horizontal middle.
        return image.pixelColor(110, 60 + 60 + 30).red();
    };
    EXPECT_LT(shadowBelow(true), shadowBelow(false));
    // Even without legacy, the shadow darkens the white below the panel.
    EXPECT_LT(shadowBelow(false), 255);
}

} // namespace
