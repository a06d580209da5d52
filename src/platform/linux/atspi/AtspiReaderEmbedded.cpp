// The reads of texts with embedded objects: a browser's document reports its paragraphs (and a
// paragraph its links) as object characters, and its selection as the characters it touches.

#include "platform/linux/atspi/AtspiEmbeddedText.h"
#include "platform/linux/atspi/AtspiReader.h"
#include "platform/linux/atspi/AtspiRoles.h"
#include "platform/linux/atspi/AtspiTreeReader.h"

#include "platform/AccessibilityNames.h"

#include <atspi/atspi-constants.h>

#include <limits>
#include <map>

namespace lq::atspi {
namespace {

// How many elements one read expands, and for how long: a page of thousands of links gives its
// first ones; the rest of its text is left out rather than holding up the capture.
constexpr int kExpansionElementBudget = 2000;
constexpr auto kExpansionTime = std::chrono::milliseconds(1500);
// A selection's rectangle is the union of its runs: a few links, not a page of them (the first and the last).
constexpr std::size_t kBoundsRunLimit = 16;
// The expansion that leaves no control out (those of a document's text leave out some).
constexpr int kAllControls = -1;

// How an element of this role sits in the text around it.
Flow flowOfRole(std::uint32_t role)
{
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_LIST_BOX:
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_LABEL:
        return Flow::field;
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_ARTICLE:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_DESCRIPTION_LIST:
    case ATSPI_ROLE_DESCRIPTION_TERM:
    case ATSPI_ROLE_DESCRIPTION_VALUE:
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_SEPARATOR:
    case ATSPI_ROLE_INTERNAL_FRAME:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_LANDMARK:
    case ATSPI_ROLE_HEADER:
    case ATSPI_ROLE_FOOTER:
        return Flow::block;
    default:
        return Flow::inLine;
    }
}

} // namespace

// The application's texts as EmbeddedText asks for them, each read once per read.
class Reader::Hypertext final : public HypertextSource {
public:
    explicit Hypertext(Reader& reader) : reader_(reader), end_(std::chrono::steady_clock::now() + kExpansionTime) {}

    void seed(const Obj& obj, const TextSnapshot& all) { texts_[key(obj)] = all; }
    const TextSnapshot* snapshot(const Obj& obj)
    {
        if (auto it = texts_.find(key(obj)); it != texts_.end()) return &it->second;
        if (!(reader_.interfaces(obj) & kText)) return nullptr;
        auto all = reader_.wholeText(obj);
        if (!all) return nullptr;
        return &(texts_[key(obj)] = std::move(*all));
    }

    std::optional<QString> text(const Obj& obj) override
    {
        const TextSnapshot* all = snapshot(obj);
        if (!all) return std::nullopt;
        return all->text;
    }

    std::optional<text::Utf16Range> selection(const Obj& obj, const QString& text) override
    {
        const TextSnapshot* all = snapshot(obj);
        if (!all) return std::nullopt;
        Error error;
        Variant count = reader_.call(obj, kTextIface, "GetNSelections", nullptr, "(i)", error);
        if (!count) return std::nullopt;
        gint32 n = 0;
        g_variant_get(count.get(), "(i)", &n);
        if (n <= 0) return std::nullopt;
        Variant range = reader_.call(obj, kTextIface, "GetSelection", g_variant_new("(i)", gint32(0)), "(ii)", error);
        if (!range) return std::nullopt;
        gint32 a = 0, b = 0;
        g_variant_get(range.get(), "(ii)", &a, &b);
        return all->units.toUtf16Range(text, std::min(a, b), std::max(a, b));
    }

    Obj embedded(const Obj& obj, const QString& text, qsizetype at) override
    {
        const TextSnapshot* all = snapshot(obj);
        if (!all || !(reader_.interfaces(obj) & kHypertext)) return {};
        const qsizetype offset = all->units.fromUtf16Range(text, {at, 1}).first;
        Error error;
        Variant index = reader_.call(obj, kHypertextIface, "GetLinkIndex", g_variant_new("(i)", gint32(offset)), "(i)", error);
        if (!index) return {};
        gint32 link = -1;
        g_variant_get(index.get(), "(i)", &link);
        if (link < 0) return {};
        Variant linkRef = reader_.call(obj, kHypertextIface, "GetLink", g_variant_new("(i)", link), "((so))", error);
        if (!linkRef) return {};
        Variant linkObj(g_variant_get_child_value(linkRef.get(), 0));
        const Obj hyperlink = objFrom(linkObj.get());
        if (hyperlink.isNull()) return {};
        Variant child = reader_.call(hyperlink, kHyperlinkIface, "GetObject", g_variant_new("(i)", gint32(0)), "((so))", error);
        if (!child) return {};
        Variant childObj(g_variant_get_child_value(child.get(), 0));
        return objFrom(childObj.get());
    }

