#pragma once
// What a capture missed. A source that cannot deliver yields nothing; the gap becomes one of these,
// and the backend reads it in the capture notes of the tiered context text.

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace lq {

struct CaptureLimitation {
    // Declaration order is fixed: the raw values and default sentences are indexed by it.
    enum class Kind {
        screenRecordingDenied,
        automationDenied,
        axTraversalDeadline,
        scrollCaptureTimeout,
        browserScriptFailed,
        stubAXTree,
        windowLimitReached,
        ocrFailed,
        clipboardOnlySelection,
        tier3Skipped,
        sensitiveContentWithheld,
        selectionTruncated,
    };
    static constexpr int kindCount = 12;

    Kind kind = Kind::screenRecordingDenied;
    /// One sentence for the backend; absent means the kind's default sentence stands in.
    std::optional<QString> detail;

    CaptureLimitation() = default;
    CaptureLimitation(Kind k, std::optional<QString> d = std::nullopt) : kind(k), detail(std::move(d)) {}

    /// Every kind in declaration order.
    static std::array<Kind, kindCount> allKinds();
    /// The case name, e.g. "tier3Skipped".
    static QString rawValue(Kind kind);
    /// Exactly the twelve case names, case-sensitive; anything else gives none.
    static std::optional<Kind> kindFromRawValue(QStringView raw);
    /// The sentence written in the capture notes when a limitation carries no detail.
    static QString defaultSentence(Kind kind);

    /// The detail, or the kind's default sentence when the detail is absent (an empty detail stays empty).
    QString noteText() const { return detail ? *detail : defaultSentence(kind); }

    friend bool operator==(const CaptureLimitation&, const CaptureLimitation&) = default;
};

size_t qHash(const CaptureLimitation& limitation, size_t seed = 0) noexcept;

} // namespace lq
