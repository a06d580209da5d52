#include "design/PanelOutlineOfView.h"

#include "ui/ViewHost.h"

namespace lq {

void outlinePanelByView(FloatingPanel& panel, const QString& identifier, double cornerRadius)
{
    ui::ViewHost& host = panel.content();
    // Laid out at the panel's size now: a window learns its new size only later, from the server.
    host.setProposal(ui::ProposedSize(panel.frame().size()));
    host.update();
    const std::optional<QRectF> view = host.frameOf(identifier);
    if (!view) {
        panel.setVisibleOutline(std::nullopt);
        return;
    }
    // The views count y down from the panel's top; the panel's own coordinates count it up.
    const double height = panel.frame().height();
    panel.setVisibleOutline(
        PanelOutline{QRectF(view->left(), height - view->bottom(), view->width(), view->height()), cornerRadius});
}

} // namespace lq
