#include "platform/linux/atspi/AtspiEmbeddedText.h"

#include <algorithm>

namespace lq::atspi {
namespace {

// Deeper than any page nests its blocks and links; a loop in a broken tree stops here.
constexpr int kMaxDepth = 64;

// An element whose own text is only object characters (and spaces) holds blocks, one per
// character: their texts go on lines of their own. Elsewhere an object sits inside a line (a link).
bool holdsBlocks(const QString& own)
{
    for (QChar c : own) {
        if (c != kObjectCharacter && !c.isSpace()) return false;
    }
    return true;
}

// Two texts that meet with no white space between them.
bool meetsWithoutSpace(const QString& before, QStringView next)
{
    return !before.isEmpty() && !before.back().isSpace() && !next.isEmpty() && !next.front().isSpace();
}

// What sets an element apart from the text it meets: a line break for a block, a space for a field.
QChar separatorFor(Flow flow)
{
    switch (flow) {
    case Flow::run:
    case Flow::inLine: return {};
    case Flow::field: return u' ';
    case Flow::block: return u'\n';
    }
    return {};
}

} // namespace

qsizetype ExpandedText::toExpanded(qsizetype at) const
{
    // The last object before `at`: the own text resumes right after its child's text.
    auto after = std::lower_bound(pieces.begin(), pieces.end(), at, [](const Piece& p, qsizetype o) { return p.own < o; });
    if (after == pieces.begin()) return std::min(at, qsizetype(text.size()));
    const Piece& last = *std::prev(after);
    return std::min(last.end + last.after + (at - last.own - 1), qsizetype(text.size()));
}

const ExpandedText::Piece* ExpandedText::pieceAt(qsizetype at) const
{
    auto it = std::lower_bound(pieces.begin(), pieces.end(), at, [](const Piece& p, qsizetype o) { return p.own < o; });
    return it != pieces.end() && it->own == at ? &*it : nullptr;
}

std::vector<std::optional<QString>> HypertextSource::texts(const std::vector<Obj>& objs)
{
    std::vector<std::optional<QString>> out(objs.size());
    for (std::size_t i = 0; i < objs.size() && !exhausted(); ++i) out[i] = text(objs[i]);
    return out;
}

std::vector<std::vector<Obj>> HypertextSource::childrenOf(const std::vector<Obj>& objs)
{
    std::vector<std::vector<Obj>> out(objs.size());
    for (std::size_t i = 0; i < objs.size() && !exhausted(); ++i) out[i] = children(objs[i]);
    return out;
}

std::vector<std::vector<Obj>> HypertextSource::embeddedOf(const std::vector<std::pair<Obj, QString>>& elements)
{
    std::vector<std::vector<Obj>> out(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& [obj, own] = elements[i];
        for (qsizetype at = 0; at < own.size() && !exhausted(); ++at)
            if (own.at(at) == kObjectCharacter) out[i].push_back(embedded(obj, own, at));
    }
    return out;
}

std::optional<ExpandedText> EmbeddedText::expand(const Obj& obj)
{
    auto own = source_.text(obj);
    if (!own) return std::nullopt;
    readAhead(obj, *own);
    return *expandWithin(obj, *own, 0);
}

void EmbeddedText::readAhead(const Obj& root, const QString& own)
{
    source_.rolesWanted(controlLevels_.has_value());
    // Each level's elements with their texts and depth (the same for all of a level).
    std::vector<std::pair<Obj, QString>> level{{root, own}};
    int allowance = budget_;
    qsizetype characters = own.size();
    for (int depth = 0; depth < kMaxDepth && !level.empty() && allowance > 0 && characters < cap_ && !source_.exhausted(); ++depth) {
        // Whose children the expansion lists: those holding objects, and below the top those
        // offering no text (an inner frame).
        std::erase_if(level, [depth](const auto& element) {
            return !(hasObjects(element.second) || (element.second.isEmpty() && depth > 0));
        });
        std::vector<Obj> reading;
        for (const std::vector<Obj>& kids : objectsOf(level)) {
            for (const Obj& kid : kids) {
                if (kid.isNull()) continue;
                if (allowance-- <= 0) break;
                reading.push_back(kid);
            }
        }
        if (reading.empty() || source_.exhausted()) return;
        const auto read = source_.texts(reading);
        level.clear();
        for (std::size_t i = 0; i < reading.size(); ++i) {
            // A text not read here is asked again when the expansion comes to it.
            if (!read[i]) continue;
            texts_[keyOf(reading[i])] = *read[i];
            characters += read[i]->size();
            level.emplace_back(reading[i], *read[i]);
        }
    }
}

std::vector<std::vector<Obj>> EmbeddedText::objectsOf(const std::vector<std::pair<Obj, QString>>& elements)
{
    std::vector<std::vector<Obj>> kids(elements.size());
    if (elements.empty()) return kids;
    std::vector<Obj> listed;
    for (const auto& element : elements) listed.push_back(element.first);
    const auto lists = source_.childrenOf(listed);
    // Where the children are not the objects one for one (Chromium lists its text runs too), each
    // object is asked for, every element's together.
    std::vector<std::pair<Obj, QString>> unmatched;
    std::vector<std::size_t> unmatchedAt;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& [obj, text] = elements[i];
        children_[keyOf(obj)] = lists[i];
        const qsizetype objects = text.count(kObjectCharacter);
        if (text.isEmpty() || qsizetype(lists[i].size()) == objects) {
            kids[i] = lists[i];
        } else if (objects > 0) {
            unmatched.push_back(elements[i]);
            unmatchedAt.push_back(i);
        }
    }
    if (unmatched.empty() || source_.exhausted()) return kids;
    const auto found = source_.embeddedOf(unmatched);
    for (std::size_t j = 0; j < unmatched.size(); ++j) {
        const QString& text = unmatched[j].second;
        auto& known = embedded_[keyOf(unmatched[j].first)];
        std::size_t object = 0;
        for (qsizetype at = 0; at < text.size() && object < found[j].size(); ++at) {
            if (text.at(at) == kObjectCharacter) known.emplace_back(at, found[j][object++]);
        }
        kids[unmatchedAt[j]] = found[j];
    }
    return kids;
}

