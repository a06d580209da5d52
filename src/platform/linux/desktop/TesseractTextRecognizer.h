#pragma once
// Text recognition with tesseract (English, LSTM engine). The recognizer keeps its engines, one per
// recognition running at once, initialised once and reused, since an engine serves one
// recognition at a time and its start-up (loading the language model) costs far more than a
// screen's worth of text; they go with the recognizer. One observation per text line, in the
// engine's reading order. Light text on a dark background is turned dark on light; a picture is
// enlarged only when its text lines are too short for the engine (measured on the picture).
// Every recognition runs on its calling thread alone: the engine's OpenMP teams are switched off
// for each thread that recognises. The fast level skips the engine's own second pass over inverted
// regions; without language correction the engine loads no word lists. Cancellation is polled
// through the engine's progress monitor. Missing language data gives none and one log line.
// Callable from any number of threads at once. Destroying the recognizer stops the recognitions
// still running (a screen context pass leaves late ones to end on their own) and waits for them.

#include "platform/TextRecognizer.h"

#include <QString>

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace lq {

class TesseractTextRecognizer final : public TextRecognizer {
public:
    /// `dataPath`: the directory holding "eng.traineddata"; empty: the engine's own default.
    explicit TesseractTextRecognizer(QString dataPath = {});
    ~TesseractTextRecognizer() override;

    /// A picture whose typical text line (rows of ink, capitals to descenders) is shorter than this
    /// many pixels is enlarged 2×: the engine reads 96-dpi screen text of 12 pixels and more as it
    /// is (lines of 10 pixels and more), smaller text less well.
    static constexpr int kLegibleLineHeight = 10;
    /// The height of a typical text line in a grey, dark-on-light picture; 0 when it shows none.
    static int typicalLineHeight(const QImage& grey);
    /// Whether a grey picture is of one shade alone (and so shows no text).
    static bool isPlain(const QImage& grey);
    /// The picture the engine reads: grey, dark on light, enlarged 2× when its text lines are
    /// shorter than kLegibleLineHeight.
    static QImage preparedPicture(const CapturedImage& captured);

    std::optional<std::vector<TextObservation>> recognizeText(const CapturedImage& image, TextRecognitionLevel level,
                                                              bool usesLanguageCorrection,
                                                              const CancellationToken& cancel) override;

    /// Starts `engines` engines (of the language-corrected kind the screen context uses) on a
    /// thread of the recognizer's own, so that the first recognitions do not pay for loading the
    /// language model inside their deadline. Call once, before recognitions run.
    void warmUp(int engines);
    /// Waits until the engines warmUp started are ready; call on the thread that called warmUp.
    void awaitWarmUp();

    /// Called on the recognising thread each time the engine reports progress (words done so far),
    /// before the cancellation token is polled. For diagnostics; set it before recognitions run.
    void setProgressObserver(std::function<void(int words)> observer) { progressObserver_ = std::move(observer); }

private:
    struct Engine;
    std::unique_ptr<Engine> borrowEngine(bool correction);
    void returnEngine(std::unique_ptr<Engine> engine);
    /// Counts a recognition in; false once the recognizer is closing.
    bool enter();
    void leave();

    const QString dataPath_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Engine>> idle_;
    std::condition_variable allLeft_;
    int running_ = 0;
    std::atomic<bool> closing_{false}; // read by running engines' progress checks
    std::thread warming_; // joined by the destructor
    std::function<void(int)> progressObserver_;
    std::atomic<bool> reportedMissingData_{false};
};

} // namespace lq