    std::vector<Obj> children(const Obj& obj) override { return reader_.children(obj); }

    void rolesWanted(bool wanted) override { rolesWanted_ = wanted; }

    std::vector<std::optional<QString>> texts(const std::vector<Obj>& objs) override
    {
        // Those read already are not asked again.
        std::vector<Obj> unknown;
        for (const Obj& obj : objs)
            if (!texts_.contains(key(obj))) unknown.push_back(obj);
        auto reader = unknown.empty() ? std::nullopt : ahead();
        const auto read = reader ? reader->texts(unknown, rolesWanted_) : std::vector<std::optional<QString>>(unknown.size());
        for (std::size_t i = 0; i < unknown.size(); ++i) {
            if (read[i]) texts_[key(unknown[i])] = TextSnapshot{*read[i], {}, read[i]->size()};
        }
        std::vector<std::optional<QString>> out(objs.size());
        for (std::size_t i = 0; i < objs.size(); ++i) {
            if (const auto it = texts_.find(key(objs[i])); it != texts_.end()) out[i] = it->second.text;
        }
        return out;
    }

    std::vector<std::vector<Obj>> childrenOf(const std::vector<Obj>& objs) override
    {
        auto reader = ahead();
        auto lists = reader ? reader->children(objs) : std::vector<std::optional<std::vector<Obj>>>(objs.size());
        std::vector<std::vector<Obj>> out(objs.size());
        // What could not be asked together (an element that may hold countless children) is asked alone.
        for (std::size_t i = 0; i < objs.size(); ++i) out[i] = lists[i] ? std::move(*lists[i]) : reader_.children(objs[i]);
        return out;
    }

    std::vector<std::vector<Obj>> embeddedOf(const std::vector<std::pair<Obj, QString>>& elements) override
    {
        std::vector<std::pair<Obj, std::vector<std::int32_t>>> asked;
        asked.reserve(elements.size());
        for (const auto& [obj, own] : elements) {
            std::vector<std::int32_t> offsets;
            const TextSnapshot* all = (reader_.interfaces(obj) & kHypertext) ? snapshot(obj) : nullptr;
            for (qsizetype at = 0; all && at < own.size(); ++at) {
                if (own.at(at) == kObjectCharacter) offsets.push_back(std::int32_t(all->units.fromUtf16Range(own, {at, 1}).first));
            }
            asked.emplace_back(obj, std::move(offsets));
        }
        if (auto reader = ahead()) return reader->embedded(asked);
        return std::vector<std::vector<Obj>>(elements.size());
    }

    Flow flow(const Obj& obj) override
    {
        const auto role = reader_.role(obj);
        if (!role) return Flow::inLine;
        // A section is any element without a role of its own: a division, or a span inside a line
        // (Firefox's PDF viewer lays its text out as one span per word). Its layout tells them apart.
        if (*role == ATSPI_ROLE_SECTION && isInlineElement(obj)) return Flow::run;
        return flowOfRole(*role);
    }

    std::optional<QRectF> placeOf(const Obj& obj) override { return reader_.extents(obj); }

    bool isControl(const Obj& obj) override
    {
        const auto role = reader_.role(obj);
        return role
            && (*role == ATSPI_ROLE_PUSH_BUTTON || *role == ATSPI_ROLE_TOGGLE_BUTTON || *role == ATSPI_ROLE_MENU
                || holdsCommandsOnly(*role));
    }

    bool exhausted() const override
    {
        return reader_.deadline_.remainingMs() <= 0 || std::chrono::steady_clock::now() >= end_;
    }

private:
    static std::string key(const Obj& obj) { return obj.bus + obj.path; }

