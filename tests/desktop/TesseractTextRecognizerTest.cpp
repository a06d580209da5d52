// Real text recognition with tesseract on pictures drawn here with Qt: screen fonts and sizes at
// scales 1 and 2, both polarities; blank pictures, cancellation, missing language data, and a
// simulated screenshot drawn on demand.

#include "platform/SimTestSupport.h"

#include "base/Log.h"
#include "platform/linux/desktop/TesseractTextRecognizer.h"
#include "platform/sim/SimScreenCapture.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace lq {
namespace {

const QStringList kLines = {
    QStringLiteral("Quarterly revenue grew by 12 percent"),
    QStringLiteral("The meeting moved to Thursday afternoon"),
    QStringLiteral("Please review the attached design notes"),
    QStringLiteral("Invoice 4821 is due on March 3"),
};

/// `lines` drawn as a window would show them: `pixelSize` points per em at `scale`.
CapturedImage render(const QStringList& lines, const QString& family, int pixelSize, double scale, bool darkOnLight)
{
    QFont font(family);
    font.setPixelSize(int(pixelSize * scale));
    const QFontMetrics metrics(font);
    const int margin = int(16 * scale);
    const int step = int(pixelSize * 1.8 * scale);
    QImage picture(int(520 * scale), margin * 2 + step * int(lines.size()), QImage::Format_RGB32);
    picture.fill(darkOnLight ? QColor(250, 250, 250) : QColor(30, 30, 30));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(darkOnLight ? QColor(30, 30, 30) : QColor(232, 232, 232));
    int baseline = margin + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(margin, baseline, line);
        baseline += step;
    }
    painter.end();
    CapturedImage image;
    image.width = picture.width();
    image.height = picture.height();
    image.scale = scale;
    image.image = picture;
    return image;
}

QStringList texts(const std::vector<TextObservation>& observations)
{
    QStringList list;
    for (const auto& o : observations) list << o.topCandidate.value_or(QString());
    return list;
}

/// Share of the expected line's words that the observed line holds.
double wordShare(const QString& expected, const QString& observed)
{
    QStringList have = observed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList want = expected.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int found = 0;
    for (const QString& word : want) {
        if (const auto i = have.indexOf(word); i >= 0) {
            ++found;
            have.removeAt(i);
        }
    }
    return want.isEmpty() ? 1.0 : double(found) / double(want.size());
}

/// Every expected line, in order, each matched by one observation with ≥ 95 % of its words exact.
::testing::AssertionResult readsInOrder(const QStringList& expected, const QStringList& observed)
{
    qsizetype from = 0;
    for (const QString& line : expected) {
        qsizetype at = from;
        while (at < observed.size() && wordShare(line, observed[at]) < 0.95) ++at;
        if (at == observed.size())
            return ::testing::AssertionFailure() << "missing \"" << line.toStdString() << "\" in: "
                                                 << observed.join(QStringLiteral(" | ")).toStdString();
        from = at + 1;
    }
    return ::testing::AssertionSuccess();
}

TEST(TesseractTextRecognizer, ReadsScreenTextInFontsScalesAndPolarities)
{
    TesseractTextRecognizer recognizer;
    struct Font {
        const char* family;
        int pixelSize;
    };
    // Inter at 10 pixels is the small text that is enlarged before the engine reads it.
    for (const Font& font : {Font{"Inter", 10}, Font{"Inter", 14}, Font{"Inter", 20}, Font{"JetBrains Mono", 13},
                             Font{"DejaVu Serif", 16}}) {
        for (const double scale : {1.0, 2.0}) {
            for (const bool darkOnLight : {true, false}) {
                SCOPED_TRACE(std::string(font.family) + " " + std::to_string(font.pixelSize) + " @" + std::to_string(scale)
                             + (darkOnLight ? " dark on light" : " light on dark"));
                const auto image = render(kLines, QString::fromLatin1(font.family), font.pixelSize, scale, darkOnLight);
                const auto observations = recognizer.recognizeText(image, TextRecognitionLevel::fast, true, {});
                ASSERT_TRUE(observations);
                EXPECT_TRUE(readsInOrder(kLines, texts(*observations)));
            }
        }
    }
}

