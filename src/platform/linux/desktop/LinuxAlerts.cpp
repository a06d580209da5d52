/*
 * Shows alerts as modal Qt message boxes and answers with the index of the chosen button in the
 * request's effective button list. runModal keeps each open box on shown_ for the length of its
 * exec, so shownFrames can report the frames of every visible box, nested ones included, through
 * QtScreens::toAppKit.
 */
#include "platform/linux/desktop/LinuxAlerts.h"

#include "base/Log.h"
#include "platform/linux/qt/QtScreens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace lq {
namespace {

const Logger& alertsLog()
{
    static const Logger instance(QStringLiteral("Alerts"));
    return instance;
}

QMessageBox::Icon iconOf(AlertStyle style)
{
    switch (style) {
    case AlertStyle::Warning: return QMessageBox::Warning;
    case AlertStyle::Informational: return QMessageBox::Information;
    case AlertStyle::Critical: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

int LinuxAlerts::runModal(const AlertRequest& request)
{
    const QStringList titles = effectiveAlertButtons(request);
    // Without a QApplication no widget can be made, so the alert is logged and answered with the
    // last button, as if escaped.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        alertsLog().error(QStringLiteral("Cannot show the alert \"%1\" without a widget application; answered \"%2\"")
                           .arg(request.message, titles.back()));
        return int(titles.size()) - 1;
    }
    QMessageBox box(iconOf(request.style), QCoreApplication::applicationName(), request.message);
    box.setInformativeText(request.informativeText);
    // Roles only place the buttons; the answer is the position in the request, whatever the role.
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // First button is accept and default, last is reject and escape, e.g. three titles give
        // accept, action, reject; a single title is accept and serves as both.
        const auto role = i == 0 ? QMessageBox::AcceptRole : i == titles.size() - 1 ? QMessageBox::RejectRole
                                                                                     : QMessageBox::ActionRole;
        buttons << box.addButton(titles[i], role);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box.setEscapeButton(buttons.back());
    // shown_ holds pointers to boxes on this stack; pushing before exec and popping after means no
    // entry outlives its box, even with nested alerts.
    shown_.push_back(&box);
    box.exec();
    shown_.pop_back();
    const auto chosen = buttons.indexOf(box.clickedButton());
    // A box closed without a click on one of ours answers the last button, the same as the escape
    // button.
    return chosen < 0 ? int(titles.size()) - 1 : int(chosen);
}

std::vector<QRectF> LinuxAlerts::shownFrames() const
{
    std::vector<QRectF> frames;
    for (const QWidget* box : shown_)
        if (box->isVisible()) frames.push_back(QtScreens::toAppKit(box->frameGeometry(), QtScreens::primaryHeight()));
    return frames;
}

} // namespace lq
