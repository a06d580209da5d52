#pragma once
// Lumenquill's own pictures, drawn from one vector outline: a quill whose tip writes a spark.
// The status item's pictures are template images (only their alpha counts; the tray tints them
// for dark and light panels): "StatusBarIcon" and its glowing form "StatusBarIconGlow", shown
// while a shortcut fires. The application icon is the outline in white on the accent violet, as
// pictures of any size and as an SVG document for icon themes. Pure functions; any thread.

#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QString>

#include <optional>

namespace lq::ui {

struct AppArtwork {
    /// The outline on a grid of kGrid × kGrid units, the origin at the top left.
    static constexpr double kGrid = 24;
    static QPainterPath quill();
    /// The spark at the quill's tip; `large` for the glowing picture.
    static QPainterPath spark(bool large);

    /// The template picture called `name` ("StatusBarIcon", "StatusBarIconGlow"), `pixels` square;
    /// none for any other name.
    static std::optional<QImage> statusItemImage(const QString& name, int pixels);
    /// The application icon, `pixels` square.
    static QImage applicationIcon(int pixels);
    /// The same as a scalable document (256 × 256 user units).
    static QByteArray applicationIconSvg();
};

} // namespace lq::ui
