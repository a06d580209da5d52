#include "ui/ViewHostWindow.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace lq::ui {

ViewHostWindow::ViewHostWindow(std::function<View()> root, Sizing sizing, QWindow* parent)
    : QRasterWindow(parent), host_(std::move(root)), sizing_(sizing)
{
    host_.onInvalidate = [this] { requestUpdate(); };
    host_.onSizeChange = [this](QSizeF size) {
        if (sizing_ == Sizing::content)
            resize(std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))));
    };
    if (sizing_ == Sizing::window) host_.setProposal(ProposedSize(QSizeF(size())));
    syncScale();
}

void ViewHostWindow::syncScale() { host_.setDisplayScale(devicePixelRatio()); }

bool ViewHostWindow::event(QEvent* event)
{
    if (event->type() == QEvent::UpdateRequest) {
        syncScale();
        host_.update();
        update();
        return true;
    }
    return QRasterWindow::event(event);
}

void ViewHostWindow::paintEvent(QPaintEvent*)
{
    syncScale();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), size()), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    host_.paint(painter);
}

void ViewHostWindow::resizeEvent(QResizeEvent* event)
{
    if (sizing_ == Sizing::window) host_.setProposal(ProposedSize(QSizeF(event->size())));
    QRasterWindow::resizeEvent(event);
}

void ViewHostWindow::exposeEvent(QExposeEvent* event)
{
    syncScale();
    QRasterWindow::exposeEvent(event);
}

} // namespace lq::ui
