#pragma once
// Simulated text recognition: reads back the lines a simulated screenshot carries, one
// observation per line (a blank line has no candidate). It costs the window's recognition latency
// in virtual time, fails on windows set to fail, and gives nothing once cancelled. A picture of
// real pixels cannot be read here (none).

#include "base/Clock.h"
#include "platform/TextRecognizer.h"

namespace lq {

class SimDesktop;

class SimTextRecognizer final : public TextRecognizer {
public:
    explicit SimTextRecognizer(SimDesktop& desktop);

    std::optional<std::vector<TextObservation>> recognizeText(const CapturedImage& image, TextRecognitionLevel level,
                                                              bool usesLanguageCorrection,
                                                              const CancellationToken& cancel) override;

    // --- Scripting --------------------------------------------------------------------------
    /// Recognitions started (cancelled ones included).
    int recognitionsRun() const;
    /// The most recognitions that were running at the same time.
    int mostAtOnce() const;

private:
    SimDesktop& desktop_;
    int recognitions_ = 0;
    int running_ = 0;
    int mostAtOnce_ = 0;
};

} // namespace lq
