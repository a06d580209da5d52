/*
 * Renders a view offscreen through a temporary host. The environment callback runs first, then the
 * scale and colour scheme are written over it, and the proposal sizes the view. The result is
 * returned as an image or saved as a PNG.
 */
#include "ui/ImageRenderer.h"

#include "ui/ViewHost.h"

#include <QDir>
#include <QFileInfo>

namespace lq::ui {

QImage renderImage(const View& view, const RenderOptions& options)
{
    ViewHost host([view] { return view; });
    Environment env;
    if (options.environment) options.environment(env);
    env.displayScale = options.scale;
    env.colorScheme = options.colorScheme;
    host.setEnvironment(std::move(env));
    host.setProposal(options.proposal);
    return host.render(options.background);
}

bool writePng(const View& view, const QString& path, const RenderOptions& options)
{
    const QImage image = renderImage(view, options);
    // The parent folder is created first, so a path into a folder that does not yet exist can
    // still be written; save() alone reports the outcome.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "PNG");
}

} // namespace lq::ui
