#include "platform/linux/recognition/TesseractTextRecognizer.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "base/WorkerThreads.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QImage>
#include <QThread>

#include <omp.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <utility>

namespace lq {
namespace {

/// Niceness of the band threads: a tenth of an ordinary thread's share of a busy core.
constexpr int kBandThreadNiceness = 10;

constexpr auto recognitionLog = &componentLog<"TextRecognition">;

/// A band thread runs below the ordinary priority: it reads what the calling thread has not got to
/// with the time no one else wants. At a press the application in front answers the selection's
/// read meanwhile, and on a busy machine band threads at the same priority took its time (a first
/// Firefox press read its selection in 0.49 s against 0.32 s, medians).
void runOnSpareTime()
{
    thread_local bool lowered = false;
    if (lowered) return;
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), kBandThreadNiceness);
    lowered = true;
}

/// Parallel regions of the engine run on the calling thread alone. OpenMP keeps these settings
/// per thread (and reads its thread limit from the environment once, when the library loads, so
/// that cannot be set from here): each thread that recognises sets them before its first picture.
/// Recognitions already run side by side, one per core; the engine's own teams would only
/// oversubscribe the cores, and their spinning barriers stall badly on a busy machine.
void runParallelRegionsSerially()
{
    thread_local bool serial = false;
    if (serial) return;
    omp_set_dynamic(0);
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
    serial = true;
}

std::unique_ptr<tesseract::TessBaseAPI> startEngine(const QString& dataPath, bool correction)
{
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    std::vector<std::string> names;
    std::vector<std::string> values;
    if (!correction) {
        for (const char* list : {"load_system_dawg", "load_freq_dawg", "load_punc_dawg", "load_number_dawg",
                                 "load_unambig_dawg", "load_bigram_dawg"}) {
            names.emplace_back(list);
            values.emplace_back("0");
        }
    }
    const QByteArray path = dataPath.toLocal8Bit();
    const int status = engine->Init(dataPath.isEmpty() ? nullptr : path.constData(), "eng", tesseract::OEM_LSTM_ONLY, nullptr,
                                    0, &names, &values, false);
    if (status != 0) return nullptr;
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    return engine;
}

struct MonitorContext {
    const CancellationToken* cancel;
    const std::function<void(int)>* observer;
    const std::atomic<bool>* closing;
};

bool shouldCancel(void* data, int words)
{
    const auto* context = static_cast<const MonitorContext*>(data);
    if (*context->observer) (*context->observer)(words);
    return context->cancel->isCancelled() || context->closing->load();
}

} // namespace

// One engine: its word lists are chosen when it starts, so the correction setting is part of it.
// A failed start is kept too (null), so it is not retried on every picture.
struct TesseractTextRecognizer::Engine {
    bool correction = false;
    std::unique_ptr<tesseract::TessBaseAPI> api;
};

// One band is read on the calling thread; the band threads take the others while cores are free.
TesseractTextRecognizer::TesseractTextRecognizer(QString dataPath, int mostBands)
    : dataPath_(std::move(dataPath)), cores_(std::max(1, QThread::idealThreadCount())), mostBands_(std::max(1, mostBands)),
      bandThreads_(std::make_unique<detail::WorkerThreads>(QStringLiteral("lq-ocr-band"), std::max(1, mostBands_ - 1)))
{
}

TesseractTextRecognizer::~TesseractTextRecognizer()
{
    if (warming_.joinable()) warming_.join();
    // A late recognition would give its engine back to a recognizer that is gone, and the engine's
    // shared model data go with the process's statics.
    closing_ = true;
    std::unique_lock lock(mutex_);
    allLeft_.wait(lock, [this] { return running_ == 0; });
}

bool TesseractTextRecognizer::enter()
{
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    ++running_;
    return true;
}

void TesseractTextRecognizer::leave()
{
    std::lock_guard lock(mutex_);
    if (--running_ == 0) allLeft_.notify_all();
}

void TesseractTextRecognizer::warmUp(int engines)
{
    if (warming_.joinable() || engines < 1) return;
    warming_ = std::thread([this, engines] {
        std::vector<std::unique_ptr<Engine>> started;
        for (int i = 0; i < engines; ++i) started.push_back(borrowEngine(true));
        for (auto& engine : started) returnEngine(std::move(engine));
    });
}

