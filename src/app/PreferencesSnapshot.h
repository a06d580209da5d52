#pragma once
// A copy of the settings that worker threads read (context assembly, request building): the
// settings object itself lives on the main thread and hands out snapshots under a lock.

#include "app/ScreenContextMode.h"

#include <QString>
#include <QStringList>

namespace lq {

struct PreferencesSnapshot {
    ScreenContextMode screenContextMode = ScreenContextMode::full;
    QStringList screenContextExcludedBundleIDs;
    QString explainerModel = QStringLiteral("gpt-5.4-mini");
    QString askAnythingModel = QStringLiteral("gpt-5.4-mini");
    QString transcribeModel = QStringLiteral("whisper-large-v3-turbo");
};

} // namespace lq
