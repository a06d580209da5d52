// Evaluation, layout and painting of an answer-sized view tree: a 480-point card holding 50
// markdown-like blocks (paragraphs with styled runs, headings, bullet lists, code blocks with a
// border and a language label), on a rounded, clipped, shadowed surface, drawn at scale 2.

#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace lq::ui;

namespace {

const Font kBody = Font::system(14);
const Font kLede = Font::system(16);
const Font kEyebrow = Font::system(11, FontWeight::semibold);
const Font kCode = Font::system(12.5, FontWeight::regular, FontDesign::monospaced);
const Font kInlineCode = Font::system(11.5, FontWeight::regular, FontDesign::monospaced);
const Color kFill = Color::primary().opacity(0.05);
const Color kHairline = Color::dynamic({0, 0, 0, 0.06f}, {1, 1, 1, 0.06f});

AttributedText paragraphText(int i)
{
    AttributedText t;
    t.append(QStringLiteral("Paragraph %1 explains the selection in plain words, with ").arg(i));
    t.append("emphasis", {.italic = true});
    t.append(", a ");
    t.append("strong point", {.bold = true});
    t.append(" and ");
    t.append("inline_code()", {.font = kInlineCode, .background = kFill});
    t.append(" so that the line wraps several times inside the card and the layout has real work to do.");
    return t;
}

View paragraph(int i, bool lede)
{
    return Text(paragraphText(i)).font(lede ? kLede : kBody).tracking(lede ? -0.1 : 0).lineSpacing(lede ? 7 : 6)
        .fixedSize(false, true);
}

View heading(int i)
{
    return Text(QStringLiteral("SECTION %1 KEY POINTS").arg(i)).font(kEyebrow).tracking(0.6)
        .foregroundColor(Color::secondary()).fixedSize(false, true);
}

View bulletList(int i)
{
    std::vector<View> rows;
    for (int k = 0; k < 3; ++k) {
        auto marker = Circle().fill(Color::tertiaryLabel()).frame(3.0, 3.0).frame(14.0, std::nullopt, Alignment::leading())
                          .alignmentGuide(VerticalAlignment::firstTextBaseline(),
                                          [](const ViewDimensions& d) { return d[VerticalAlignment::center()] + 4.5; });
        rows.push_back(HStack(0, VerticalAlignment::firstTextBaseline(),
                              {marker, Text(QStringLiteral("Item %1.%2 of a list that wraps onto a second line when "
                                                           "the card is narrow enough").arg(i).arg(k))
                                           .font(kBody).lineSpacing(6).fixedSize(false, true)}));
    }
    return VStack(6, HorizontalAlignment::leading(), std::move(rows));
}

View codeBlock(int i, double scale)
{
    const ShapeGeometry box = ShapeGeometry::roundedRectangle(10, RoundedCornerStyle::continuous);
    return Text(QStringLiteral("func example%1() {\n    let answer = explain(selection)\n    return answer\n}").arg(i))
        .font(kCode).lineSpacing(3).fixedSize(false, true)
        .padding(Edges::vertical, 10).padding(Edges::horizontal, 12)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(kFill)
        .clipShape(box)
        .overlay(Shape(box).strokeBorder(kHairline, hairlineWidth(scale)))
        .overlay(Text("SWIFT").font(Font::system(10, FontWeight::regular, FontDesign::monospaced))
                     .foregroundColor(Color::tertiaryLabel()).padding(Edges::top, 6).padding(Edges::trailing, 8),
                 Alignment::topTrailing());
}

// The card as the panel shows it: the whole answer is evaluated and laid out; `viewport` (when
// set) limits the drawn part to the card's visible height, as its scroll view does.
View answerCard(double scale, std::optional<double> viewport, int streamed = 0)
{
    std::vector<View> blocks;
    for (int i = 0; i < 50; ++i) {
        View block;
        switch (i % 5) {
        case 0: block = heading(i); break;
        case 1: block = paragraph(i, i == 1); break;
        case 2: block = bulletList(i); break;
        case 3: block = paragraph(i, false); break;
        default: block = codeBlock(i, scale); break;
        }
        if (i == 49) block = Text(paragraphText(i).append(QString(streamed % 400, QChar(u'x' + streamed % 3))))
                                 .font(kBody).lineSpacing(6).fixedSize(false, true);
        blocks.push_back(block.padding(Edges::top, i == 0 ? 0 : 10).id(std::int64_t(i)));
    }
    const ShapeGeometry card = ShapeGeometry::roundedRectangle(22, RoundedCornerStyle::continuous);
    View content = VStack(0, HorizontalAlignment::leading(), std::move(blocks))
        .padding(EdgeInsets{16, 18, 8, 18})
        .frame(480.0, std::nullopt, Alignment::topLeading());
    if (viewport) content = content.fixedSize(false, true).frame(480.0, *viewport, Alignment::top()).clipped();
    return content
        .background(Color::dynamic({1, 1, 1, 0.8f}, {0.13f, 0.13f, 0.15f, 0.8f}), card)
        .clipShape(card)
        .shadow(Color::black().opacity(0.22), 8, 0, 2)
        .shadow(Color::black().opacity(0.108), 40, 0, 16);
}

struct Fixture {
    explicit Fixture(double scale, std::optional<double> viewport = std::nullopt)
        : host([this, scale, viewport] { return answerCard(scale, viewport, streamed); })
    {
        host.setDisplayScale(scale);
        host.update();
        const QSizeF s = host.size();
        image = QImage(int(s.width() * scale), int(s.height() * scale), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
    }
    int streamed = 0;
    ViewHost host;
    QImage image;
};

// Re-evaluation with nothing changed: every text layout comes from the cache.
void BM_EvaluateAndLayout(benchmark::State& state)
{
    Fixture f(2);
    for (auto _ : state) {
        f.host.invalidate();
        f.host.update();
        benchmark::DoNotOptimize(f.host.size());
    }
    state.counters["height"] = f.host.size().height();
}
BENCHMARK(BM_EvaluateAndLayout)->Unit(benchmark::kMillisecond);

// A streamed update: the last block's text grows, so it is laid out afresh.
void BM_EvaluateAndLayoutStreaming(benchmark::State& state)
{
    Fixture f(2);
    for (auto _ : state) {
        ++f.streamed;
        f.host.invalidate();
        f.host.update();
        benchmark::DoNotOptimize(f.host.size());
    }
}
BENCHMARK(BM_EvaluateAndLayoutStreaming)->Unit(benchmark::kMillisecond);

// The first evaluation of a new tree: no cached layouts.
void BM_EvaluateAndLayoutCold(benchmark::State& state)
{
    for (auto _ : state) {
        ViewHost host([] { return answerCard(2, std::nullopt); });
        host.setDisplayScale(2);
        host.update();
        benchmark::DoNotOptimize(host.size());
    }
}
BENCHMARK(BM_EvaluateAndLayoutCold)->Unit(benchmark::kMillisecond);

// Painting at scale 2: arg 0 draws the whole 4200-point answer, arg 1 the card's visible 560.
void BM_Paint(benchmark::State& state)
{
    Fixture f(2, state.range(0) ? std::optional<double>(560) : std::nullopt);
    for (auto _ : state) {
        f.image.fill(Qt::transparent);
        QPainter p(&f.image);
        f.host.paint(p);
    }
}
BENCHMARK(BM_Paint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One streamed update as the panel sees it: evaluate, lay out and draw the visible card.
void BM_StreamedFrame(benchmark::State& state)
{
    Fixture f(double(state.range(0)), 560.0);
    for (auto _ : state) {
        ++f.streamed;
        f.host.invalidate();
        f.host.update();
        f.image.fill(Qt::transparent);
        QPainter p(&f.image);
        f.host.paint(p);
    }
}
BENCHMARK(BM_StreamedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