void TesseractTextRecognizer::awaitWarmUp()
{
    if (warming_.joinable()) warming_.join();
}

std::unique_ptr<TesseractTextRecognizer::Engine> TesseractTextRecognizer::borrowEngine(bool correction)
{
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(idle_.begin(), idle_.end(), [&](const auto& e) { return e->correction == correction; });
        if (it != idle_.end()) {
            std::unique_ptr<Engine> engine = std::move(*it);
            idle_.erase(it);
            return engine;
        }
    }
    // Started outside the lock: loading the model takes a while, and other recognitions go on.
    auto engine = std::make_unique<Engine>();
    engine->correction = correction;
    engine->api = startEngine(dataPath_, correction);
    return engine;
}

void TesseractTextRecognizer::returnEngine(std::unique_ptr<Engine> engine)
{
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(engine));
}

bool TesseractTextRecognizer::isPlain(const QImage& grey)
{
    if (grey.isNull()) return true;
    const uchar first = grey.constScanLine(0)[0];
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        if (std::any_of(line, line + grey.width(), [first](uchar v) { return v != first; })) return false;
    }
    return true;
}

int TesseractTextRecognizer::typicalLineHeight(const QImage& grey)
{
    // Runs of rows holding dark pixels, in vertical bands so that lines side by side in columns
    // keep their own heights; rules (a row or two) and whole panels (taller than any line) are
    // not lines. The median run is the typical line.
    constexpr int kBand = 96;
    constexpr uchar kInk = 128;
    constexpr int kShortest = 4;
    constexpr int kTallest = 96;
    std::vector<int> heights;
    const auto take = [&](int run) {
        if (run >= kShortest && run <= kTallest) heights.push_back(run);
    };
    for (int left = 0; left < grey.width(); left += kBand) {
        const int right = std::min(grey.width(), left + kBand);
        int run = 0;
        for (int y = 0; y < grey.height(); ++y) {
            const uchar* line = grey.constScanLine(y);
            const bool ink = std::any_of(line + left, line + right, [](uchar v) { return v < kInk; });
            if (ink) {
                ++run;
            } else {
                take(run);
                run = 0;
            }
        }
        take(run);
    }
    if (heights.empty()) return 0;
    const auto middle = heights.begin() + std::ptrdiff_t(heights.size() / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    return *middle;
}

QImage TesseractTextRecognizer::preparedPicture(const CapturedImage& captured)
{
    QImage picture = captured.pixels().convertToFormat(QImage::Format_Grayscale8);
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1) return {};
    qint64 sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* line = picture.constScanLine(y);
        sum = std::accumulate(line, line + picture.width(), sum);
    }
    if (sum / (qint64(picture.width()) * picture.height()) < 128) picture.invertPixels();
    const int lineHeight = typicalLineHeight(picture);
    if (lineHeight > 0 && lineHeight < kLegibleLineHeight)
        picture = picture.scaled(picture.width() * 2, picture.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

namespace {

bool sameRow(const QImage& grey, int a, int b)
{
    return std::memcmp(grey.constScanLine(a), grey.constScanLine(b), std::size_t(grey.width())) == 0;
}

/// The shade most of a row shows.
uchar dominantShade(const uchar* row, int width)
{
    std::array<int, 256> counts{};
    for (int x = 0; x < width; ++x) ++counts[row[x]];
    return uchar(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

/// Whether the marks of a gap's rows [first, last] (those off its dominant shade) run on through
/// the rows just above and below it: a frame or a scroll bar's track, not the stems of a line's
/// tall letters, which begin or end there.
bool onlyMarksRunningThrough(const QImage& grey, int first, int last)
{
    const uchar* row = grey.constScanLine(first);
    const uchar* above = grey.constScanLine(first - 1);
    const uchar* below = grey.constScanLine(last + 1);
    const uchar shade = dominantShade(row, grey.width());
    for (int x = 0; x < grey.width(); ++x)
        if (row[x] != shade && (above[x] != row[x] || below[x] != row[x])) return false;
    return true;
}

/// Whether rows [top, bottom) show marks side by side with a wider space between them than
/// `widest` columns: text in columns, or a toolbar's buttons. A mark is a pixel off the gap's row
/// `gap` in its column, so what runs through the gap is no mark.
bool sideBySide(const QImage& grey, int top, int bottom, int gap, int widest)
{
    const uchar* reference = grey.constScanLine(gap);
    std::vector<bool> marked(std::size_t(grey.width()), false);
    for (int y = top; y < bottom; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            if (row[x] != reference[x]) marked[std::size_t(x)] = true;
    }
    const auto first = std::find(marked.begin(), marked.end(), true);
    if (first == marked.end()) return false;
    const auto last = std::find(marked.rbegin(), marked.rend(), true).base();
    int space = 0;
    for (auto it = first; it != last; ++it) {
        space = *it ? 0 : space + 1;
        if (space > widest) return true;
    }
    return false;
}

} // namespace

std::vector<TesseractTextRecognizer::Band> TesseractTextRecognizer::bandsOf(const QImage& grey, int lineHeight, int most)
{
    const int height = grey.height();
    if (grey.isNull() || height < 1) return {};
    const int shortestGap = std::max(kShortestGap, lineHeight / 3);
    // Runs of identical rows; a long one is a gap, the rows of the short ones are the picture's own.
    struct Run {
        int first = 0;
        int last = 0;
        bool gap = false;
    };
    std::vector<Run> runs;
    int ownRows = 0;
    for (int y = 0; y < height;) {
        int last = y;
        while (last + 1 < height && sameRow(grey, last + 1, last)) ++last;
        const bool gap = last - y + 1 >= shortestGap;
        if (!gap) ownRows += last - y + 1;
        runs.push_back({y, last, gap});
        y = last + 1;
    }
    const int line = std::max(lineHeight, shortestGap);
    const int wanted = lineHeight > 0 ? std::clamp(ownRows / (kLinesPerBand * lineHeight), 1, std::max(1, most)) : 1;
    const int perBand = ownRows / wanted;

    std::vector<Band> bands;
    int top = 0;
    int rowsSinceCut = 0;
    bool ownSinceCut = false;
    const auto close = [&](int bottom) {
        if (ownSinceCut) bands.push_back({top, bottom});
        top = bottom;
        rowsSinceCut = 0;
        ownSinceCut = false;
    };
    for (const Run& run : runs) {
        if (!run.gap) {
            rowsSinceCut += run.last - run.first + 1;
            ownSinceCut = true;
            continue;
        }
        const bool inside = run.first > 0 && run.last + 1 < height;
        if (!inside || int(bands.size()) + 1 >= wanted || rowsSinceCut < perBand) continue;
        if (!onlyMarksRunningThrough(grey, run.first, run.last)) continue;
        if (sideBySide(grey, std::max(0, run.first - line), run.first, run.first, 2 * line)
            || sideBySide(grey, run.last + 1, std::min(height, run.last + 1 + line), run.first, 2 * line))
            continue;
        close((run.first + run.last + 1) / 2);
    }
    close(height);
    return bands;
}

// One recognition's bands, shared by the calling thread and the band threads that help it.
struct TesseractTextRecognizer::BandRead {
    QImage picture;
    std::vector<Band> bands;
    bool correction = false;
    TextRecognitionLevel level = TextRecognitionLevel::fast;
    int resolution = 96;
    const CancellationToken* cancel = nullptr; ///< the caller's: touched only while a band is read
    std::atomic<std::size_t> next{0};

    std::mutex mutex;
    std::condition_variable allRead;
    std::size_t read = 0;
    bool failed = false;
    std::vector<std::vector<TextObservation>> results;
};

void TesseractTextRecognizer::readBands(BandRead& read)
{
    for (std::size_t index = read.next++; index < read.bands.size(); index = read.next++) {
        auto observations = readBand(read, read.bands[index]);
        std::lock_guard lock(read.mutex);
        if (observations) read.results[index] = std::move(*observations);
        else read.failed = true;
        if (++read.read == read.bands.size()) read.allRead.notify_all();
    }
}

std::optional<std::vector<TextObservation>> TesseractTextRecognizer::readBand(const BandRead& read, const Band& band)
{
    if (read.cancel->isCancelled() || closing_) return std::nullopt;
    runParallelRegionsSerially();
    std::unique_ptr<Engine> borrowed = borrowEngine(read.correction);
    // Back to the idle engines however this band ends.
    const std::shared_ptr<void> giveBack(nullptr, [&](void*) { returnEngine(std::move(borrowed)); });
    tesseract::TessBaseAPI* engine = borrowed->api.get();
    if (!engine) {
        if (!reportedMissingData_.exchange(true))
            recognitionLog().error(QStringLiteral("Text recognition is unavailable: the English language data of tesseract could "
                                          "not be loaded (install tesseract-ocr-eng)."));
        return std::nullopt;
    }

    // The fast level leaves out the engine's retry of each region inverted; the picture is
    // already dark on light.
    engine->SetVariable("tessedit_do_invert", read.level == TextRecognitionLevel::fast ? "0" : "1");
    const QImage& picture = read.picture;
    engine->SetImage(picture.constScanLine(band.top), picture.width(), band.bottom - band.top, 1,
                     int(picture.bytesPerLine()));
    engine->SetSourceResolution(read.resolution);

    MonitorContext context{read.cancel, &progressObserver_, &closing_};
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &shouldCancel;
    monitor.cancel_this = &context;
    const int status = engine->Recognize(&monitor);
    if (status != 0 || read.cancel->isCancelled() || closing_) {
        engine->Clear();
        return std::nullopt;
    }

    std::vector<TextObservation> observations;
    std::unique_ptr<tesseract::ResultIterator> lines(engine->GetIterator());
    if (lines) {
        do {
            if (lines->Empty(tesseract::RIL_TEXTLINE)) continue;
            std::unique_ptr<char[]> text(lines->GetUTF8Text(tesseract::RIL_TEXTLINE));
            const QString line = text ? QString::fromUtf8(text.get()).trimmed() : QString();
            if (!line.isEmpty()) observations.push_back({line});
        } while (lines->Next(tesseract::RIL_TEXTLINE));
    }
    engine->Clear();
    return observations;
}

std::optional<std::vector<TextObservation>> TesseractTextRecognizer::recognizeText(const CapturedImage& image,
                                                                                   TextRecognitionLevel level,
                                                                                   bool usesLanguageCorrection,
                                                                                   const CancellationToken& cancel)
{
    if (cancel.isCancelled() || !enter()) return std::nullopt;
    const std::shared_ptr<void> counted(nullptr, [this](void*) { leave(); });
    runParallelRegionsSerially();
    auto read = std::make_shared<BandRead>();
    read->picture = preparedPicture(image);
    const QImage& picture = read->picture;
    if (picture.isNull()) return std::nullopt;
    // A picture of one colour (a window covered whole, blanked) holds no text: no engine is taken
    // (or started) to lay out a whole page and find none.
    if (isPlain(picture)) return std::vector<TextObservation>{};
    read->bands = bandsOf(picture, typicalLineHeight(picture), mostBands_);
    if (read->bands.empty()) return std::vector<TextObservation>{};
    read->correction = usesLanguageCorrection;
    read->level = level;
    // Screen text is 96 dots per inch at scale 1; the engine sizes its filters by the resolution.
    const double enlargement = double(picture.width()) / std::max(1, image.pixels().width());
    read->resolution = int(96 * std::max(1.0, image.scale) * enlargement);
    read->cancel = &cancel;
    read->results.resize(read->bands.size());

    ++reading_;
    const std::shared_ptr<void> done(nullptr, [this](void*) { --reading_; });
    for (std::size_t helper = 1; helper < read->bands.size(); ++helper) {
        bandThreads_->post([this, read] {
            // Only while a core is free, and only when a band is still unread: otherwise the
            // calling thread reads it.
            if (closing_ || read->next >= read->bands.size() || reading_ >= cores_) return;
            runOnSpareTime();
            ++reading_;
            readBands(*read);
            --reading_;
        });
    }
    readBands(*read);
    std::unique_lock lock(read->mutex);
    read->allRead.wait(lock, [&] { return read->read == read->bands.size(); });
    if (read->failed) return std::nullopt;
    std::vector<TextObservation> observations;
    for (auto& band : read->results) std::move(band.begin(), band.end(), std::back_inserter(observations));
    return observations;
}

} // namespace lq
