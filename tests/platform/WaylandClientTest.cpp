// Our Wayland client against compositors that offer it little or nothing: a bare compositor of
// the test's own (a seat and no other protocol), none at all, and one that goes away while in use.
// Every facility says it is unavailable and why, and no call hangs or crashes. Also the pure
// parts: which facilities a session gets, sway's tree read as windows, offered types as
// pasteboard types.

#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/common/SelectionTypes.h"
#include "platform/linux/x11/X11KeyboardEvents.h"
#include "platform/linux/wayland/SwayTree.h"
#include "platform/linux/wayland/WaylandClient.h"
#include "platform/linux/wayland/WaylandDesktop.h"
#include "platform/linux/wayland/WaylandPasteboard.h"
#include "platform/VirtualKeys.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <wayland-server.h>

#include <chrono>
#include <thread>

namespace lq {
namespace {

/// A compositor offering one seat without devices, and nothing else, on a thread of its own.
class BareCompositor {
public:
    // The socket is created in XDG_RUNTIME_DIR, so the compositor must be built after the fixture
    // has pointed that variable at its temporary folder; when no socket can be made the name stays
    // empty, which the tests check.
    BareCompositor()
    {
        display_ = wl_display_create();
        const char* socket = wl_display_add_socket_auto(display_);
        if (socket) name_ = socket;
        // Advertises only wl_seat at version 5, with bindSeat run for each client that binds it.
        wl_global_create(display_, &wl_seat_interface, 5, nullptr, &BareCompositor::bindSeat);
        // The event loop runs on its own thread until stop() terminates it.
        thread_ = std::thread([this] { wl_display_run(display_); });
    }
    ~BareCompositor() { stop(); }

