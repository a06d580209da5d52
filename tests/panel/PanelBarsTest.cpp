// The card's bars: what can be sent, the context chip, the elapsed time, the waveform form, the
// send button's colours, the transcript bar's "Copied", the field chrome and focus.

#include "base/ManualScheduler.h"
#include "design/DSColor.h"
#include "design/DSLegacyMaterial.h"
#include "design/DSMotion.h"
#include "design/DSScheduler.h"
#include "panel/ContextToken.h"
#include "panel/PanelBars.h"
#include "ui/TextField.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

#include <memory>

using namespace lq;
using ui::View;

namespace {

// Hosts one bar view at a fixed width of 456 with free height, driven by a manual scheduler, so
// animations and delayed resets run only when the test advances time.
struct BarScene {
    explicit BarScene(std::function<View()> root, bool legacy = false) : legacy(legacy)
    {
        host = std::make_unique<ui::ViewHost>([root = std::move(root)] { return root().frame(456, std::nullopt); });
        ui::Environment e;
        e.set<DSSchedulerKey>(&scheduler);
        // The reader looks up the member through this on each call, so views see the legacy flag
        // the scene was built with.
        e.set<DSLegacyMaterialReader>([this] { return this->legacy; });
        host->setScheduler(&scheduler);
        host->setEnvironment(e);
        // Recording is switched on before the first update, so animations started on appearance,
        // such as the focus ring fading in, land in the log.
        host->recordAnimations();
        host->update();
        // Runs whatever the first update queued, such as taking focus on appear, before the test
        // looks at the host.
        settle();
    }
    void settle() { scheduler.runUntilIdle(); }
    void advance(double s) { scheduler.advance(Duration(s)); }
    // Invalidating makes the host call the root closure again, so changes to variables it captures
    // (for example the focus trigger) reach the view.
    void refresh()
    {
        host->invalidate();
        settle();
    }
    // A view counts as present when the host has a frame for its accessibility identifier.
    bool has(const char* id) const { return host->frameOf(QString::fromUtf8(id)).has_value(); }
    QString label(const char* id) const
    {
        const auto item = host->accessibilityItem(QString::fromUtf8(id));
        return item ? item->label : QString();
    }

    // The scheduler is declared before host, so the host is destroyed first while the scheduler it
    // uses still exists.
    ManualScheduler scheduler;
    bool legacy;
    std::unique_ptr<ui::ViewHost> host;
};

} // namespace

