#pragma once
// The whole document around a selection, which often arrives after the selection itself.

#include "context/ExtractionMethod.h"

#include <QString>

#include <optional>

namespace lq {

struct DeepDocumentContext {
    QString text;
    ExtractionMethod source = ExtractionMethod::axTree;
    std::optional<QString> url{};
    std::optional<QString> windowTitle{};
    /// Content quality in 0...1 when the source scored it (browser page text).
    std::optional<double> qualityScore{};

    friend bool operator==(const DeepDocumentContext&, const DeepDocumentContext&) = default;
};

} // namespace lq
