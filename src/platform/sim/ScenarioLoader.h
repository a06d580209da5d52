#pragma once
// Reads a scenario (JSON, format in resources/scenarios/README.md) into a simulated desktop.
// Every value is checked: a malformed scenario yields an error naming the file and the JSON path
// of the fault ("$.applications[0].windows[1].bounds: expected an array of 4 numbers").

#include "platform/sim/ScenarioError.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lq {

class SimDesktop;

class ScenarioLoader {
public:
    explicit ScenarioLoader(SimDesktop& desktop) : desktop_(desktop) {}

    /// The largest scenario file read; the bundled ones are a few kilobytes.
    static constexpr qint64 kMaxScenarioBytes = 4 * 1024 * 1024;

    /// Loads the file at `path` (at most kMaxScenarioBytes).
    std::optional<ScenarioError> load(const QString& path);
    /// Loads scenario text; `fileName` names it in errors.
    std::optional<ScenarioError> loadJson(const QByteArray& json, const QString& fileName);

private:
    SimDesktop& desktop_;
};

} // namespace lq