std::optional<QString> EmbeddedText::textOf(const Obj& obj)
{
    if (const auto it = texts_.find(keyOf(obj)); it != texts_.end()) return it->second;
    return source_.text(obj);
}

std::vector<Obj> EmbeddedText::childrenOf(const Obj& obj)
{
    if (const auto it = children_.find(keyOf(obj)); it != children_.end()) return it->second;
    return source_.children(obj);
}

Obj EmbeddedText::embeddedAt(const Obj& obj, const QString& own, qsizetype at)
{
    // In the order of the own text: found by halving, not by a walk over every object.
    if (const auto it = embedded_.find(keyOf(obj)); it != embedded_.end()) {
        const auto& known = it->second;
        const auto found = std::lower_bound(known.begin(), known.end(), at, [](const auto& entry, qsizetype o) { return entry.first < o; });
        if (found != known.end() && found->first == at) return found->second;
    }
    return source_.exhausted() ? Obj{} : source_.embedded(obj, own, at);
}

std::vector<Obj> EmbeddedText::objectChildren(const Obj& obj, const QString& own)
{
    const qsizetype objects = own.count(kObjectCharacter);
    if (objects == 0 || (source_.exhausted() && !children_.contains(keyOf(obj)))) return {};
    // Where every child is an embedded object (Firefox leaves its text runs out of the tree), the
    // children in order are the objects in order: one ask instead of three per object. Elsewhere
    // (Chromium lists its text runs as children too) the counts differ.
    auto kids = childrenOf(obj);
    if (qsizetype(kids.size()) != objects) return {};
    return kids;
}

