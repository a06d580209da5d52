#pragma once
// Renders a view to an image or a PNG file: offered `proposal` (absent dimensions: ideal size),
// drawn at `scale` device pixels per point in the given colour scheme.

#include "ui/View.h"

#include <QImage>
#include <QString>

namespace lq::ui {

struct RenderOptions {
    ProposedSize proposal{};
    double scale = 1;
    ColorScheme colorScheme = ColorScheme::light;
    QColor background = Qt::transparent;
    /// Further environment values (settings readers, ...), applied before scale and scheme.
    std::function<void(Environment&)> environment{};
};

QImage renderImage(const View& view, const RenderOptions& options = {});
/// Writes the rendering as PNG; false when the file cannot be written.
bool writePng(const View& view, const QString& path, const RenderOptions& options = {});

} // namespace lq::ui
