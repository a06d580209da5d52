#pragma once
// Reading and clicking what another program draws on the test desktop, as a user would: the
// screen is grabbed, its words are found by text recognition with their boxes, and a click goes
// to the middle of a phrase through the X server's test extension (xdotool).

#include "DesktopSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <optional>
#include <vector>

namespace lq::desktoptest {

struct ScreenWord {
    QString text;
    /// In screen coordinates.
    QRect box;
};

/// An X window's frame on the screen, from xdotool; empty when it is not there.
inline QRect windowGeometry(const QString& window)
{
    const QString shell = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        const QString value = line.section(QLatin1Char('='), 1);
        if (line.startsWith(QLatin1String("X="))) x = value.toInt();
        if (line.startsWith(QLatin1String("Y="))) y = value.toInt();
        if (line.startsWith(QLatin1String("WIDTH="))) w = value.toInt();
        if (line.startsWith(QLatin1String("HEIGHT="))) h = value.toInt();
    }
    return QRect(x, y, w, h);
}

/// The words of a grey picture, with their boxes in the picture's pixels.
inline std::vector<ScreenWord> recognizeWords(const QImage& picture)
{
    std::vector<ScreenWord> words;
    tesseract::TessBaseAPI engine;
    if (engine.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        ADD_FAILURE() << "the text recognition engine did not start";
        return words;
    }
    engine.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    engine.SetImage(picture.constBits(), picture.width(), picture.height(), 1, int(picture.bytesPerLine()));
    if (engine.Recognize(nullptr) != 0) return words;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (!it) return words;
    do {
        const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!text || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
        words.push_back({QString::fromUtf8(text.get()).trimmed(), QRect(left, top, right - left, bottom - top)});
    } while (it->Next(tesseract::RIL_WORD));
    engine.End();
    return words;
}

/// The words shown in `area` of the screen: first those drawn dark on light, then those drawn
/// bright on anything darker (the bright pixels alone, as ink on white: the engine's own
/// thresholding loses white titles on grey buttons over a dark window). The picture is doubled
/// before recognition: the desktop draws at one pixel per point, small for the engine.
inline std::vector<ScreenWord> wordsOnScreen(const QRect& area)
{
    std::vector<ScreenWord> words;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || area.isEmpty()) return words;
    constexpr int kScale = 2;
    QImage picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                         .toImage()
                         .convertToFormat(QImage::Format_Grayscale8)
                         .scaled(area.size() * kScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            for (int y = 0; y < picture.height(); ++y) {
                uchar* line = picture.scanLine(y);
                for (int x = 0; x < picture.width(); ++x) line[x] = line[x] > 180 ? 0 : 255;
            }
        }
        for (ScreenWord& w : recognizeWords(picture)) {
            w.box = QRect(area.x() + w.box.x() / kScale, area.y() + w.box.y() / kScale, w.box.width() / kScale,
                          w.box.height() / kScale);
            words.push_back(std::move(w));
        }
    }
    return words;
}

/// All recognised words of `area` joined by spaces (what a glance at it reads).
inline QString textOnScreen(const QRect& area)
{
    QStringList out;
    for (const ScreenWord& w : wordsOnScreen(area)) out << w.text;
    return out.join(QLatin1Char(' '));
}

/// Where the phrase (words in a row, compared without case and trailing punctuation) is shown.
inline std::optional<QRect> findPhrase(const std::vector<ScreenWord>& words, const QString& phrase)
{
    const QStringList wanted = phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto same = [](QString seen, const QString& want) {
        while (!seen.isEmpty() && !seen.back().isLetterOrNumber()) seen.chop(1);
        return seen.compare(want, Qt::CaseInsensitive) == 0;
    };
    for (std::size_t i = 0; i + wanted.size() <= words.size(); ++i) {
        bool match = true;
        QRect box;
        for (qsizetype k = 0; k < wanted.size() && match; ++k) {
            match = same(words[i + std::size_t(k)].text, wanted[k]);
            box = box.united(words[i + std::size_t(k)].box);
        }
        if (match) return box;
    }
    return std::nullopt;
}

/// Waits until `phrase` shows in `window` and clicks its middle; false when it never showed.
inline bool clickPhrase(const QString& window, const QString& phrase, double seconds = 15)
{
    std::optional<QRect> box;
    waitUntil([&] { return (box = findPhrase(wordsOnScreen(windowGeometry(window)), phrase)).has_value(); }, seconds);
    if (!box) return false;
    const QPoint c = box->center();
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(c.x()), QString::number(c.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    return true;
}

/// Waits until `phrase` shows in `window`.
inline bool showsPhrase(const QString& window, const QString& phrase, double seconds = 15)
{
    return waitUntil([&] { return findPhrase(wordsOnScreen(windowGeometry(window)), phrase).has_value(); }, seconds);
}

} // namespace lq::desktoptest