TEST(TesseractTextRecognizer, BlankPicturesAndCancellation)
{
    TesseractTextRecognizer recognizer;
    std::atomic<int> reports{0};
    recognizer.setProgressObserver([&](int) { ++reports; });
    for (const bool light : {true, false}) {
        CapturedImage blank = render({}, QStringLiteral("Inter"), 14, 1, light);
        blank.image = QImage(640, 400, QImage::Format_RGB32);
        blank.image.fill(light ? Qt::white : Qt::black);
        const auto observations = recognizer.recognizeText(blank, TextRecognitionLevel::fast, true, {});
        ASSERT_TRUE(observations);
        EXPECT_TRUE(observations->empty()) << texts(*observations).join(QStringLiteral(" | ")).toStdString();
    }
    EXPECT_EQ(reports.load(), 0); // a picture of one colour is not laid out by the engine

    const auto image = render(kLines, QStringLiteral("Inter"), 20, 2, true);
    CancellationSource before;
    before.cancel();
    EXPECT_FALSE(recognizer.recognizeText(image, TextRecognitionLevel::fast, true, before.token()));
    EXPECT_EQ(reports.load(), 0); // the engine never ran

    // Cancelled while the engine works: it stops at its next progress report.
    CancellationSource during;
    recognizer.setProgressObserver([&](int) {
        ++reports;
        during.cancel();
    });
    EXPECT_FALSE(recognizer.recognizeText(image, TextRecognitionLevel::fast, true, during.token()));
    EXPECT_EQ(reports.load(), 1);

    // Without language correction (no word lists) and at the accurate level the text still reads.
    recognizer.setProgressObserver({});
    const auto plain = recognizer.recognizeText(image, TextRecognitionLevel::accurate, false, {});
    ASSERT_TRUE(plain);
    EXPECT_TRUE(readsInOrder(kLines, texts(*plain)));
}

