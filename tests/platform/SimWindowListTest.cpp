/*
 * Checks the simulated window list as capture code reads it: front-to-back entries as loosely
 * typed maps, with on-screen filtering applied and malformed or non-map entries passed through. It
 * also checks names hidden without the screen-recording permission, window order changed by
 * activation or set directly, a per-process window query, and screens given in bottom-left-origin
 * coordinates with secondary screens at negative positions. Each test builds applications and
 * windows on the fixture's desktop, then reads them back through the list or screen API.
 */
#include "SimTestSupport.h"

#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimWindowList.h"
#include "platform/sim/SimWorkspace.h"

#include <QVariantMap>

namespace lq {
namespace {

using simtest::SimDesktopTest;

class SimWindowListTest : public SimDesktopTest {
protected:
    // Returns the window's number, the key each list entry carries, so entries can be matched to
    // the setups that made them.
    std::uint32_t addWindow(SimApplication& app, SimWindowSetup setup) { return app.windowNumber(app.addWindow(setup)); }

    // An unavailable list reads as empty here; tests that must tell the two apart call
    // copyWindowInfo directly.
    QVariantList list() { return desktop.windowList().copyWindowInfo(kOptions).value_or(QVariantList{}); }

    // onScreenOnly is what drops windows whose onScreen is false; every other kind of odd window
    // still appears in the list.
    static constexpr std::uint32_t kOptions = WindowListOption::onScreenOnly | WindowListOption::excludeDesktopElements;
};

TEST_F(SimWindowListTest, ListsWindowsFrontToBackAsLooselyTypedEntries)
{
    SimApplicationSetup editorSetup;
    editorSetup.bundleIdentifier = QStringLiteral("com.example.Editor");
    editorSetup.name = QStringLiteral("Editor");
    SimApplication& editor = desktop.addApplication(editorSetup);
    SimApplication& own = desktop.ownApplication();

    SimWindowSetup back;
    back.title = QStringLiteral("Back");
    back.bounds = QRectF(-1200.5, 100, 800, 600); // on a screen left of the primary
    SimWindowSetup transparent;
    transparent.alpha = 0;
    SimWindowSetup menu;
    menu.layer = 25;
    SimWindowSetup tiny;
    tiny.bounds = QRectF(10, 10, 79, 40);
    SimWindowSetup offScreen;
    offScreen.onScreen = false;
    SimWindowSetup malformed;
    malformed.title = QStringLiteral("Malformed");
    malformed.windowListOverrides = {{WindowInfoKey::layer, QStringLiteral("zero")}, {WindowInfoKey::bounds, QVariant()}};
    SimWindowSetup panel;
    panel.title = QStringLiteral("Answer");

    const auto nBack = addWindow(editor, back);
    const auto nTransparent = addWindow(editor, transparent);
    const auto nMenu = addWindow(editor, menu);
    const auto nTiny = addWindow(editor, tiny);
    addWindow(editor, offScreen);
    const auto nMalformed = addWindow(editor, malformed);
    const auto nPanel = addWindow(own, panel);
    // A list entry that is not a map at all; the list passes it through as it stands, and it ends
    // up second.
    desktop.addRawWindowListEntry(QStringLiteral("not a dictionary"), 1);

    const QVariantList entries = list();
    // Eight entries went in and seven come out: only the off-screen window is filtered;
    // transparent, tiny, menu-layer and malformed windows all remain.
    ASSERT_EQ(entries.size(), 7);
    auto number = [&](int i) { return entries[i].toMap().value(WindowInfoKey::number).toUInt(); };
    // The newest window is frontmost, so apart from the raw entry at index 1 the order is the
    // reverse of creation: panel, malformed, tiny, menu, transparent, back.
    EXPECT_EQ(number(0), nPanel);
    EXPECT_EQ(entries[1], QVariant(QStringLiteral("not a dictionary")));
    EXPECT_EQ(number(2), nMalformed);
    EXPECT_EQ(number(3), nTiny);
    EXPECT_EQ(number(4), nMenu);
    EXPECT_EQ(number(5), nTransparent);
    EXPECT_EQ(number(6), nBack);

    const QVariantMap backEntry = entries[6].toMap();
    // Values keep the types the native list uses: layer as a 64-bit integer, alpha as a double, so
    // readers convert rather than assume a plain int.
    EXPECT_EQ(backEntry.value(WindowInfoKey::layer).typeId(), QMetaType::LongLong);
    EXPECT_EQ(backEntry.value(WindowInfoKey::ownerPID).toInt(), editor.pid());
    EXPECT_EQ(backEntry.value(WindowInfoKey::alpha).typeId(), QMetaType::Double);
    EXPECT_EQ(backEntry.value(WindowInfoKey::ownerName).toString(), QStringLiteral("Editor"));
    EXPECT_EQ(backEntry.value(WindowInfoKey::name).toString(), QStringLiteral("Back"));
    const QVariantMap bounds = backEntry.value(WindowInfoKey::bounds).toMap();
    // Bounds are a nested map keyed X, Y, Width and Height; the fractional, negative origin of the
    // left-hand screen survives unchanged.
    EXPECT_EQ(bounds.value(QStringLiteral("X")).toDouble(), -1200.5);
    EXPECT_EQ(bounds.value(QStringLiteral("Height")).toDouble(), 600);

    const QVariantMap malformedEntry = entries[2].toMap();
    // Overrides replace the real values as they stand: a string layer stays a string, and a null
    // bounds value removes the key entirely.
    EXPECT_EQ(malformedEntry.value(WindowInfoKey::layer), QVariant(QStringLiteral("zero")));
    EXPECT_FALSE(malformedEntry.contains(WindowInfoKey::bounds));
    EXPECT_EQ(entries[5].toMap().value(WindowInfoKey::alpha).toDouble(), 0.0);
    EXPECT_EQ(entries[4].toMap().value(WindowInfoKey::layer).toInt(), 25);
    // The panel belongs to this program, so its owner pid is the current process.
    EXPECT_EQ(entries[0].toMap().value(WindowInfoKey::ownerPID).toInt(), desktop.workspace().currentProcessIdentifier());
}

TEST_F(SimWindowListTest, OtherApplicationsWindowNamesNeedScreenRecording)
{
    SimApplication& editor = desktop.addApplication({});
    SimWindowSetup document;
    document.title = QStringLiteral("Private notes");
    addWindow(editor, document);
    SimWindowSetup panel;
    panel.title = QStringLiteral("Answer");
    addWindow(desktop.ownApplication(), panel);

    // Without screen recording, only this program's own window keeps its name; the other
    // application's entry lacks the key rather than carrying an empty string.
    desktop.permissions().setGranted(SimPermission::screenRecording, false);
    const QVariantList entries = list();

    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toMap().value(WindowInfoKey::name).toString(), QStringLiteral("Answer"));
    EXPECT_FALSE(entries[1].toMap().contains(WindowInfoKey::name));
}

TEST_F(SimWindowListTest, ActivationBringsTheApplicationsWindowsForwardAndOrderCanBeSet)
{
    SimApplication& a = desktop.addApplication({});
    SimApplication& b = desktop.addApplication({});
    const auto a1 = addWindow(a, {});
    const auto b1 = addWindow(b, {});
    const auto a2 = addWindow(a, {});
    // Each new window goes to the front whatever its owner, so the creation order a1, b1, a2 lists
    // as a2, b1, a1.
    EXPECT_EQ(desktop.windowOrder(), (std::vector<std::uint32_t>{a2, b1, a1}));

    desktop.workspace().activate(b.pid());
    // Activating b moves b's windows ahead of a's and keeps a's windows in their previous relative
    // order.
    EXPECT_EQ(desktop.windowOrder(), (std::vector<std::uint32_t>{b1, a2, a1}));
    desktop.setWindowOrder({a1});
    // setWindowOrder puts the listed windows in front in the given order and keeps the rest behind
    // in their previous order: {b1, a2, a1} with {a1} becomes {a1, b1, a2}.
    EXPECT_EQ(desktop.windowOrder(), (std::vector<std::uint32_t>{a1, b1, a2}));

    desktop.setWindowListUnavailable(true);
    // An unavailable window server gives no value at all, which is distinct from an empty list.
    EXPECT_FALSE(desktop.windowList().copyWindowInfo(kOptions));
}

TEST_F(SimWindowListTest, WindowsOfAProcessAreItsOnScreenWindowsFrontToBack)
{
    SimApplication& editor = desktop.addApplication({});
    SimApplication& other = desktop.addApplication({});
    SimWindowSetup back;
    back.title = QStringLiteral("Back");
    back.bounds = QRectF(100, 50, 800, 600);
    SimWindowSetup hidden;
    hidden.title = QStringLiteral("Hidden");
    hidden.onScreen = false;
    SimWindowSetup unplaced;
    unplaced.title = QStringLiteral("Unplaced");
    unplaced.windowListOverrides = {{WindowInfoKey::bounds, QVariant()}};
    addWindow(editor, back);
    addWindow(editor, hidden);
    addWindow(other, {});
    addWindow(editor, unplaced);

    const std::vector<ProcessWindow> windows = desktop.windowList().windowsOf(editor.pid());
    // The hidden window and the other application's window are left out, leaving two.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].title, QStringLiteral("Unplaced"));
    // A window with no bounds is still listed, with a null frame rather than being dropped; as the
    // newest, it comes first.
    EXPECT_TRUE(windows[0].frame.isNull());
    EXPECT_EQ(windows[1].title, QStringLiteral("Back"));
    // The QRectF bounds come back as an integer QRect.
    EXPECT_EQ(windows[1].frame, QRect(100, 50, 800, 600));

    desktop.setWindowListUnavailable(true);
    EXPECT_TRUE(desktop.windowList().windowsOf(editor.pid()).empty());
}

TEST_F(SimWindowListTest, ScreensSpeakAppKitSpaceWithSecondaryScreensAtNegativeCoordinates)
{
    auto& screens = desktop.screens();
    // Each screen is given as frame, visible frame, scale factor and name; the external screen
    // sits left of and partly above the built-in one.
    screens.setScreens({{QRectF(0, 0, 1512, 982), QRectF(0, 0, 1512, 949), 2.0, QStringLiteral("Built-in")},
                        {QRectF(-1920, -98, 1920, 1080), QRectF(-1920, -98, 1920, 1055), 1.0, QStringLiteral("External")}});
    screens.setMouseLocation(QPointF(-400, 300));

    EXPECT_EQ(screens.mainScreen()->localizedName, QStringLiteral("Built-in"));
    screens.setMainScreenIndex(1);
    EXPECT_EQ(screens.mainScreen()->localizedName, QStringLiteral("External"));
    EXPECT_EQ(screens.mouseLocation(), QPointF(-400, 300));
    // Window-server (-400, 100) is AppKit (-400, 882): on the external screen.
    EXPECT_EQ(screens.scaleAt(QPointF(-400, 100)), 1.0);
    // The flip uses the built-in screen's height of 982 even after the main screen changed, so
    // (400, 100) becomes (400, 882), inside the built-in screen's 1512 by 982, and gets scale 2.0.
    EXPECT_EQ(screens.scaleAt(QPointF(400, 100)), 2.0);
    screens.setScreens({});
    // With no screens there is no main screen, rather than some default.
    EXPECT_FALSE(screens.mainScreen());
}

} // namespace
} // namespace lq
