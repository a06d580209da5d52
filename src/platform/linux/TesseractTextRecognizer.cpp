#include "platform/linux/TesseractTextRecognizer.h"

#include "base/Log.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QImage>

#include <omp.h>

#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <utility>

namespace lq {
namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("TextRecognition"));
    return log;
}

/// This thread's engines, one per data path and correction setting (word lists are chosen when
/// an engine starts). A failed start is kept too (null), so it is not retried on every picture.
tesseract::TessBaseAPI* engineForThisThread(const QString& dataPath, bool correction)
{
    // Recognitions run side by side on worker threads, one engine each; the engine's own OpenMP
    // threads would only oversubscribe the cores, and their spinning barriers stall badly on a
    // busy machine. Parallel regions run on the calling thread alone.
    static std::once_flag serial;
    std::call_once(serial, [] { omp_set_max_active_levels(0); });
    thread_local std::map<std::pair<QString, bool>, std::unique_ptr<tesseract::TessBaseAPI>> engines;
    const auto key = std::make_pair(dataPath, correction);
    if (auto it = engines.find(key); it != engines.end()) return it->second.get();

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
    if (status != 0) engine.reset();
    else engine->SetPageSegMode(tesseract::PSM_AUTO);
    return engines.emplace(key, std::move(engine)).first->second.get();
}

/// A grey picture, dark text on light, at least twice the size of a scale-1 screen.
QImage preparedPicture(const CapturedImage& captured)
{
    QImage picture = captured.pixels().convertToFormat(QImage::Format_Grayscale8);
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1) return {};
    qint64 sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* line = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) sum += line[x];
    }
    if (sum / (qint64(picture.width()) * picture.height()) < 128) picture.invertPixels();
    if (captured.scale < 1.5)
        picture = picture.scaled(picture.width() * 2, picture.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

struct MonitorContext {
    const CancellationToken* cancel;
    const std::function<void(int)>* observer;
};

bool shouldCancel(void* data, int words)
{
    const auto* context = static_cast<const MonitorContext*>(data);
    if (*context->observer) (*context->observer)(words);
    return context->cancel->isCancelled();
}

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer(QString dataPath) : dataPath_(std::move(dataPath)) {}

std::optional<std::vector<TextObservation>> TesseractTextRecognizer::recognizeText(const CapturedImage& image,
                                                                                   TextRecognitionLevel level,
                                                                                   bool usesLanguageCorrection,
                                                                                   const CancellationToken& cancel)
{
    if (cancel.isCancelled()) return std::nullopt;
    tesseract::TessBaseAPI* engine = engineForThisThread(dataPath_, usesLanguageCorrection);
    if (!engine) {
        if (!reportedMissingData_.exchange(true))
            logger().error(QStringLiteral("Text recognition is unavailable: the English language data of tesseract could "
                                          "not be loaded (install tesseract-ocr-eng)."));
        return std::nullopt;
    }
    const QImage picture = preparedPicture(image);
    if (picture.isNull()) return std::nullopt;

    // The fast level leaves out the engine's retry of each region inverted; the picture is
    // already dark on light.
    engine->SetVariable("tessedit_do_invert", level == TextRecognitionLevel::fast ? "0" : "1");
    engine->SetImage(picture.constBits(), picture.width(), picture.height(), 1, int(picture.bytesPerLine()));
    engine->SetSourceResolution(192);

    MonitorContext context{&cancel, &progressObserver_};
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &shouldCancel;
    monitor.cancel_this = &context;
    const int status = engine->Recognize(&monitor);
    if (status != 0 || cancel.isCancelled()) {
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
