#pragma once
// Modal alerts: a message, an informative text and buttons; the call returns when the user has
// chosen a button. Called on the main thread only.

#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

namespace lq {

enum class AlertStyle { Warning, Informational, Critical };

struct AlertRequest {
    AlertStyle style = AlertStyle::Warning;
    QString message{};
    QString informativeText{};
    /// Button titles, first (default) button first. Empty: one "OK" button.
    QStringList buttons{};

    friend bool operator==(const AlertRequest&, const AlertRequest&) = default;
};

class Alerts {
public:
    Alerts(const Alerts&) = delete;
    Alerts& operator=(const Alerts&) = delete;
    virtual ~Alerts() = default;

    /// Shows the alert modally; returns the index of the chosen button in `buttons` (0 = first).
    virtual int runModal(const AlertRequest& request) = 0;
    /// The alerts on screen now, in screen coordinates; where the desktop cannot tell, none.
    virtual std::vector<QRectF> shownFrames() const { return {}; }

protected:
    Alerts() = default;
};

/// The buttons an alert shows: `buttons`, or "OK" when there are none.
inline QStringList effectiveAlertButtons(const AlertRequest& request)
{
    return request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
}

} // namespace lq
