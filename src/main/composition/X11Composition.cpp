#include "main/composition/X11Composition.h"

#include "platform/linux/X11ViewKeys.h"
#include "ui/Events.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace lq {

X11Composition::X11Composition(Scheduler& scheduler)
    : scheduler_(scheduler),
      desktop_(scheduler, LinuxLoginItem::Configuration{kApplicationId, QStringLiteral("Lumenquill"),
                                                        QCoreApplication::applicationFilePath(), {}, {}}),
      statusBar_(scheduler, QString())
{
}

AppEnvironment X11Composition::environment()
{
    AppEnvironment e;
    e.platform = desktop_.platform();
    e.floatingPanels = &panels_;
    e.statusBar = &statusBar_;
    e.titledWindows = &windows_;
    e.microphone = &microphone_;
    // Recordings live only until they are sent; the user's cache folder keeps them private.
    e.recordingsDirectory = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                .filePath(QStringLiteral("recordings"));
    e.translateKey = [](const ui::KeyEvent& key) { return x11keys::keyEventForViewKey(key.key, key.modifiers); };
    e.fetchPagesOverHTTP = true;
    return e;
}

} // namespace lq