std::shared_ptr<const ExpandedText> EmbeddedText::expandWithin(const Obj& obj, const QString& text, int depth)
{
    auto out = std::make_shared<ExpandedText>();
    // An element with no text of its own may still hold others' (Firefox's inner frame offers no
    // text and holds its page as a child): each child then stands as a block.
    std::vector<Obj> kids;
    if (text.isEmpty() && depth > 0 && (!source_.exhausted() || children_.contains(keyOf(obj)))) kids = childrenOf(obj);
    const QString own = kids.empty() ? text : QString(qsizetype(kids.size()), kObjectCharacter);
    if (kids.empty()) kids = objectChildren(obj, own);
    out->own = own;
    // Objects alone are blocks, unless they are the runs of a laid-out line (told by the first).
    bool blocks = holdsBlocks(own);
    // How the last piece sits, while the text still ends with it (asked at most once).
    std::optional<Flow> lastFlow;
    const auto endsWithPiece = [&] { return !out->pieces.empty() && out->pieces.back().end == out->text.size(); };
    const auto lastPieceFlow = [&] {
        if (!lastFlow) lastFlow = flowOf(out->pieces.back().child);
        return *lastFlow;
    };
    const auto appendOwn = [&](QStringView segment) {
        // Text right after a field or a block (Chromium leaves out the white space around them).
        if (endsWithPiece() && meetsWithoutSpace(out->text, segment)) {
            if (const QChar separator = separatorFor(lastPieceFlow()); !separator.isNull()) {
                out->text.append(separator);
                out->pieces.back().after = 1;
            }
        }
        out->text.append(segment);
    };
    qsizetype from = 0;
    std::size_t object = 0;
    for (qsizetype i = 0; i < own.size(); ++i) {
        if (own.at(i) != kObjectCharacter) continue;
        const std::size_t index = object++;
        appendOwn(QStringView(own).mid(from, i - from));
        from = i + 1;
        if (blocks && !out->text.isEmpty() && !out->text.back().isSpace()) out->text.append(u'\n');
        ExpandedText::Piece piece;
        piece.own = i;
        std::optional<Flow> flow;
        // Past the budget, the cap or the time, the rest of the objects are left out (never sent as
        // object characters); past the time, what was read ahead is still taken, nothing more asked.
        if (depth < kMaxDepth && budget_ > 0 && out->text.size() < cap_) {
            const bool late = source_.exhausted();
            piece.child = index < kids.size() ? kids[index] : embeddedAt(obj, own, i);
            if (!piece.child.isNull() && (!late || texts_.contains(keyOf(piece.child)))) {
                --budget_;
                // A child that offers no text may still hold elements that do (an inner frame).
                const QString childText = textOf(piece.child).value_or(QString());
                const bool asked = controlLevels_ && (depth < *controlLevels_ || childText.isEmpty() || isOnlyObjects(childText));
                if (!(asked && source_.isControl(piece.child)))
                    piece.inner = expandWithin(piece.child, childText, depth + 1);
                if (blocks && index == 0 && own.size() > 1 && flowOf(piece.child) == Flow::run) blocks = false;
                // A field or a block meeting the text before it: set apart as the page shows it.
                if (piece.inner && !blocks && meetsWithoutSpace(out->text, piece.inner->text)) {
                    flow = flowOf(piece.child);
                    if (*flow == Flow::inLine && endsWithPiece()) flow = std::max(*flow, lastPieceFlow());
                    QChar separator = separatorFor(*flow);
                    // Runs are one line's pieces until one shows on another line than the run before.
                    if (*flow == Flow::run && endsWithPiece() && lastPieceFlow() == Flow::run
                        && onAnotherLine(out->pieces.back().child, piece.child))
                        separator = u'\n';
                    if (!separator.isNull()) out->text.append(separator);
                }
            }
        }
        piece.start = out->text.size();
        if (piece.inner) out->text.append(piece.inner->text);
        piece.end = out->text.size();
        out->pieces.push_back(std::move(piece));
        lastFlow = flow;
    }
    appendOwn(QStringView(own).mid(from));
    return out;
}

bool EmbeddedText::onAnotherLine(const Obj& before, const Obj& next)
{
    if (source_.exhausted()) return false;
    const auto above = source_.placeOf(before);
    const auto below = above ? source_.placeOf(next) : std::nullopt;
    if (!above || !below || above->isEmpty() || below->isEmpty()) return false;
    // The next run's middle outside the earlier run's height: a line below (or a column beside).
    const double middle = below->center().y();
    return middle < above->top() || middle > above->bottom();
}

Flow EmbeddedText::flowOf(const Obj& obj)
{
    return obj.isNull() || source_.exhausted() ? Flow::inLine : source_.flow(obj);
}

std::optional<text::Utf16Range> EmbeddedText::selection(const Obj& obj, const ExpandedText& expanded)
{
    return selectionWithin(obj, expanded, 0);
}

std::optional<text::Utf16Range> EmbeddedText::selectionWithin(const Obj& obj, const ExpandedText& expanded, int depth)
{
    const auto own = source_.selection(obj, expanded.own);
    if (!own) return std::nullopt;
    qsizetype start = expanded.toExpanded(own->location);
    qsizetype end = expanded.toExpanded(own->end());
    if (own->length > 0) {
        const auto inner = [&](const ExpandedText::Piece& piece) -> std::optional<text::Utf16Range> {
            if (!piece.inner || depth + 1 >= kMaxDepth) return std::nullopt;
            return selectionWithin(piece.child, *piece.inner, depth + 1);
        };
        if (const auto* first = expanded.pieceAt(own->location)) {
            const auto within = inner(*first);
            start = within ? first->start + within->location : first->start;
        }
        if (const auto* last = expanded.pieceAt(own->end() - 1)) {
            const auto within = inner(*last);
            end = within ? last->start + within->end() : last->end;
        }
    }
    return text::Utf16Range{start, std::max<qsizetype>(0, end - start)};
}

