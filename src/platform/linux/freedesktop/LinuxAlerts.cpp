#include "platform/linux/freedesktop/LinuxAlerts.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "platform/linux/common/QtScreens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QSpacerItem>
#include <QMessageBox>
#include <QPushButton>

namespace lq {
namespace {

constexpr auto alertsLog = &componentLog<"Alerts">;

QMessageBox::Icon iconOf(AlertStyle style)
{
    switch (style) {
    case AlertStyle::Warning: return QMessageBox::Warning;
    case AlertStyle::Informational: return QMessageBox::Information;
    case AlertStyle::Critical: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// An alert reads at a glance when it is wide enough for its text: the message box's own sizing
// wraps a two-line question into a narrow column.
constexpr int kAlertMinimumWidth = 420;
constexpr int kAlertIconPixels = 64;

} // namespace

int LinuxAlerts::runModal(const AlertRequest& request)
{
    const QStringList titles = effectiveAlertButtons(request);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        alertsLog().error(QStringLiteral("Cannot show the alert \"%1\" without a widget application; answered \"%2\"")
                           .arg(request.message, titles.back()));
        return int(titles.size()) - 1;
    }
    // Ours, as the platform's alerts are: the program's name and icon (a critical alert keeps the
    // desktop's own sign).
    QMessageBox box(iconOf(request.style), QStringLiteral("Lumenquill"), request.message);
    const QIcon programIcon = QApplication::windowIcon();
    if (request.style != AlertStyle::Critical && !programIcon.isNull())
        box.setIconPixmap(programIcon.pixmap(kAlertIconPixels, kAlertIconPixels));
    box.setInformativeText(request.informativeText);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(kAlertMinimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0,
                      1, grid->columnCount());
    // Roles only place the buttons; the answer is the position in the request, whatever the role.
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const auto role = i == 0 ? QMessageBox::AcceptRole : i == titles.size() - 1 ? QMessageBox::RejectRole
                                                                                     : QMessageBox::ActionRole;
        buttons << box.addButton(titles[i], role);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box.setEscapeButton(buttons.back());
    shown_.push_back(&box);
    box.exec();
    shown_.pop_back();
    const auto chosen = buttons.indexOf(box.clickedButton());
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
