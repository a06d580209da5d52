#pragma once
// Text recognition with tesseract (English, LSTM engine). The recognizer keeps its engines, one per
// recognition running at once, initialised once and reused, since an engine serves one
// recognition at a time and its start-up (loading the language model) costs far more than a
// screen's worth of text; they go with the recognizer. One observation per text line, in the
// engine's reading order. Light text on a dark background is turned dark on light; a picture is
// enlarged only when its text lines are too short for the engine (measured on the picture).
// A picture with many lines is read in horizontal bands side by side, cut only across gaps that
// nothing but a window's frame or a scroll bar's track passes through and never between text
// set side by side; bands showing no text are not read. The calling thread reads bands too, and
// the recognizer's band threads help only while cores are free, at a low priority (the
// application a press reads from comes first), so a busy machine degrades to the whole picture
// read on the calling thread.
// No recognition starts an OpenMP team: the engine's teams are switched off for each thread that
// recognises. The fast level skips the engine's own second pass over inverted
// regions; without language correction the engine loads no word lists. Cancellation is polled
// through the engine's progress monitor. Missing language data gives none and one log line.
// Callable from any number of threads at once. Destroying the recognizer stops the recognitions
// still running (a screen context pass leaves late ones to end on their own) and waits for them.

#include "platform/TextRecognizer.h"

#include <QImage>
#include <QString>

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

namespace lq::detail {
class WorkerThreads;
}

namespace lq {

class TesseractTextRecognizer final : public TextRecognizer {
public:
    /// `dataPath`: the directory holding "eng.traineddata"; empty: the engine's own default.
    /// `mostBands`: how many bands a picture is read in at most (1: each picture whole).
    explicit TesseractTextRecognizer(QString dataPath = {}, int mostBands = kMostBands);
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

    /// Rows [top, bottom) of a picture, read as a picture of their own.
    struct Band {
        int top = 0;
        int bottom = 0;
        friend bool operator==(const Band&, const Band&) = default;
    };
    /// A picture is read in at most this many bands: past four, a window's picture read no faster
    /// here (each band lays out its own page), and each band holds an engine (about 12 MB).
    static constexpr int kMostBands = 4;
    /// A band holds at least this many typical text lines: fewer cost more in the engine's page
    /// layout than reading them beside the others saves.
    static constexpr int kLinesPerBand = 4;
    /// The bands of a grey, dark-on-light picture whose typical text line is `lineHeight` rows
    /// high, top to bottom, at most `most`. Cuts fall in the middle of gaps: runs of at least a
    /// third of a line of identical rows (at least kShortestGap) whose only marks run on above and
    /// below them (a frame, a scroll bar's track), and never where the lines on either side show
    /// text side by side (columns, a toolbar), which the engine reads column by column. Bands
    /// without a row of their own (nothing but a gap, a frame or a blank area) are left out.
    static std::vector<Band> bandsOf(const QImage& grey, int lineHeight, int most);
    static constexpr int kShortestGap = 4;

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
    struct BandRead;
    /// Reads bands of `read` until none is left; false when a band could not be read.
    void readBands(BandRead& read);
    /// One band with an engine of the pool; none when cancelled, closing or without an engine.
    std::optional<std::vector<TextObservation>> readBand(const BandRead& read, const Band& band);

    const QString dataPath_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Engine>> idle_;
    std::condition_variable allLeft_;
    int running_ = 0;
    std::atomic<bool> closing_{false}; // read by running engines' progress checks
    std::thread warming_; // joined by the destructor
    std::function<void(int)> progressObserver_;
    std::atomic<bool> reportedMissingData_{false};
    /// Threads reading a picture or a band right now; band threads help only below the cores.
    std::atomic<int> reading_{0};
    const int cores_;
    const int mostBands_;
    /// Declared last: gone first, before the state its queued helpers look at.
    std::unique_ptr<detail::WorkerThreads> bandThreads_;
};

} // namespace lq
