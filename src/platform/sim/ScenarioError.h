#pragma once
// Why a scenario file could not be loaded: the file, the place in it (a JSON path such as
// "$.applications[1].windows[0].bounds") and what is wrong there.

#include <QString>

namespace lq {

struct ScenarioError {
    QString file;
    QString path;
    QString message;

    /// "editor-article.json: $.applications[0].pid: expected an integer".
    QString text() const { return file + QStringLiteral(": ") + path + QStringLiteral(": ") + message; }
};

} // namespace lq
