/*
 * Picks the desktop session kind and builds the matching Wayland facilities. sessionOf maps a
 * known compositor directly and probes the offered globals otherwise. The constructor then creates
 * one shared WaylandClient for KDE or wlroots, on which the window source, key sender and capture
 * are built, and the pasteboard, keyboard events, window list and workspace are layered over
 * those. GNOME gets no client: its keyboard events, window list and capture are built with
 * explanations instead. At the end, each facility that is unavailable is logged with its reason.
 */
#include "platform/linux/wayland/WaylandDesktop.h"

#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/wayland/ForeignToplevelList.h"
#include "platform/linux/wayland/KdeFakeInput.h"
#include "platform/linux/wayland/KdeScreenShot.h"
#include "platform/linux/wayland/KdeWindowList.h"
#include "platform/linux/wayland/ScreencopyCapture.h"
#include "platform/linux/wayland/SwayIpc.h"
#include "platform/linux/wayland/UnavailableScreenCapture.h"
#include "platform/linux/wayland/VirtualKeyboard.h"
#include "platform/linux/wayland/WaylandClient.h"
#include "platform/linux/wayland/WaylandKeyboardEvents.h"
#include "platform/linux/wayland/WaylandPasteboard.h"
#include "platform/linux/wayland/WaylandWindowList.h"
#include "platform/linux/wayland/WaylandWorkspace.h"

#include <QLoggingCategory>

namespace lq {
namespace {

Q_LOGGING_CATEGORY(desktopLog, "lq.wayland.desktop")

const QString kGnomeKeys = QStringLiteral(
    "GNOME gives synthetic keys only through its remote-desktop portal, which asks the user every session: "
    "the selection is read from accessibility or PRIMARY only, without a copy key.");
const QString kGnomeWindows = QStringLiteral(
    "GNOME lists its windows to no other program: only the text accessibility gives is read around the selection.");
const QString kGnomePictures = QStringLiteral(
    "GNOME gives window pictures only through its interactive screenshot portal: other windows are not read by "
    "text recognition.");

void logMissing(const char* facility, const Availability& availability)
{
    // An Availability that tests false carries the reason it is missing.
    if (!availability) qCInfo(desktopLog).noquote() << facility << "unavailable:" << availability.reason;
}

} // namespace

WaylandDesktop::Session WaylandDesktop::sessionOf(const WaylandSession& session, const std::function<bool(const char*)>& offers)
{
    switch (session.compositor) {
    case WaylandSession::Compositor::none: return Session::x11;
    case WaylandSession::Compositor::sway: return Session::wlroots;
    case WaylandSession::Compositor::kde: return Session::kde;
    case WaylandSession::Compositor::gnome: return Session::gnome;
    case WaylandSession::Compositor::other: break;
    }
    // The probe connection is made only on the first query, and only when no offers callback is
    // given; it closes when this function returns.
    std::unique_ptr<WaylandClient> probe;
    const auto offered = [&](const char* interface) {
        if (offers) return offers(interface);
        if (!probe) probe = std::make_unique<WaylandClient>();
        return probe->global(interface).has_value();
    };
    // KDE's interfaces are checked before wlroots' ones, and anything offering neither counts as
    // GNOME; e.g. a compositor listing only zwlr_data_control_manager_v1 gives wlroots.
    if (offered("org_kde_plasma_window_management") || offered("org_kde_kwin_fake_input")) return Session::kde;
    if (offered("zwlr_data_control_manager_v1") || offered("zwlr_foreign_toplevel_manager_v1")) return Session::wlroots;
    return Session::gnome;
}

WaylandDesktop::WaylandDesktop(Session session, LinuxWorkspace& x11Workspace, KeyboardEvents& x11Keys,
                               std::function<std::optional<QString>(std::int32_t)> identify, SwayTreeCache* swayTree,
                               const Pasteboard* xwaylandSelections)
    : session_(session)
{
    // An X11 session builds nothing here, and the logging below is skipped.
    if (session_ == Session::x11) return;
    if (session_ == Session::gnome) {
        // The clipboard stays X11's: Xwayland's selections reach GNOME's both ways.
        keyboardEvents_ = std::make_unique<WaylandKeyboardEvents>(x11Keys, nullptr, kGnomeKeys);
        windowList_ = std::make_unique<WaylandWindowList>(nullptr, kGnomeWindows);
        screenCapture_ = std::make_unique<UnavailableScreenCapture>(kGnomePictures);
    } else {
        client_ = std::make_unique<WaylandClient>();
        if (session_ == Session::kde) {
            windows_ = std::make_unique<KdeWindowList>(*client_);
            keys_ = std::make_unique<KdeFakeInput>(*client_);
            screenCapture_ = std::make_unique<KdeScreenShot>(windows_.get(), identify);
        } else {
            // The sway tree cache is passed through as given, and may be null.
            windows_ = std::make_unique<ForeignToplevelList>(*client_, QString(), swayTree);
            keys_ = std::make_unique<VirtualKeyboard>(*client_);
            screenCapture_ = std::make_unique<ScreencopyCapture>(*client_, windows_.get(), identify);
        }
        // The pasteboard's front-window lambdas hold this raw pointer to windows_, not a share of
        // it.
        const WaylandWindowSource* windows = windows_.get();
        pasteboard_ = std::make_unique<WaylandPasteboard>(
            *client_, WaylandPasteboard::FrontWindow{[windows] { return windows->activeWindow(); },
                                                     [windows](std::uint32_t number) { return windows->processOf(number); }},
            xwaylandSelections);
        keyboardEvents_ = std::make_unique<WaylandKeyboardEvents>(x11Keys, keys_.get());
        windowList_ = std::make_unique<WaylandWindowList>(
            windows_.get(), QString(),
            [&x11Workspace](const std::vector<QString>& classes) { return x11Workspace.applicationOfWindow(classes); });
        workspace_ = std::make_unique<WaylandWorkspace>(x11Workspace, *windows_,
                                                        session_ == Session::wlroots ? swayipc::findSocket() : QString());
    }
    // pasteboard_ exists only outside GNOME. The other three facilities are set in both branches,
    // so they are used here without a check.
    if (pasteboard_) logMissing("Clipboard", pasteboard_->availability());
    logMissing("Copy and paste keys", keyboardEvents_->syntheticKeysAvailability());
    logMissing("Window list", windowList_->availability());
    logMissing("Window pictures", screenCapture_->availability());
}

WaylandDesktop::~WaylandDesktop() = default;

} // namespace lq
