#pragma once
// Why a scenario file could not be loaded: the file, the place in it (a JSON path such as
// "$.applications[1].windows[0].bounds") and what is wrong there.

#include <QString>

namespace lq {

struct ScenarioError {
    QString file;
    /// Empty when the fault is the file's as a whole (unreadable, too large, not JSON).
    QString path;
    QString message;

    /// "editor-article.json: $.applications[0].pid: expected an integer", or
    /// "mine.json: cannot read the file (No such file or directory)".
    QString text() const
    {
        return file + QStringLiteral(": ") + (path.isEmpty() ? QString() : path + QStringLiteral(": ")) + message;
    }
};

} // namespace lq