Obj EmbeddedText::selectionHolder(const Obj& obj)
{
    Obj current = obj;
    auto own = source_.text(current);
    if (!own) return current;
    auto selected = source_.selection(current, *own);
    for (int depth = 0; depth < kMaxDepth && !source_.exhausted(); ++depth) {
        if (!selected || selected->length != 1 || own->at(selected->location) != kObjectCharacter) return current;
        // One object: asked for on its own (a long list of children costs more than its three asks).
        const Obj child = source_.embedded(current, *own, selected->location);
        if (child.isNull()) return current;
        auto childText = source_.text(child);
        if (!childText) return current;
        auto childSelected = source_.selection(child, *childText);
        if (!childSelected || childSelected->length == 0) return current;
        current = child;
        own = std::move(childText);
        selected = childSelected;
    }
    return current;
}

std::pair<Obj, text::Utf16Range> EmbeddedText::ownRange(const Obj& obj, const ExpandedText& expanded,
                                                        text::Utf16Range range) const
{
    const auto& pieces = expanded.pieces;
    // The first piece whose child's text ends at or after the range's start (after it, for a
    // range of text: one that starts where a child ends lies in the next child).
    const bool text = range.length > 0;
    auto it = std::lower_bound(pieces.begin(), pieces.end(), range.location, [text](const ExpandedText::Piece& p, qsizetype at) {
        return p.end < at || (text && p.end == at);
    });
    if (it != pieces.end() && it->inner && it->start <= range.location && range.end() <= it->end && it->end > it->start)
        return ownRange(it->child, *it->inner, {range.location - it->start, range.length});

    // An offset of the expanded text in the own text: one inside a child's text is its object character.
    const auto toOwn = [&](qsizetype at, bool isEnd) {
        auto next = std::upper_bound(pieces.begin(), pieces.end(), at,
                                     [](qsizetype o, const ExpandedText::Piece& p) { return o < p.start; });
        if (next == pieces.begin()) return std::min(at, qsizetype(expanded.own.size()));
        const auto& piece = *std::prev(next);
        if (at < piece.end || (isEnd && at == piece.end)) return piece.own + (isEnd && at > piece.start ? 1 : 0);
        return std::min(piece.own + 1 + std::max<qsizetype>(0, at - piece.end - piece.after), qsizetype(expanded.own.size()));
    };
    const qsizetype start = toOwn(range.location, false);
    const qsizetype end = std::max(start, toOwn(range.end(), true));
    return {obj, {start, end - start}};
}

std::vector<std::pair<Obj, text::Utf16Range>> EmbeddedText::ownRuns(const Obj& obj, const ExpandedText& expanded,
                                                                     text::Utf16Range range, std::size_t limit) const
{
    std::vector<std::pair<Obj, text::Utf16Range>> runs;
    const qsizetype end = range.end();
    qsizetype cursor = range.location;
    // The element's own text from `cursor` to `to` (no object in it); white space between blocks
    // has nothing to measure.
    const auto ownText = [&](qsizetype to) {
        if (to > cursor && !QStringView(expanded.text).mid(cursor, to - cursor).trimmed().isEmpty() && runs.size() < limit)
            runs.push_back(ownRange(obj, expanded, {cursor, to - cursor}));
    };
    const auto& pieces = expanded.pieces;
    auto it = std::lower_bound(pieces.begin(), pieces.end(), cursor,
                               [](const ExpandedText::Piece& p, qsizetype at) { return p.end <= at; });
    for (; it != pieces.end() && cursor < end && runs.size() < limit; ++it) {
        if (it->start >= end) break;
        ownText(std::min(it->start, end));
        cursor = std::max(cursor, it->start);
        const qsizetype to = std::min(end, it->end);
        if (it->inner && to > cursor) {
            auto inner = ownRuns(it->child, *it->inner, {cursor - it->start, to - cursor}, limit - runs.size());
            runs.insert(runs.end(), inner.begin(), inner.end());
        }
        cursor = std::max(cursor, it->end);
    }
    ownText(end);
    return runs;
}

QRectF EmbeddedText::runsBounds(const std::vector<std::optional<QRectF>>& measured)
{
    QRectF bounds;
    for (const auto& run : measured) {
        // A run unmeasured or not answered leaves the whole unknown: a part is not the whole.
        if (!run || run->isEmpty()) return {};
        bounds = bounds.isEmpty() ? *run : bounds.united(*run);
    }
    return bounds;
}

QRectF EmbeddedText::settledRunsBounds(const std::vector<std::optional<QRectF>>& first,
                                       const std::vector<std::optional<QRectF>>& second)
{
    if (first != second) return {};
    return runsBounds(first);
}

} // namespace lq::atspi
