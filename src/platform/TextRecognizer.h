#pragma once
// On-screen text recognition of a captured picture. The call blocks the calling thread for as long
// as the recognition runs, so it is made on worker threads; several may run at once.

#include "base/Cancellation.h"
#include "platform/ScreenCapture.h"

#include <QString>

#include <optional>
#include <vector>

namespace lq {

enum class TextRecognitionLevel { accurate, fast };

/// One recognised line of text.
struct TextObservation {
    /// The best candidate string; none when the recogniser has no candidate for the region.
    std::optional<QString> topCandidate;
    friend bool operator==(const TextObservation&, const TextObservation&) = default;
};

class TextRecognizer {
public:
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;
    virtual ~TextRecognizer() = default;

    /// The text of `image`, one observation per line in reading order; none when the recognition
    /// cannot be performed or `cancel` fires (before the call: at once; during it: as soon as the
    /// engine notices). `usesLanguageCorrection` lets word lists correct what was read.
    virtual std::optional<std::vector<TextObservation>> recognizeText(const CapturedImage& image,
                                                                       TextRecognitionLevel level,
                                                                       bool usesLanguageCorrection,
                                                                       const CancellationToken& cancel) = 0;

protected:
    TextRecognizer() = default;
};

} // namespace lq
