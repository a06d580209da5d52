// Real text recognition with tesseract on pictures drawn here with Qt: screen fonts and sizes at
// scales 1 and 2, both polarities; blank pictures, cancellation, missing language data, a
// simulated screenshot drawn on demand, and pictures read in bands against read whole.

#include "platform/SimTestSupport.h"

#include "base/Log.h"
#include "platform/linux/recognition/TesseractTextRecognizer.h"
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

const QStringList kWords = QStringLiteral("river mill ford meadow heron reeds willow bridge water sea stone path morning "
                                          "cold fish ripples bank island current")
                               .split(QLatin1Char(' '));

/// A browser-like page drawn into a window's picture: a frame around it, a scroll bar's track on
/// the right, a heading, then paragraphs (in two columns side by side when asked), with the rows
/// each drawn line covers.
struct DrawnPage {
    QString heading = QStringLiteral("Rivers and their herons");
    int headingSize = 34;
    int paragraphs = 7;
    int linesPerParagraph = 3;
    int textSize = 18;
    double lineBox = 1.35;   ///< line advance in ems
    int paragraphGap = 18;   ///< pixels between paragraphs, beyond the line box
    bool twoColumns = false;
    int blankBelow = 0;      ///< blank rows under the text

    CapturedImage picture;
    std::vector<std::pair<int, int>> lineRows; ///< [top, bottom) of each drawn line's ink

    DrawnPage& draw()
    {
        QFont body(QStringLiteral("DejaVu Sans"));
        body.setPixelSize(textSize);
        QFont title = body;
        title.setPixelSize(headingSize);
        title.setBold(true);
        const QFontMetrics bodyMetrics(body);
        const QFontMetrics titleMetrics(title);
        const int step = int(textSize * lineBox);
        const int height = 40 + titleMetrics.height() + paragraphs * (linesPerParagraph * step + paragraphGap) + blankBelow;
        QImage image(1100, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QColor(120, 120, 120));
        painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
        painter.fillRect(image.width() - 15, 1, 14, image.height() - 2, QColor(238, 238, 238));
        painter.setPen(QColor(20, 20, 20));
        painter.setFont(title);
        int baseline = 20 + titleMetrics.ascent();
        painter.drawText(40, baseline, heading);
        lineRows.push_back({baseline - titleMetrics.ascent(), baseline + titleMetrics.descent()});
        baseline += titleMetrics.descent() + paragraphGap + bodyMetrics.ascent();
        painter.setFont(body);
        int line = 0;
        for (int p = 0; p < paragraphs; ++p) {
            for (int l = 0; l < linesPerParagraph; ++l, ++line) {
                // Lines of their own words: lines alike word for word line their words up in
                // columns, which the engine then reads as columns.
                QString text = QStringLiteral("Line %1").arg(line);
                for (int w = 0; w < 9; ++w) text += QLatin1Char(' ') + kWords[(line * 5 + w * 3) % kWords.size()];
                painter.drawText(40, baseline, twoColumns ? text.left(30) : text);
                if (twoColumns) painter.drawText(600, baseline, QStringLiteral("Beside it runs column %1 of reeds").arg(line));
                lineRows.push_back({baseline - bodyMetrics.ascent(), baseline + bodyMetrics.descent()});
                baseline += step;
            }
            baseline += paragraphGap;
        }
        painter.end();
        picture.width = image.width();
        picture.height = image.height();
        picture.scale = 1;
        picture.image = image;
        return *this;
    }
};

std::vector<TesseractTextRecognizer::Band> bandsOfDrawnPage(const DrawnPage& page)
{
    const QImage grey = TesseractTextRecognizer::preparedPicture(page.picture);
    return TesseractTextRecognizer::bandsOf(grey, TesseractTextRecognizer::typicalLineHeight(grey),
                                            TesseractTextRecognizer::kMostBands);
}

// Bands are cut between lines, never through one: not through a tight paragraph, not between
// columns that would then be read across, not through a heading whose tall letters are plain
// stems for many rows (rows identical to each other), and a frame or a scroll bar's track running
// through a gap does not keep it from being cut.
TEST(TesseractTextRecognizerBands, CutsFallBetweenLinesAndNeverBesideTextSideBySide)
{
    struct Case {
        const char* name;
        DrawnPage page;
        int fewest;
        int most;
    };
    DrawnPage plain;
    DrawnPage tight;
    tight.paragraphs = 1;
    tight.linesPerParagraph = 24;
    tight.lineBox = 1.0;
    DrawnPage columns;
    columns.twoColumns = true;
    DrawnPage stems;
    stems.heading = QStringLiteral("Hill lll Ill");
    stems.headingSize = 90;
    DrawnPage blankBelow;
    blankBelow.blankBelow = 600;
    for (Case c : {Case{"paragraphs", plain, 3, TesseractTextRecognizer::kMostBands},
                   Case{"one tight paragraph", tight, 1, 1}, Case{"two columns", columns, 1, 1},
                   Case{"a heading of stems", stems, 2, TesseractTextRecognizer::kMostBands},
                   Case{"a blank area below", blankBelow, 3, TesseractTextRecognizer::kMostBands}}) {
        SCOPED_TRACE(c.name);
        c.page.draw();
        const auto bands = bandsOfDrawnPage(c.page);
        ASSERT_GE(int(bands.size()), c.fewest);
        ASSERT_LE(int(bands.size()), c.most);
        EXPECT_EQ(bands.front().top, 0);
        for (std::size_t i = 0; i < bands.size(); ++i) {
            EXPECT_LT(bands[i].top, bands[i].bottom);
            if (i > 0) {
                EXPECT_EQ(bands[i].top, bands[i - 1].bottom);
            }
            for (const auto& [top, bottom] : c.page.lineRows)
                EXPECT_FALSE(bands[i].bottom > top && bands[i].bottom < bottom)
                    << "cut at row " << bands[i].bottom << " through the line at rows " << top << "-" << bottom;
        }
        // Every drawn line lies in a band; a band of nothing but blank rows is not read.
        EXPECT_GE(bands.back().bottom, c.page.lineRows.back().second);
        if (c.page.blankBelow > 0) {
            EXPECT_LT(bands.back().top, c.page.lineRows.back().first);
        }
    }
}

// Read in bands, a page gives the very lines the whole picture gives, in the same order, whether
// the bands are read side by side or (cores busy) one after another; the page's last line sits
// right above the blank area, and each paragraph's first line right below a cut.
TEST(TesseractTextRecognizerBands, BandsReadTheLinesTheWholePictureReads)
{
    DrawnPage page;
    page.paragraphs = 9;
    page.blankBelow = 200;
    page.draw();
    ASSERT_GE(bandsOfDrawnPage(page).size(), 3u);
    TesseractTextRecognizer whole({}, 1);
    TesseractTextRecognizer banded;
    const auto expected = whole.recognizeText(page.picture, TextRecognitionLevel::fast, true, {});
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->size(), page.lineRows.size()) << texts(*expected).join(QStringLiteral(" | ")).toStdString();
    const auto observed = banded.recognizeText(page.picture, TextRecognitionLevel::fast, true, {});
    ASSERT_TRUE(observed);
    EXPECT_EQ(texts(*observed), texts(*expected));

    // A cancelled banded read gives none, like a whole one.
    CancellationSource cancel;
    banded.setProgressObserver([&](int) { cancel.cancel(); });
    EXPECT_FALSE(banded.recognizeText(page.picture, TextRecognitionLevel::fast, true, cancel.token()));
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
