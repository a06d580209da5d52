#pragma once
// What the accessibility readers hand back: a selection with the text that holds it, and a
// document read.

#include "base/Text.h"

#include <QString>

#include <optional>

namespace lq {

struct ExtractionResult {
    /// The selected text as the application reports it (not trimmed).
    QString selectedText;
    /// The whole text of the element or container holding the selection, when read and different.
    std::optional<QString> fullText;
    /// Where the selection lies in `fullText`, in characters; absent when it was not found there.
    std::optional<text::CharacterRange> selectionRange;
    friend bool operator==(const ExtractionResult&, const ExtractionResult&) = default;
};

struct PageExtractionResult {
    /// The document text, lines joined by "\n".
    QString pageContent;
    std::optional<QString> windowTitle;
    /// The window's URL or document path.
    std::optional<QString> url;
    friend bool operator==(const PageExtractionResult&, const PageExtractionResult&) = default;
};

} // namespace lq