// A recognition left running by its caller (a pass past its deadline) when the recognizer goes:
// the recognizer stops it at its next progress report and waits, so nothing it gives back lands
// in a recognizer that is gone (use-after-free under ASan before).
TEST(TesseractTextRecognizer, GoingAwayStopsAndAwaitsARecognitionStillRunning)
{
    const auto image = render(kLines, QStringLiteral("Inter"), 20, 2, true);
    auto recognizer = std::make_unique<TesseractTextRecognizer>();
    std::promise<void> running;
    std::atomic<bool> told{false};
    std::atomic<int> reportsAfterClose{0};
    std::atomic<bool> closing{false};
    recognizer->setProgressObserver([&](int) {
        if (closing) ++reportsAfterClose;
        if (!told.exchange(true)) running.set_value();
        // Keep the engine busy until the recognizer is being destroyed.
        while (!closing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::optional<std::vector<TextObservation>> result{std::vector<TextObservation>{}};
    std::thread caller([&] { result = recognizer->recognizeText(image, TextRecognitionLevel::fast, true, {}); });
    running.get_future().wait();
    closing = true;
    recognizer.reset();
    caller.join();
    EXPECT_FALSE(result) << "stopped, not read";
    EXPECT_LE(reportsAfterClose.load(), 1) << "the engine stops at its next report";
}

TEST(TesseractTextRecognizer, OnlyTextTooSmallForTheEngineIsEnlarged)
{
    struct Case {
        int pixelSize;
        double scale;
        bool enlarged;
    };
    for (const Case& c : {Case{9, 1, true}, Case{14, 1, false}, Case{14, 2, false}, Case{20, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.pixelSize) + " @" + std::to_string(c.scale));
        const CapturedImage image = render(kLines, QStringLiteral("Inter"), c.pixelSize, c.scale, false);
        const QImage prepared = TesseractTextRecognizer::preparedPicture(image);
        EXPECT_EQ(prepared.width() > image.width, c.enlarged) << prepared.width() << " from " << image.width;
        EXPECT_LE(prepared.width(), image.width * 2);
        // Light text on dark is read dark on light: the background is the light side.
        EXPECT_GT(qGray(prepared.pixel(2, 2)), 128);
    }
}

// Recognitions on several threads at once start no OpenMP team on any of them: while they run,
// the process has no threads beyond the recognising ones.
TEST(TesseractTextRecognizer, RecognitionsRunOnTheirCallingThreadsAlone)
{
    const auto threads = [] { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); };
    TesseractTextRecognizer recognizer;
    const CapturedImage image = render(kLines, QStringLiteral("Inter"), 14, 1, true);
    recognizer.recognizeText(image, TextRecognitionLevel::fast, true, {}); // this thread's settings and one engine
    constexpr int kWorkers = 4;
    const int before = threads();
    std::atomic<int> most{0};
    recognizer.setProgressObserver([&](int) {
        const int now = threads();
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
    });
    std::vector<std::thread> workers;
    std::atomic<int> read{0};
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&] {
            for (int round = 0; round < 2; ++round) {
                const auto observations = recognizer.recognizeText(image, TextRecognitionLevel::fast, true, {});
                if (observations && readsInOrder(kLines, texts(*observations))) ++read;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(read.load(), 2 * kWorkers);
    EXPECT_GT(most.load(), 0);
    EXPECT_LE(most.load(), before + kWorkers);
}

TEST(TesseractTextRecognizer, MissingLanguageDataGivesNoneAndOneLogLine)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    LogCapture log;
    TesseractTextRecognizer recognizer(empty.path());
    const auto image = render(kLines, QStringLiteral("Inter"), 20, 2, true);
    EXPECT_FALSE(recognizer.recognizeText(image, TextRecognitionLevel::fast, true, {}));
    EXPECT_FALSE(recognizer.recognizeText(image, TextRecognitionLevel::fast, true, {}));
    int lines = 0;
    for (const auto& record : log.records())
        if (record.category == QStringLiteral("TextRecognition")) ++lines;
    EXPECT_EQ(lines, 1);
}

class SimulatedScreenshotOCR : public simtest::SimDesktopTest {};

TEST_F(SimulatedScreenshotOCR, TesseractReadsASimulatedScreenshot)
{
    SimWindowSetup window;
    window.name = QStringLiteral("notes");
    window.bounds = QRectF(100, 100, 520, 200);
    window.screenText = QStringList{kLines[0], kLines[3]};
    SimApplicationSetup setup;
    setup.windows = {window};
    SimApplication& app = desktop.addApplication(setup);
    const std::uint32_t number = app.windowNumber(QStringLiteral("notes"));

    auto captured = onWorker([&]() -> std::optional<CapturedImage> {
        auto content = desktop.screenCapture().shareableContent(true, true);
        for (const auto& w : std::get<ShareableContent>(content).windows) {
            if (w.windowID != number) continue;
            auto image = desktop.screenCapture().captureImage(w, {1040, 400, false});
            if (auto* picture = std::get_if<CapturedImage>(&image)) return *picture;
        }
        return std::nullopt;
    }).value;
    ASSERT_TRUE(captured);
    EXPECT_TRUE(captured->image.isNull()); // drawn only when asked for
    EXPECT_EQ(captured->pixels().size(), QSize(1040, 400));

    TesseractTextRecognizer recognizer;
    const auto observations = recognizer.recognizeText(*captured, TextRecognitionLevel::fast, true, {});
    ASSERT_TRUE(observations);
    EXPECT_TRUE(readsInOrder(*captured->shownLines, texts(*observations)));
}

} // namespace
} // namespace lq
