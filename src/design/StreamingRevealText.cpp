#include "design/StreamingRevealText.h"

#include "base/Text.h"
#include "design/ChunkRevealRenderer.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "ui/Animated.h"
#include "ui/Transaction.h"
#include "ui/Views.h"

#include <algorithm>

using namespace lq::ui;

namespace lq {

const StreamingRevealText::Style StreamingRevealText::Style::body{DSFont::body, 6, 0, DSColor::textPrimary};
const StreamingRevealText::Style StreamingRevealText::Style::lede{DSFont::lede, 7, -0.1, DSColor::textPrimary};
const StreamingRevealText::Style StreamingRevealText::Style::heading{DSFont::eyebrow, 0, 0.6, DSColor::textSecondary};
const StreamingRevealText::Style StreamingRevealText::Style::quote{DSFont::body, 6, 0, DSColor::textSecondary};

namespace {

// Units of `text` from `from` on that are each a character, as long as they last (the units
// before `from` are).
qsizetype simpleUnitsFrom(QStringView text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size() && text::isSimpleUnit(text[i]) && !(text[i] == u'\n' && i > 0 && text[i - 1] == u'\r'))
        ++i;
    return i;
}

// The first UTF-16 unit at which `a` and `b` differ (the shorter length when one starts the other).
qsizetype firstDifference(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    return std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin();
}

// Where the unit-per-character start of `starts`' text ends as a character boundary both the text
// and any text that shares its first `shared` units have: the characters before it are its units.
qsizetype sharedBoundary(const StreamingRevealText::CharacterStarts* starts, qsizetype shared)
{
    if (!starts) return 0;
    // The boundary before the last simple unit depends only on units before it; one before the
    // first difference only on units both texts share.
    return std::max<qsizetype>(0, std::min(starts->simplePrefix(), shared) - 1);
}

} // namespace

void StreamingRevealText::CharacterStarts::follow(const QString& text)
{
    if (text.size() == text_.size() && text.constData() == text_.constData()) return;
    const qsizetype shared = firstDifference(text, text_);
    simple_ = simpleUnitsFrom(text, std::min(simple_, shared));
    text_ = text;
}

std::optional<qsizetype> StreamingRevealText::CharacterStarts::offsetOf(qsizetype index) const
{
    const qsizetype from = std::max<qsizetype>(0, simple_ - 1);
    if (index < 0) return std::nullopt;
    if (index <= from) return index <= text_.size() ? std::optional(index) : std::nullopt;
    const text::GraphemeIndex rest(text_.sliced(from));
    if (index - from > rest.size()) return std::nullopt;
    return from + rest.utf16Offset(index - from);
}

qsizetype StreamingRevealText::CharacterStarts::characterCount() const
{
    const qsizetype from = std::max<qsizetype>(0, simple_ - 1);
    if (simple_ == text_.size()) return text_.size();
    return from + text::characterCount(QStringView(text_).sliced(from));
}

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

bool StreamingRevealText::textDidChange(Chunks& chunks, QStringView newText, QStringView oldText,
                                        const CharacterStarts* starts)
{
    if (newText == oldText) return false;
    // Characters before a boundary both texts share are the same units in both: only the rest is
    // compared character by character.
    const qsizetype from = sharedBoundary(starts, firstDifference(newText, oldText));
    const qsizetype p = from + commonPrefixLength(newText.sliced(from), oldText.sliced(from));
    std::erase_if(chunks.segments, [p](const Segment& s) { return s.start >= p; });
    if (p >= (starts ? starts->characterCount() : text::characterCount(newText))) return false;
    ++chunks.chunkCount;
    chunks.segments.push_back({p, chunks.chunkCount});
    const std::int64_t count = chunks.chunkCount;
    std::erase_if(chunks.segments, [count](const Segment& s) { return isExpired(s.chunk, count); });
    return true;
}

AttributedText StreamingRevealText::chunkedText(const AttributedText& text, const std::vector<Segment>& segments,
                                                const CharacterStarts* starts)
{
    CharacterStarts own;
    if (!starts) {
        own.follow(text.string());
        starts = &own;
    }
    struct Placed {
        qsizetype from;
        std::int64_t chunk;
    };
    std::vector<Placed> valid;
    for (const Segment& s : segments)
        if (const std::optional<qsizetype> at = starts->offsetOf(s.start); at && *at < text.length())
            valid.push_back({*at, s.chunk});
    if (valid.empty()) return text;
    // The marks join the text's own spans; the other attributes of each character stay.
    AttributedText result = text;
    for (std::size_t k = 0; k < valid.size(); ++k) {
        const qsizetype from = valid[k].from;
        const qsizetype to = k + 1 < valid.size() ? valid[k + 1].from : text.length();
        if (to > from) result.addSpan(from, to - from, ChunkRevealAttribute{valid[k].chunk}.attributes());
    }
    return result;
}

View StreamingRevealText::body(ViewContext& ctx) const
{
    auto chunks = ctx.state<Chunks>("chunks", Chunks{});
    auto progress = ctx.state<double>("progress", 0.0);
    // Kept while the view lives; changing it causes no evaluation.
    auto starts = ctx.state<std::shared_ptr<CharacterStarts>>("starts", std::make_shared<CharacterStarts>());
    const MotionSettings motion = ctx.motion();
    const QString plain = text.string();
    (*starts)->follow(plain);

    // Reduce Motion and Low Power are read when the change happens, never cached.
    auto apply = [chunks, progress, motion, starts = *starts](const QString& now, const QString& before) {
        Chunks next = *chunks;
        starts->follow(now);
        if (!textDidChange(next, now, before, starts.get())) {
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

    const AttributedText marked = chunkedText(text, chunks->segments, starts->get());
    const Style s = style;
    const QColor accent = DSColor::accent.toQColor(ctx.colorScheme());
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