// Only spaces and tabs at the ends are trimmed. For example " two\nlines " sends "two\nlines", and
// a lone "\n" is sendable and sent as it is. Whitespace-only, empty and loading inputs cannot be
// sent.
TEST(InputBar, WhatCanBeSent)
{
    struct Case {
        QString input;
        bool loading;
        bool sendable;
        QString sent;
    } cases[] = {
        {QStringLiteral(" \t  "), false, false, {}},
        {QStringLiteral(" word "), false, true, QStringLiteral("word")},
        {QStringLiteral("\tword\t"), false, true, QStringLiteral("word")},
        {QStringLiteral("\n"), false, true, QStringLiteral("\n")}, // line breaks are not trimmed
        {QStringLiteral(" two\nlines "), false, true, QStringLiteral("two\nlines")},
        {QStringLiteral("word"), true, false, {}},
        {QString(), false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(InputBar::canSend(c.input, c.loading), c.sendable);
        if (c.sendable) { EXPECT_EQ(InputBar::trimmed(c.input), c.sent); }

        // Through the bar: Return and the send button hand over the trimmed text, or nothing.
        QString input = c.input;
        std::vector<QString> sent;
        BarScene s([&] {
            return View(InputBar{ui::Binding<QString>([&] { return input; }, [&](QString v) { input = v; }), c.loading,
                                 ContextDisplayType::none(), std::nullopt, QStringLiteral("A"),
                                 [&](const QString& q) { sent.push_back(q); }});
        });
        // While loading, a spinner takes the send button's place.
        EXPECT_EQ(s.has("followupSpinner"), c.loading);
        EXPECT_EQ(s.has("sendFollowup"), !c.loading);
        if (!c.loading) { EXPECT_EQ(s.host->accessibilityItem(QStringLiteral("sendFollowup"))->enabled, c.sendable); }
        // Return and the button each send once, so a sendable case expects the same text twice and
        // any other case expects nothing.
        s.host->key(ui::KeyEvent::press(Qt::Key_Return));
        if (!c.loading) s.host->click(s.host->centerOf(QStringLiteral("sendFollowup")));
        EXPECT_EQ(sent, (c.sendable ? std::vector<QString>{c.sent, c.sent} : std::vector<QString>{}));
        EXPECT_EQ(input, c.input) << "the bar never clears its input";
    }
}

// The follow-up field takes focus when the bar appears and again each time the trigger string
// changes. A rebuild with an unchanged trigger leaves focus where the user put it.
TEST(InputBar, FocusOnAppearAndOnEveryNewTrigger)
{
    QString input, other;
    QString trigger = QStringLiteral("first");
    BarScene s([&] {
        return View(ui::VStack({
            View(InputBar{ui::Binding<QString>([&] { return input; }, [&](QString v) { input = v; }), false,
                          ContextDisplayType::none(), std::nullopt, trigger, {}}),
            ui::TextField(QStringLiteral("elsewhere"), ui::Binding<QString>([&] { return other; }, [&](QString v) { other = v; }))
                .accessibilityIdentifier(QStringLiteral("otherField")),
        }));
    });
    EXPECT_TRUE(s.host->isFocused(QStringLiteral("followupField")));
    s.host->click(s.host->centerOf(QStringLiteral("otherField")));
    s.settle();
    EXPECT_FALSE(s.host->isFocused(QStringLiteral("followupField")));
    // This rebuilds with "first" again, so focus stays in the other field.
    s.refresh(); // the same trigger again
    EXPECT_FALSE(s.host->isFocused(QStringLiteral("followupField")));
    trigger = QStringLiteral("second");
    s.refresh();
    // "second" is a new trigger value, so the field takes focus back.
    EXPECT_TRUE(s.host->isFocused(QStringLiteral("followupField")));
}

TEST(BarFieldChrome, LegacyBorderAndGlassRing)
{
    using Look = BarFieldChrome::Look;
    // The first argument decides whether Look's first member is set at all. With both arguments
    // true that member drops from 1.0 to 0 while the second member becomes 1.
    EXPECT_EQ(BarFieldChrome::look(false, false), (Look{std::nullopt, 0}));
    EXPECT_EQ(BarFieldChrome::look(false, true), (Look{std::nullopt, 1}));
    EXPECT_EQ(BarFieldChrome::look(true, false), (Look{1.0, 0}));
    EXPECT_EQ(BarFieldChrome::look(true, true), (Look{0.0, 1}));

    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy);
        QString input;
        BarScene s(
            [&] {
                return View(InputBar{ui::Binding<QString>([&] { return input; }, [&](QString v) { input = v; }), false,
                                     ContextDisplayType::none(), std::nullopt, QStringLiteral("A"), {}});
            },
            legacy);
        // The border view exists only under the legacy material.
        EXPECT_EQ(s.has("fieldBorder"), legacy);
        // The bar takes focus on appearing: the ring fades in with the hover curve.
        std::vector<ui::AnimationEvent> ring;
        for (const auto& e : s.host->animationLog())
            if (e.view == QStringLiteral("focusRing") && e.property == QStringLiteral("opacity")) ring.push_back(e);
        // Exactly one opacity animation on the ring must be logged, ending at 1 with the hover
        // curve.
        ASSERT_EQ(ring.size(), 1u);
        EXPECT_EQ(ring[0].to, 1);
        EXPECT_EQ(ring[0].animation, std::optional(DSMotion::hover));
    }

    // A disabled field (a follow-up under way) keeps the focus but shows no ring.
    QString input;
    BarScene loading([&] {
        return View(InputBar{ui::Binding<QString>([&] { return input; }, [&](QString v) { input = v; }), true,
                             ContextDisplayType::none(), std::nullopt, QStringLiteral("A"), {}});
    });
    // A second of virtual time lets any delayed animation run before the log is checked.
    loading.advance(1);
    for (const auto& e : loading.host->animationLog())
        if (e.view == QStringLiteral("focusRing")) { EXPECT_NE(e.to, 1); }

    // The recording bar never shows the ring.
    BarScene rec([] { return View(RecordingBar{0.5f, {}, 3, ContextDisplayType::none(), std::nullopt}); }, true);
    rec.advance(1);
    // The recording bar still draws the legacy border; only the ring is absent.
    EXPECT_TRUE(rec.has("fieldBorder"));
    for (const auto& e : rec.host->animationLog()) { EXPECT_NE(e.view, QStringLiteral("focusRing")); }
}