    /// A reader of many elements at once, for what is left of this read's time; none once it is up.
    std::optional<TreeReader> ahead()
    {
        const auto untilEnd = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        const double seconds = std::min<double>(reader_.deadline_.remainingMs(), double(untilEnd.count())) / 1000.0;
        if (seconds <= 0) return std::nullopt;
        static const AXTreeRequest nothingMore;
        return std::optional<TreeReader>(std::in_place, reader_.bus_, nothingMore, seconds, seconds);
    }

    bool isInlineElement(const Obj& obj)
    {
        Error error;
        Variant reply = reader_.call(obj, kAccessibleIface, "GetAttributes", nullptr, "(a{ss})", error);
        if (!reply) return false;
        Variant attributes(g_variant_get_child_value(reply.get(), 0));
        const gchar* display = nullptr;
        if (g_variant_lookup(attributes.get(), "display", "&s", &display))
            return std::string_view(display).starts_with("inline");
        // Positioned text (a PDF viewer's words) names no layout, only its tag.
        const gchar* tag = nullptr;
        return g_variant_lookup(attributes.get(), "tag", "&s", &tag) && std::string_view(tag) == "span";
    }

    Reader& reader_;
    const std::chrono::steady_clock::time_point end_;
    bool rolesWanted_ = false;
    std::map<std::string, TextSnapshot> texts_;
};

std::optional<Reader::TextSnapshot> Reader::wholeText(const Obj& obj)
{
    // -1 reads to the text's end. The character count tells the application's units apart only
    // in a text with surrogate pairs; an empty answer may be a toolkit that does not know -1.
    Error error;
    Variant reply = call(obj, kTextIface, "GetText", g_variant_new("(ii)", gint32(0), gint32(-1)), "(s)", error);
    if (!reply) return fullText(obj);
    const gchar* s = nullptr;
    g_variant_get(reply.get(), "(&s)", &s);
    QString text = QString::fromUtf8(s ? s : "");
    if (text.isEmpty() || codepoints::count(text) != text.size()) return fullText(obj);
    const qsizetype count = text.size();
    return TextSnapshot{std::move(text), {}, count};
}

std::shared_ptr<const ExpandedText> Reader::expansion(const Obj& obj, const TextSnapshot& all, Hypertext& source,
                                                      EmbeddedText& embedded, int variant)
{
    if (auto known = bus_.recentExpansion(obj, variant); known && known->own == all.text) return known;
    auto expanded = embedded.expand(obj);
    if (!expanded) return nullptr;
    auto shared = std::make_shared<const ExpandedText>(std::move(*expanded));
    // A text cut short by the time is not taken for the whole by the next read.
    if (!source.exhausted()) bus_.rememberExpansion(obj, variant, shared);
    return shared;
}

Obj Reader::selectionHolder(const Obj& obj)
{
    if ((interfaces(obj) & (kText | kHypertext)) != (kText | kHypertext)) return obj;
    Hypertext source(*this);
    return EmbeddedText(source, kExpansionElementBudget, text::kCharacterCap).selectionHolder(obj);
}

std::optional<QString> Reader::expandedText(const Obj& obj)
{
    // A document's controls and status sit a level or two below it (a PDF's "Finished loading" in
    // a region of its own); a page's region is asked only of the elements holding others.
    const auto objRole = role(obj);
    const int controlLevels = objRole && isDocumentRole(*objRole) ? 2 : 0;
    auto all = fullText(obj);
    if (!all) return std::nullopt;
    if (!(interfaces(obj) & kHypertext) || !EmbeddedText::hasObjects(all->text)) return all->text;
    Hypertext source(*this);
    source.seed(obj, *all);
    EmbeddedText embedded(source, kExpansionElementBudget, text::kCharacterCap);
    embedded.leaveOutControls(controlLevels);
    const auto expanded = expansion(obj, *all, source, embedded, controlLevels);
    if (!expanded) return std::nullopt;
    return expanded->text;
}

