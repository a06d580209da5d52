/*
 * Writes four PNGs of the answer panel's visible card, in the light and dark schemes at display
 * scales 1 and 2. For each one it switches the panel's view host to that environment, renders the
 * whole window and crops it to the card plus a shadow margin. The host's shown environment is put
 * back before returning, both after success and after a failed write.
 */
#include "main/composition/PanelSnapshots.h"

#include "panel/OverlayPanelController.h"
#include "platform/FloatingPanel.h"
#include "ui/ViewHost.h"

#include <QColor>
#include <QDir>
#include <QImage>

namespace lq {

namespace {

/// Room around the card for its shadow, in points.
constexpr double kShadowRoom = 24;

} // namespace

QStringList writePanelSnapshots(OverlayPanelController& controller, const QString& directory, const QString& moment,
                                QString* error)
{
    // Every failure sets `error` when one was passed and returns an empty list, so callers can
    // treat an empty result as failure.
    auto fail = [error](const QString& message) {
        if (error) *error = message;
        return QStringList();
    };
    FloatingPanel* panel = controller.panel();
    const std::optional<QRectF> card = controller.visibleCardFrame();
    if (!panel || !card) return fail(QStringLiteral("the panel is not on screen"));
    if (!QDir().mkpath(directory)) return fail(QStringLiteral("cannot create ") + directory);

    // The card in the window's top-left coordinates (screen space has y up).
    const QRectF window = panel->frame();
    // The card's top is measured down from the window's top because screen space has y up: for a
    // window at y 100 with height 400 (top 500) and a card at y 300 with height 120 (top 420),
    // local y is 80.
    const QRectF local(card->x() - window.x(), window.bottom() - card->bottom(), card->width(), card->height());
    // The crop is grown by the shadow room on every side and then clipped to the window, so it
    // never reaches outside the rendered image.
    const QRectF crop = local.adjusted(-kShadowRoom, -kShadowRoom, kShadowRoom, kShadowRoom)
                            .intersected(QRectF(QPointF(0, 0), window.size()));

    ui::ViewHost& host = panel->content();
    const ui::Environment shown = host.environment();
    QStringList written;
    for (const bool light : {true, false}) {
        for (const double scale : {1.0, 2.0}) {
            ui::Environment drawn = shown;
            drawn.colorScheme = light ? ui::ColorScheme::light : ui::ColorScheme::dark;
            drawn.displayScale = scale;
            host.setEnvironment(drawn);
            const QImage whole = host.render(light ? QColor(236, 236, 240) : QColor(30, 30, 34));
            // Points become pixels by multiplying by the scale: a crop from (10, 20) to (110, 70)
            // at 2x becomes (20, 40) to (220, 140).
            const QRect pixels(QPointF(crop.topLeft() * scale).toPoint(), QPointF(crop.bottomRight() * scale).toPoint());
            const QString path = QStringLiteral("%1/%2-%3-%4x.png")
                                     .arg(directory, moment, light ? QStringLiteral("light") : QStringLiteral("dark"))
                                     .arg(int(scale));
            // The shown environment is restored before the early return, so a failed write never
            // leaves the live panel drawn in another scheme or scale.
            if (!whole.copy(pixels).save(path)) {
                host.setEnvironment(shown);
                return fail(QStringLiteral("cannot write ") + path);
            }
            written << path;
        }
    }
    host.setEnvironment(shown);
    return written;
}

} // namespace lq