// Hovering changes only the fill, and only when sending is possible; a disabled button looks the
// same either way.
TEST(SendButtonBody, Colours)
{
    struct Case {
        bool canSend, hovered;
        ui::Color fill, glyph;
    } cases[] = {
        {false, false, DSColor::fillSubtle, DSColor::textTertiary},
        {false, true, DSColor::fillSubtle, DSColor::textTertiary},
        {true, false, DSColor::accent.resolve(), ui::Color::white()},
        {true, true, DSColor::accentHover.resolve(), ui::Color::white()},
    };
    for (const Case& c : cases) {
        const auto colours = SendButtonBody::colors(c.canSend, c.hovered);
        EXPECT_EQ(colours.fill, c.fill);
        EXPECT_EQ(colours.glyph, c.glyph);
    }
}

TEST(ContextToken, SymbolAndLabel)
{
    using Content = ContextToken::Content;
    const QString page = QStringLiteral("doc.text");
    struct Case {
        ContextDisplayType display;
        std::optional<QString> url;
        std::optional<Content> content;
    } cases[] = {
        {ContextDisplayType::selection(QStringLiteral("quoted words")), QStringLiteral("https://a.example"),
         Content{QStringLiteral("text.quote"), QStringLiteral("quoted words")}},
        {ContextDisplayType::page(QStringLiteral("Title")), QStringLiteral("https://a.example"), Content{page, QStringLiteral("Title")}},
        {ContextDisplayType::page(std::nullopt), QStringLiteral("https://www.example.com:8080/path?q=1"),
         Content{page, QStringLiteral("www.example.com")}},
        {ContextDisplayType::page(std::nullopt), QStringLiteral("not a url at all"), Content{page, QStringLiteral("Page content")}},
        {ContextDisplayType::page(std::nullopt), QStringLiteral("file:///tmp/x.txt"), Content{page, QStringLiteral("Page content")}},
        {ContextDisplayType::page(std::nullopt), std::nullopt, Content{page, QStringLiteral("Page content")}},
        {ContextDisplayType::none(), QStringLiteral("https://a.example"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(ContextToken::symbolAndLabel(c.display, c.url), c.content);
        BarScene s([&] { return View(ContextToken{c.display, c.url}); });
        EXPECT_EQ(s.has("contextToken"), c.content.has_value());
        // The chip's accessibility label is its visible label after "Context: ".
        if (c.content) { EXPECT_EQ(s.label("contextToken"), QStringLiteral("Context: ") + c.content->label); }
    }

    // In a bar the chip is as wide as its label, not as wide as the room the bar offers.
    for (const auto& [label, narrowerThan] : {std::pair{QStringLiteral("x"), 40.0}, std::pair{QString(200, u'x'), 172.5}}) {
        QString input;
        BarScene bar([&] {
            return View(InputBar{ui::Binding<QString>([&] { return input; }, [&](QString v) { input = v; }), false,
                                 ContextDisplayType::selection(label), std::nullopt, QStringLiteral("A"), {}});
        });
        // A one-letter label must give a chip under 40 points wide. A 200-letter label must stay
        // under 172.5 even though the bar offers more room.
        EXPECT_LT(bar.host->frameOf(QStringLiteral("contextToken"))->width(), narrowerThan) << label.size();
    }

    // A long label is cut so that the chip stays within 160 points.
    BarScene s([] { return View(ContextToken{ContextDisplayType::selection(QString(200, u'x')), std::nullopt}); });
    // The 200-character label is cut, and the bound allows 12 points over the 160 cap.
    EXPECT_LE(s.host->frameOf(QStringLiteral("contextToken"))->width(), 160 + 12);
    EXPECT_EQ(s.host->frameOf(QStringLiteral("contextToken"))->height(), 22);
}

TEST(RecordingBar, ElapsedTimeAndWaveformForm)
{
    struct Case {
        int seconds;
        const char* text;
    } cases[] = {{0, "0:00"}, {59, "0:59"}, {60, "1:00"}, {75, "1:15"}, {600, "10:00"}, {3599, "59:59"}, {3600, "60:00"}};
    // The format is minutes, a colon and two-digit seconds. Minutes are neither padded nor capped,
    // so 600 gives "10:00" and 3600 gives "60:00".
    for (const Case& c : cases) { EXPECT_EQ(RecordingBar::elapsedText(c.seconds), QString::fromUtf8(c.text)); }

    for (bool bands : {false, true}) {
        BarScene s([bands] {
            return View(RecordingBar{0.4f, bands ? std::vector<float>{0.2f, 0.8f} : std::vector<float>{}, 75,
                                     ContextDisplayType::selection(QStringLiteral("words")), std::nullopt});
        });
        // With band levels the waveform is drawn as bands; an empty band list falls back to the
        // single-level form.
        EXPECT_EQ(s.has("waveformBands"), bands);
        EXPECT_EQ(s.has("waveformLevel"), !bands);
        // 75 seconds is spoken as "1:15".
        EXPECT_EQ(s.label("recordingBar"), QStringLiteral("Recording, 1:15 elapsed"));
        // One element: its children are not spoken on their own.
        for (const auto& item : s.host->accessibilityItems()) { EXPECT_NE(item.identifier, QStringLiteral("contextToken")); }
        EXPECT_EQ(s.host->frameOf(QStringLiteral("recordingBar"))->height(), 36);
    }
}

// "Copied" runs from the first successful copy until 1.5 s after it. A second click at 1.0 s does
// not extend it: the label is still "Copied" at 1.49 s and back to "Copy" at 1.51 s.
TEST(TranscribeResultBar, CopiedUntilOneAndAHalfSecondsAfterTheFirstClick)
{
    int copies = 0, pastes = 0;
    bool handed = true;
    BarScene s([&] {
        return View(TranscribeResultBar{[&] { ++pastes; }, [&] {
                                            ++copies;
                                            return handed;
                                        }});
    });
    const QPointF copy = s.host->centerOf(QStringLiteral("copyTranscript"));
    EXPECT_EQ(s.label("copyTranscript"), QStringLiteral("Copy"));
    EXPECT_EQ(s.host->accessibilityItem(QStringLiteral("copyTranscript"))->tooltip, QStringLiteral("Copy transcript"));
    EXPECT_EQ(s.host->accessibilityItem(QStringLiteral("pasteTranscript"))->tooltip, QStringLiteral("Paste into the previous app"));
    s.host->click(copy);
    s.settle();
    EXPECT_EQ(s.label("copyTranscript"), QStringLiteral("Copied"));
    s.advance(1.0);
    s.host->click(copy);
    s.settle();
    s.advance(0.49);
    EXPECT_EQ(s.label("copyTranscript"), QStringLiteral("Copied"));
    s.advance(0.02);
    EXPECT_EQ(s.label("copyTranscript"), QStringLiteral("Copy"));
    s.advance(1.5); // the second click's reset changes nothing more
    EXPECT_EQ(s.label("copyTranscript"), QStringLiteral("Copy"));
    EXPECT_EQ(copies, 2);

    // Nothing handed to the pasteboard: no "Copied".
    handed = false;
    s.host->click(copy);
    s.settle();
    EXPECT_EQ(s.label("copyTranscript"), QStringLiteral("Copy"));
    s.host->click(s.host->centerOf(QStringLiteral("pasteTranscript")));
    // Paste calls its callback once and changes neither counter nor label.
    EXPECT_EQ(pastes, 1);
}