std::optional<AXResult> Reader::embeddedTextRead(const Obj& obj, const TextSnapshot& all, QStringView name)
{
    if (!EmbeddedText::hasObjects(all.text)) return std::nullopt;
    Hypertext source(*this);
    source.seed(obj, all);
    EmbeddedText embedded(source, kExpansionElementBudget, text::kCharacterCap);
    const auto expanded = expansion(obj, all, source, embedded, kAllControls);
    if (!expanded) return fail();
    const qsizetype size = expanded->text.size();
    if (name == AXAttribute::value) return AXValue(expanded->text);
    if (name == AXAttribute::numberOfCharacters) return AXValue::number(double(size));
    if (name == AXAttribute::visibleCharacterRange) return AXValue(text::Utf16Range{0, size});
    const auto selected = embedded.selection(obj, *expanded);
    if (name == AXAttribute::selectedText) return AXValue(selected ? expanded->text.mid(selected->location, selected->length) : QString());
    if (selected) return AXValue(*selected);
    // Nothing selected: the caret, in the expanded text.
    Variant caret = property(obj, kTextIface, "CaretOffset");
    if (!caret || !g_variant_is_of_type(caret.get(), G_VARIANT_TYPE_INT32)) return fail();
    const gint32 offset = g_variant_get_int32(caret.get());
    if (offset < 0) return AXError::noValue;
    const qsizetype at = expanded->toExpanded(all.units.toUtf16Range(all.text, offset, offset).location);
    return AXValue(text::Utf16Range{at, 0});
}

std::optional<AXResult> Reader::embeddedRangeRead(const Obj& obj, const TextSnapshot& all, QStringView name,
                                                  text::Utf16Range range)
{
    if (!EmbeddedText::hasObjects(all.text)) return std::nullopt;
    Hypertext source(*this);
    source.seed(obj, all);
    EmbeddedText embedded(source, kExpansionElementBudget, text::kCharacterCap);
    const auto expanded = expansion(obj, all, source, embedded, kAllControls);
    if (!expanded) return fail();
    if (range.end() > expanded->text.size()) return AXError::illegalArgument;
    if (name == AXParameterizedAttribute::stringForRange) return AXValue(expanded->text.mid(range.location, range.length));
    if (name == AXParameterizedAttribute::attributedStringForRange)
        return AXValue(AXAttributedString{expanded->text.mid(range.location, range.length)});

    // Bounds: each run asked of the element whose own text holds it (a range over a link measures
    // 0x0 in both browsers), the runs' union the answer.
    auto runs = embedded.ownRuns(obj, *expanded, range, std::numeric_limits<std::size_t>::max());
    // The first runs and the last: their union spans the range however many lie between.
    if (runs.size() > kBoundsRunLimit)
        runs.erase(runs.begin() + std::ptrdiff_t(kBoundsRunLimit / 2), runs.end() - std::ptrdiff_t(kBoundsRunLimit / 2));
    // A caret or white space only: the place where it stands.
    if (runs.empty()) runs.push_back(embedded.ownRange(obj, *expanded, range));
    // Every run's range in its holder's own units (the holders' texts asked together); a run whose
    // holder offers no text is not asked.
    std::vector<Obj> holders;
    for (const auto& run : runs)
        if (std::find(holders.begin(), holders.end(), run.first) == holders.end()) holders.push_back(run.first);
    source.texts(holders);
    std::vector<std::pair<Obj, std::pair<std::int32_t, std::int32_t>>> ranges;
    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& [holder, own] = runs[i];
        if (const TextSnapshot* holderText = source.snapshot(holder)) {
            const auto [start, end] = holderText->units.fromUtf16Range(holderText->text, own);
            ranges.push_back({holder, {std::int32_t(start), std::int32_t(end)}});
            asked.push_back(i);
        }
    }
    // The runs are measured together, each in a message of its own.
    const auto measure = [&] {
        std::vector<std::optional<QRectF>> measured(runs.size());
        const double seconds = deadline_.remainingMs() / 1000.0;
        if (seconds <= 0 || ranges.empty()) return measured;
        static const AXTreeRequest nothingMore;
        const auto extents = TreeReader(bus_, nothingMore, seconds, seconds).rangeExtents(ranges);
        for (std::size_t k = 0; k < asked.size(); ++k) measured[asked[k]] = extents[k];
        return measured;
    };
    const auto measured = measure();
    // None answered: a slow application's, or none offering text to measure.
    if (std::none_of(measured.begin(), measured.end(), [](const auto& run) { return run.has_value(); }))
        return deadline_.remainingMs() <= 0 ? AXResult(AXError::cannotComplete) : fail();
    if (runs.size() == 1) return AXValue(EmbeddedText::runsBounds(measured));
    // Runs over several elements are measured twice and taken only when both rounds agree.
    return AXValue(EmbeddedText::settledRunsBounds(measured, measure()));
}

} // namespace lq::atspi
