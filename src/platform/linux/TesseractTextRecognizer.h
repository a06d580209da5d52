#pragma once
// Text recognition with tesseract (English, LSTM engine). Each calling thread keeps its own
// engine, initialised once and reused, since an engine serves one recognition at a time and its
// start-up (loading the language model) costs far more than a screen's worth of text. One
// observation per text line, in the engine's reading order. Screen text is small for the engine,
// so pictures taken at scale 1 are enlarged 2× first; light text on a dark background is turned
// dark on light. The fast level skips the engine's own second pass over inverted regions;
// without language correction the engine loads no word lists. Cancellation is polled through the
// engine's progress monitor. Missing language data gives none and one log line.

#include "platform/TextRecognizer.h"

#include <QString>

#include <atomic>
#include <functional>

namespace lq {

class TesseractTextRecognizer final : public TextRecognizer {
public:
    /// `dataPath`: the directory holding "eng.traineddata"; empty: the engine's own default.
    explicit TesseractTextRecognizer(QString dataPath = {});

    std::optional<std::vector<TextObservation>> recognizeText(const CapturedImage& image, TextRecognitionLevel level,
                                                              bool usesLanguageCorrection,
                                                              const CancellationToken& cancel) override;

    /// Called on the recognising thread each time the engine reports progress (words done so far),
    /// before the cancellation token is polled. For diagnostics; set it before recognitions run.
    void setProgressObserver(std::function<void(int words)> observer) { progressObserver_ = std::move(observer); }

private:
    const QString dataPath_;
    std::function<void(int)> progressObserver_;
    std::atomic<bool> reportedMissingData_{false};
};

} // namespace lq