    // Calling this again does nothing because display_ is cleared; the loop thread is joined
    // before clients and display are destroyed, so the thread no longer runs on them, and
    // destroying the clients cuts each connection.
    void stop()
    {
        if (!display_) return;
        wl_display_terminate(display_);
        thread_.join();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
        display_ = nullptr;
    }
    const std::string& name() const { return name_; }

private:
    // The first three handlers ignore requests for pointer, keyboard and touch, and the release
    // handler destroys the seat resource.
    static void bindSeat(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
    {
        static const struct wl_seat_interface seat{
            [](wl_client*, wl_resource*, std::uint32_t) {},
            [](wl_client*, wl_resource*, std::uint32_t) {},
            [](wl_client*, wl_resource*, std::uint32_t) {},
            [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
        };
        // The resource takes the version the client asked for when it bound the global.
        wl_resource* resource = wl_resource_create(client, &wl_seat_interface, int(version), id);
        wl_resource_set_implementation(resource, &seat, nullptr, nullptr);
        // A capability mask of 0 announces a seat with no input devices.
        wl_seat_send_capabilities(resource, 0);
    }

    wl_display* display_ = nullptr;
    std::string name_;
    std::thread thread_;
};

class WaylandClientTest : public ::testing::Test {
protected:
    // Both variables are saved so TearDown can put them back after the test changes them.
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        savedDisplay = qgetenv("WAYLAND_DISPLAY");
        // The compositor's socket and the client's lookup both resolve inside this temporary
        // folder.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("WAYLAND_DISPLAY", savedDisplay);
    }

    /// Every facility a wlroots session takes from the compositor: missing, with a reason, and
    /// harmless to call.
    static void expectEverythingUnavailable(WaylandDesktop& desktop, const char* why)
    {
        // A wlroots session always has a pasteboard object, even when the compositor cannot serve
        // it.
        ASSERT_NE(desktop.pasteboard(), nullptr);
        Pasteboard& pasteboard = *desktop.pasteboard();
        EXPECT_FALSE(pasteboard.availability()) << why;
        EXPECT_FALSE(pasteboard.availability().reason.isEmpty());
        EXPECT_TRUE(pasteboard.types().isEmpty());
        EXPECT_EQ(pasteboard.string(), std::nullopt);
        EXPECT_EQ(pasteboard.primarySelection(), std::nullopt);
        // The change count must not go backwards when clearing or setting contents fails to reach
        // the compositor.
        const std::int64_t count = pasteboard.clearContents();
        pasteboard.setString(QStringLiteral("nowhere"));
        EXPECT_GE(pasteboard.changeCount(), count);

        KeyboardEvents& keys = *desktop.keyboardEvents();
        EXPECT_FALSE(keys.syntheticKeysAvailability()) << why;
        EXPECT_FALSE(keys.syntheticKeysAvailability().reason.isEmpty());
        // Without synthetic keys no keyboard event can be created.
        EXPECT_EQ(keys.createKeyboardEvent(std::nullopt, VirtualKey::c, true), std::nullopt);
        KeyEvent copy;
        copy.keyCode = VirtualKey::c;
        copy.flags = EventFlags::maskControl;
        keys.post(copy, EventTapLocation::session); // sends nothing, and returns

        EXPECT_FALSE(desktop.windowList()->availability()) << why;
        EXPECT_EQ(desktop.windowList()->copyWindowInfo(WindowListOption::onScreenOnly), std::nullopt);
        EXPECT_FALSE(desktop.screenCapture()->availability()) << why;
        EXPECT_FALSE(desktop.screenCapture()->preflightScreenCaptureAccess());
        // A capture that cannot run returns the error alternative of its result, not an image.
        EXPECT_TRUE(std::holds_alternative<ScreenCaptureError>(desktop.screenCapture()->captureImage({}, {})));
        EXPECT_EQ(desktop.workspace()->frontmostApplication(), std::nullopt);
    }

    QTemporaryDir runtime;
    QByteArray savedRuntime;
    QByteArray savedDisplay;
    // X11 facilities handed to each WaylandDesktop the tests construct.
    LinuxWorkspace x11Workspace;
    X11KeyboardEvents x11Keys;
};

TEST_F(WaylandClientTest, ACompositorWithoutTheProtocolsLeavesEachFacilityUnavailableWithItsReason)
{
    BareCompositor compositor;
    ASSERT_FALSE(compositor.name().empty());
    qputenv("WAYLAND_DISPLAY", QByteArray::fromStdString(compositor.name()));
    WaylandDesktop desktop(WaylandDesktop::Session::wlroots, x11Workspace, x11Keys, {});
    expectEverythingUnavailable(desktop, "a bare compositor");
    // Each reason names the protocol the bare compositor leaves out.
    EXPECT_TRUE(desktop.pasteboard()->availability().reason.contains(QStringLiteral("data-control")));
    EXPECT_TRUE(desktop.keyboardEvents()->syntheticKeysAvailability().reason.contains(QStringLiteral("virtual keyboard")));
    EXPECT_TRUE(desktop.windowList()->availability().reason.contains(QStringLiteral("foreign-toplevel")));
}

TEST_F(WaylandClientTest, WithoutACompositorEveryFacilitySaysItCannotReachIt)
{
    // No socket exists under this name in the temporary runtime folder.
    qputenv("WAYLAND_DISPLAY", "no-such-compositor");
    WaylandDesktop desktop(WaylandDesktop::Session::wlroots, x11Workspace, x11Keys, {});
    expectEverythingUnavailable(desktop, "no compositor");
    EXPECT_TRUE(desktop.pasteboard()->availability().reason.contains(QStringLiteral("cannot be reached")));
}

TEST_F(WaylandClientTest, KdeAndGnomeSessionsSayWhatTheirDesktopWithholds)
{
    BareCompositor compositor;
    qputenv("WAYLAND_DISPLAY", QByteArray::fromStdString(compositor.name()));
    // Both KDE reasons name the X-KDE-Wayland-Interfaces key.
    WaylandDesktop kde(WaylandDesktop::Session::kde, x11Workspace, x11Keys, {});
    EXPECT_TRUE(kde.keyboardEvents()->syntheticKeysAvailability().reason.contains(QStringLiteral("X-KDE-Wayland-Interfaces")));
    EXPECT_TRUE(kde.windowList()->availability().reason.contains(QStringLiteral("X-KDE-Wayland-Interfaces")));
    EXPECT_FALSE(kde.screenCapture()->availability());

    // GNOME keeps the X11 clipboard (through Xwayland) and has no keys, windows or pictures.
    WaylandDesktop gnome(WaylandDesktop::Session::gnome, x11Workspace, x11Keys, {});
    // The GNOME session has no pasteboard or workspace object at all, so both come back null.
    EXPECT_EQ(gnome.pasteboard(), nullptr);
    EXPECT_EQ(gnome.workspace(), nullptr);
    for (const Availability& missing : {gnome.keyboardEvents()->syntheticKeysAvailability(), gnome.windowList()->availability(),
                                        gnome.screenCapture()->availability()}) {
        EXPECT_FALSE(missing);
        EXPECT_TRUE(missing.reason.contains(QStringLiteral("GNOME"))) << missing.reason.toStdString();
    }
    // A window-list query in a GNOME session answers nothing and does not fail.
    EXPECT_EQ(gnome.windowList()->copyWindowInfo(0), std::nullopt);
}

TEST_F(WaylandClientTest, ACompositorThatQuitsLeavesCallsAnsweredAndNothingHanging)
{
    BareCompositor compositor;
    qputenv("WAYLAND_DISPLAY", QByteArray::fromStdString(compositor.name()));
    // Uses the client directly; run returns whatever its callable returns, which the steps below
    // check before and after the compositor quits.
    WaylandClient client;
    ASSERT_TRUE(client.isConnected());
    EXPECT_TRUE(client.global("wl_seat").has_value());
    EXPECT_EQ(client.run([&] { client.roundtrip(); return 7; }), 7);

    // Stopping the compositor destroys its clients, cutting this client's connection.
    compositor.stop();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) client.run([&] { client.roundtrip(); return true; });
    // Twenty roundtrips on a dead connection must finish within three seconds, so none may block
    // waiting for a reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(client.hasFailed());
    EXPECT_EQ(client.run([] { return 1; }), 1) << "calls are still answered";
}

TEST(WaylandDesktopSession, EachSessionGetsItsCompositorsFacilities)
{
    // The names are copied into a vector, because the initializer_list's elements would be gone by
    // the time the returned predicate is called.
    const auto offering = [](std::initializer_list<const char*> interfaces) {
        return [list = std::vector<std::string>(interfaces.begin(), interfaces.end())](const char* interface) {
            return std::find(list.begin(), list.end(), interface) != list.end();
        };
    };
    using C = WaylandSession::Compositor;
    using S = WaylandDesktop::Session;
    // No compositor means an X11 session; sway and KDE map by name whatever is offered.
    EXPECT_EQ(WaylandDesktop::sessionOf({C::none}, offering({})), S::x11);
    EXPECT_EQ(WaylandDesktop::sessionOf({C::sway}, offering({})), S::wlroots);
    EXPECT_EQ(WaylandDesktop::sessionOf({C::kde}, offering({})), S::kde);
    // A compositor detected as GNOME stays GNOME even when it offers the wlroots data-control
    // protocol.
    EXPECT_EQ(WaylandDesktop::sessionOf({C::gnome}, offering({"zwlr_data_control_manager_v1"})), S::gnome);
    // An unrecognized compositor is judged by its globals: data-control alone gives wlroots, KDE's
    // fake input wins over data-control, and neither gives GNOME.
    EXPECT_EQ(WaylandDesktop::sessionOf({C::other}, offering({"zwlr_data_control_manager_v1"})), S::wlroots);
    EXPECT_EQ(WaylandDesktop::sessionOf({C::other}, offering({"org_kde_kwin_fake_input", "zwlr_data_control_manager_v1"})), S::kde);
    EXPECT_EQ(WaylandDesktop::sessionOf({C::other}, offering({"wl_seat"})), S::gnome);
}

TEST(SwayTree, ViewsAreWindowsWithTheirProcessPlaceAndOutput)
{
    // The "__i3" output holds the hidden scratchpad window; the second output holds a focused
    // Wayland window and an Xwayland window whose app_id is null.
    const QByteArray json = R"({"type":"root","nodes":[
      {"type":"output","name":"__i3","rect":{"x":0,"y":0,"width":0,"height":0},"nodes":[
        {"type":"workspace","nodes":[],"floating_nodes":[
          {"type":"floating_con","id":9,"name":"hidden","app_id":"foot","pid":90,"visible":false,
           "rect":{"x":0,"y":0,"width":10,"height":10},"nodes":[]}]}]},
      {"type":"output","name":"HEADLESS-1","rect":{"x":1920,"y":0,"width":1280,"height":720},"nodes":[
        {"type":"workspace","nodes":[
          {"type":"con","id":4,"name":"Notes","app_id":"org.gnome.TextEditor","pid":40,"focused":true,"visible":true,
           "rect":{"x":1920,"y":20,"width":640,"height":700},"nodes":[]},
          {"type":"con","id":5,"name":"xterm","app_id":null,"pid":50,"visible":true,
           "window_properties":{"class":"XTerm"},"rect":{"x":2560,"y":20,"width":640,"height":700},"nodes":[]}],
         "floating_nodes":[]}]}]})";
    const auto windows = swaytree::windowsOf(QJsonDocument::fromJson(json).object());
    // Windows come in tree order, the scratchpad's first, and floating nodes count as windows as
    // well as tiled ones.
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_TRUE(windows[0].minimized) << "the scratchpad's window is not on screen";
    EXPECT_EQ(windows[1].title, QStringLiteral("Notes"));
    EXPECT_EQ(windows[1].appId, QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(windows[1].processIdentifier, 40);
    EXPECT_TRUE(windows[1].activated);
    EXPECT_FALSE(windows[1].minimized);
    EXPECT_EQ(windows[1].bounds, QRect(1920, 20, 640, 700));
    EXPECT_EQ(windows[1].outputName, QStringLiteral("HEADLESS-1"));
    // Each window carries the name and rectangle of the output that contains it.
    EXPECT_EQ(windows[1].outputBounds, QRect(1920, 0, 1280, 720));
    EXPECT_EQ(windows[2].appId, QStringLiteral("XTerm")) << "an Xwayland window is named by its class";
    EXPECT_FALSE(windows[2].activated);
}

TEST(SelectionTypes, OfferedTargetsBecomePasteboardTypes)
{
    // Several names for plain text are offered, along with HTML, an image, the TARGETS list, a URI
    // list and a password-manager hint.
    const QStringList offered{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"), QStringLiteral("TEXT"),
                              QStringLiteral("text/html"), QStringLiteral("application/x-qt-image"),
                              QStringLiteral("TARGETS"), QStringLiteral("text/uri-list"),
                              QStringLiteral("x-kde-passwordManagerHint")};
    // The three text targets collapse into one string type, HTML maps to its type, the URI list
    // keeps its own name, and the image, TARGETS and hint targets are dropped.
    EXPECT_EQ(selectiontypes::typesOfTargets(offered, [] { return false; }),
              (QStringList{PasteboardType::string, PasteboardType::html, QStringLiteral("text/uri-list")}));
    // When the callback answers true, the result also carries the concealed hint.
    EXPECT_TRUE(selectiontypes::typesOfTargets(offered, [] { return true; }).contains(PasteboardHint::concealed));
}

} // namespace
} // namespace lq
