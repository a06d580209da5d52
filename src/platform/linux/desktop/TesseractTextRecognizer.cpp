#include "platform/linux/desktop/TesseractTextRecognizer.h"

#include "base/Log.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QImage>

#include <omp.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <utility>

namespace lq {
namespace {

const Logger& recognitionLog()
{
    static const Logger log(QStringLiteral("TextRecognition"));
    return log;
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

TesseractTextRecognizer::TesseractTextRecognizer(QString dataPath) : dataPath_(std::move(dataPath)) {}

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

std::optional<std::vector<TextObservation>> TesseractTextRecognizer::recognizeText(const CapturedImage& image,
                                                                                   TextRecognitionLevel level,
                                                                                   bool usesLanguageCorrection,
                                                                                   const CancellationToken& cancel)
{
    if (cancel.isCancelled() || !enter()) return std::nullopt;
    const std::shared_ptr<void> counted(nullptr, [this](void*) { leave(); });
    runParallelRegionsSerially();
    const QImage picture = preparedPicture(image);
    if (picture.isNull()) return std::nullopt;
    // A picture of one colour (a window covered whole, blanked) holds no text: no engine is taken
    // (or started) to lay out a whole page and find none.
    if (isPlain(picture)) return std::vector<TextObservation>{};
    std::unique_ptr<Engine> borrowed = borrowEngine(usesLanguageCorrection);
    // Back to the idle engines however this recognition ends.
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
    engine->SetVariable("tessedit_do_invert", level == TextRecognitionLevel::fast ? "0" : "1");
    engine->SetImage(picture.constBits(), picture.width(), picture.height(), 1, int(picture.bytesPerLine()));
    // Screen text is 96 dots per inch at scale 1; the engine sizes its filters by the resolution.
    const double enlargement = double(picture.width()) / std::max(1, image.pixels().width());
    engine->SetSourceResolution(int(96 * std::max(1.0, image.scale) * enlargement));

    MonitorContext context{&cancel, &progressObserver_, &closing_};
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &shouldCancel;
    monitor.cancel_this = &context;
    const int status = engine->Recognize(&monitor);
    if (status != 0 || cancel.isCancelled() || closing_) {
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

} // namespace lq
