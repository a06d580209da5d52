#include "design/StreamingRevealText.h"

#include "base/Text.h"
#include "design/ChunkRevealRenderer.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "ui/Animated.h"
#include "ui/Transaction.h"
#include "ui/Views.h"

#include <algorithm>

namespace lq {

using namespace ui;

const StreamingRevealText::Style StreamingRevealText::Style::body{DSFont::body, 6, 0, DSColor::textPrimary};
const StreamingRevealText::Style StreamingRevealText::Style::lede{DSFont::lede, 7, -0.1, DSColor::textPrimary};
const StreamingRevealText::Style StreamingRevealText::Style::heading{DSFont::eyebrow, 0, 0.6, DSColor::textSecondary};
const StreamingRevealText::Style StreamingRevealText::Style::quote{DSFont::body, 6, 0, DSColor::textSecondary};

qsizetype StreamingRevealText::commonPrefixLength(QStringView a, QStringView b)
{
    const text::GraphemeIndex ia(a.toString());
    const text::GraphemeIndex ib(b.toString());
    const qsizetype n = std::min(ia.size(), ib.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QStringView ca = ia.view(i, i + 1);
        const QStringView cb = ib.view(i, i + 1);
        if (ca == cb) continue;
        if (ca.toString().normalized(QString::NormalizationForm_C) != cb.toString().normalized(QString::NormalizationForm_C))
            return i;
    }
    return n;
}

bool StreamingRevealText::textDidChange(Chunks& chunks, QStringView newText, QStringView oldText)
{
    if (newText == oldText) return false;
    const qsizetype p = commonPrefixLength(newText, oldText);
    std::erase_if(chunks.segments, [p](const Segment& s) { return s.start >= p; });
    if (p >= text::characterCount(newText)) return false;
    ++chunks.chunkCount;
    chunks.segments.push_back({p, chunks.chunkCount});
    const std::int64_t count = chunks.chunkCount;
    std::erase_if(chunks.segments, [count](const Segment& s) { return isExpired(s.chunk, count); });
    return true;
}

AttributedText StreamingRevealText::chunkedText(const AttributedText& text, const std::vector<Segment>& segments)
{
    const text::GraphemeIndex index(text.string());
    const qsizetype n = index.size();
    std::vector<Segment> valid;
    for (const Segment& s : segments)
        if (s.start >= 0 && s.start < n) valid.push_back(s);
    if (valid.empty()) return text;
    // The marks join the text's own spans; the other attributes of each character stay.
    AttributedText result = text;
    for (std::size_t k = 0; k < valid.size(); ++k) {
        const qsizetype from = index.utf16Offset(valid[k].start);
        const qsizetype to = index.utf16Offset(k + 1 < valid.size() ? valid[k + 1].start : n);
        if (to > from) result.addSpan(from, to - from, ChunkRevealAttribute{valid[k].chunk}.attributes());
    }
    return result;
}

View StreamingRevealText::body(ViewContext& ctx) const
{
    auto chunks = ctx.state<Chunks>("chunks", Chunks{});
    auto progress = ctx.state<double>("progress", 0.0);
    const MotionSettings motion = ctx.motion();

    // Reduce Motion and Low Power are read when the change happens, never cached.
    auto apply = [chunks, progress, motion](const QString& now, const QString& before) {
        Chunks next = *chunks;
        if (!textDidChange(next, now, before)) {
            chunks.set(std::move(next));
            return;
        }
        const double target = double(next.chunkCount);
        // The new chunk and the progress toward it change in one transaction, so they show in one
        // evaluation (the chunk is not animatable; only the progress animates).
        const auto change = [&] {
            chunks.set(std::move(next));
            progress.set(target);
        };
        if (motion.motionAllowed())
            withAnimation(Animation::easeOut(0.25), change);
        else
            withoutAnimation(change);
    };

    const AttributedText marked = chunkedText(text, chunks->segments);
    const Style s = style;
    const QColor accent = DSColor::accent.toQColor(ctx.colorScheme());
    const QString plain = text.string();
    return Animated({{"progress", *progress}},
                    [marked, s, accent](const AnimatedValues& v) {
                        return View(Text(marked).font(s.font).tracking(s.tracking).foregroundColor(s.color))
                            .lineSpacing(s.lineSpacing)
                            .fixedSize(false, true)
                            .textRenderer(std::make_shared<ChunkRevealRenderer>(v["progress"], accent));
                    })
        .textSelection(false)
        .onAppear([apply, plain] { apply(plain, QString()); })
        .onChange<QString>(plain, [apply](const QString& before, const QString& now) { apply(now, before); });
}

} // namespace lq
