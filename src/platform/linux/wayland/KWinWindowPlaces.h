#pragma once
// Where KWin shows each window, as KWin itself measures it: a small KWin script, loaded over
// KWin's scripting interface on the session bus, tells us every window's process, caption, frame
// (with its decorations) and the rectangle of the application's own surface whenever one of them
// changes. Plasma window management gives only the frame, and the decorations around a surface
// differ by window and by theme (Breeze draws no side borders; a border-less window none at all),
// so the surface's corner — where a native application's own positions start — is not inferred.
//
// The script calls back into this object on the session bus; calls are dispatched on the thread
// that made the object (the main thread). Reads never block and are safe on any thread.

#include "platform/Availability.h"

#include <QDBusConnection>
#include <QObject>
#include <QRect>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace lq {

class KWinWindowPlaces final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lumenquill.KWinWindowPlaces")

public:
    struct Window {
        std::int32_t processIdentifier = 0;
        QString caption;
        /// The window with KWin's decorations.
        QRect frame;
        /// The application's surface: its own coordinates start at this rectangle's corner.
        QRect surface;
        bool active = false;
    };

    /// Loads the script into the KWin on `bus`; unavailable (with the reason) where it is not
    /// there or refuses it.
    explicit KWinWindowPlaces(QDBusConnection bus);
    ~KWinWindowPlaces() override;

    Availability availability() const;
    /// The windows as KWin last told them; empty before the first report.
    std::vector<Window> windows() const;
    /// The process's window captioned `caption` (else its active one, else its first).
    std::optional<Window> windowOf(std::int32_t processIdentifier, const QString& caption) const;

    /// The script KWin runs: reports to `service` at `path`.
    static QString script(const QString& service, const QString& path);
    /// The windows of one report (a JSON array as the script writes it); none when it is not one.
    static std::optional<std::vector<Window>> parseReport(const QString& json);

public Q_SLOTS:
    /// KWin's report (called by the script over the bus).
    Q_SCRIPTABLE void report(const QString& json);

private:
    QDBusConnection bus_;
    QString unavailableReason_;
    QString scriptPath_;
    bool loaded_ = false;
    mutable std::mutex mutex_;
    std::vector<Window> windows_; ///< under mutex_
    bool reported_ = false;       ///< under mutex_
};

} // namespace lq
