#pragma once
// The small value types of one answer card: what its main area shows, how an error is shown,
// and what its context chip shows.

#include <QString>

#include <cstdint>
#include <optional>

namespace lq {

/// What the card's main area shows. Equal when the case and (for content and error) the text match.
struct ExplanationState {
    enum class Kind : std::uint8_t { idle, loading, content, error };
    Kind kind = Kind::idle;
    /// The whole answer so far (content) or the user-facing message (error); empty otherwise.
    QString text;

    static ExplanationState idle() { return {}; }
    static ExplanationState loading() { return {Kind::loading, {}}; }
    static ExplanationState content(QString answer) { return {Kind::content, std::move(answer)}; }
    static ExplanationState error(QString message) { return {Kind::error, std::move(message)}; }

    bool isIdle() const { return kind == Kind::idle; }
    bool isLoading() const { return kind == Kind::loading; }
    bool isContent() const { return kind == Kind::content; }
    bool isError() const { return kind == Kind::error; }

    friend bool operator==(const ExplanationState&, const ExplanationState&) = default;
};

/// How the error view shows a failure: with a Retry action (network) or as a message only.
enum class ErrorKind : std::uint8_t { network, plain };

/// What the context chip of the card's bars shows.
struct ContextDisplayType {
    enum class Kind : std::uint8_t { none, selection, page };
    Kind kind = Kind::none;
    /// selection: the preview of the selected text.
    QString preview;
    /// page: its title when known.
    std::optional<QString> title;

    static ContextDisplayType none() { return {}; }
    static ContextDisplayType selection(QString preview) { return {Kind::selection, std::move(preview), {}}; }
    static ContextDisplayType page(std::optional<QString> title) { return {Kind::page, {}, std::move(title)}; }

    friend bool operator==(const ContextDisplayType&, const ContextDisplayType&) = default;
};

} // namespace lq
