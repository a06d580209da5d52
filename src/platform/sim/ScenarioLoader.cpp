/*
 * Loads a JSON scenario into a SimDesktop. Node pairs a JSON value with its path (such as
 * "$.applications[0].windows[1]") and throws Fault on any type or range mismatch; Object also
 * rejects keys the format does not allow. Free functions turn nodes into setup structs for
 * applications, windows, elements, text, scrolling, browsers and copying. Reader::stage walks the
 * root, checks cross-references against the desktop plus what the scenario adds, and queues each
 * change as a closure. Only when the whole file has been read does Reader::read run the queued
 * closures in order. load opens and caps the file, and loadJson parses it and turns a Fault into a
 * ScenarioError.
 */
#include "platform/sim/ScenarioLoader.h"

#include "platform/AccessibilityNames.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimScriptHost.h"
#include "platform/sim/SimTimeline.h"
#include "platform/sim/SimWorkspace.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>

namespace lq {

namespace {

// A fault at one place of the scenario; raised deep in the reader and turned into a
// ScenarioError at the loader's boundary.
struct Fault {
    // The path is built by Node as it descends, so the message points at the exact value, e.g.
    // "$.screens[2].scale".
    QString path;
    QString message;
};

// A JSON value with the path that leads to it.
class Node {
public:
    Node(QJsonValue value, QString path) : value_(std::move(value)), path_(std::move(path)) {}

    const QString& path() const { return path_; }
    const QJsonValue& value() const { return value_; }
    // Throwing never returns, so helpers that must return a value (pick, require) may end with a
    // call to fail.
    [[noreturn]] void fail(const QString& message) const { throw Fault{path_, message}; }

    QJsonObject object() const
    {
        if (!value_.isObject()) fail(QStringLiteral("expected an object"));
        // Returns a copy of the object; the check above guarantees the conversion is not an empty
        // default.
        return value_.toObject();
    }
    QJsonArray array() const
    {
        if (!value_.isArray()) fail(QStringLiteral("expected an array"));
        return value_.toArray();
    }
    QString string() const
    {
        if (!value_.isString()) fail(QStringLiteral("expected a string"));
        return value_.toString();
    }
    /// A string, or an array of strings joined by line feeds (long texts stay readable).
    QString text() const
    {
        // A single string is returned as is; ["a", "b"] becomes "a\nb".
        if (value_.isString()) return value_.toString();
        if (!value_.isArray()) fail(QStringLiteral("expected a string or an array of strings"));
        QStringList lines;
        const auto items = value_.toArray();
        // Each line goes through at(), so a non-string item is reported with its own index, e.g.
        // "$.x.value[3]: expected a string".
        for (qsizetype i = 0; i < items.size(); ++i) lines << at(i).string();
        return lines.join(QLatin1Char('\n'));
    }
    QStringList strings() const
    {
        QStringList list;
        const auto items = array();
        for (qsizetype i = 0; i < items.size(); ++i) list << at(i).string();
        return list;
    }
    bool boolean() const
    {
        if (!value_.isBool()) fail(QStringLiteral("expected true or false"));
        return value_.toBool();
    }
    double number() const
    {
        // QJsonValue holds every JSON number as a double, so integers such as 3 pass here too.
        if (!value_.isDouble()) fail(QStringLiteral("expected a number"));
        return value_.toDouble();
    }
    double seconds() const
    {
        const double s = number();
        // Written as a negated comparison, so a NaN would fail as well as a negative value.
        if (!(s >= 0)) fail(QStringLiteral("expected a duration of 0 seconds or more"));
        return s;
    }
    // The default bounds are those of int32; callers narrow them per field.
    std::int64_t integer(std::int64_t min = std::numeric_limits<std::int32_t>::min(),
                         std::int64_t max = std::numeric_limits<std::int32_t>::max()) const
    {
        const double d = value_.isDouble() ? value_.toDouble() : std::nan("");
        // 2.5 fails the whole-number test, and 3e9 with the default bounds fails the upper limit;
        // the message names both bounds.
        if (!value_.isDouble() || std::trunc(d) != d || d < double(min) || d > double(max))
            fail(QStringLiteral("expected an integer from %1 to %2").arg(min).arg(max));
        // The conversion is exact: the value is whole and lies within bounds that are themselves
        // int64 values.
        return std::int64_t(d);
    }
    std::vector<double> numbers(int count) const
    {
        const QString expected = QStringLiteral("expected an array of %1 numbers").arg(count);
        // The length must match exactly: for a count of 2, [1, 2, 3] fails just as a non-array
        // does.
        if (!value_.isArray() || value_.toArray().size() != count) fail(expected);
        std::vector<double> result;
        for (const auto& item : value_.toArray()) {
            if (!item.isDouble()) fail(expected);
            result.push_back(item.toDouble());
        }
        return result;
    }
    QRectF rect() const
    {
        auto n = numbers(4);
        // Only the width and height must be non-negative; x and y may be negative, as for a screen
        // left of the main one.
        if (n[2] < 0 || n[3] < 0) fail(QStringLiteral("expected a width and height of 0 or more"));
        return QRectF(n[0], n[1], n[2], n[3]);
    }
    text::Utf16Range range() const
    {
        // Read as [location, length]. Negative values pass here, and textSetup checks the sign
        // against the text.
        auto n = numbers(2);
        // Beyond 2^31 no text holds the position, and a larger double would not fit the integer.
        constexpr double kLimit = double(std::numeric_limits<std::int32_t>::max());
        for (double v : n)
            if (std::trunc(v) != v || std::fabs(v) > kLimit) fail(QStringLiteral("expected whole numbers within the text"));
        return {qsizetype(n[0]), qsizetype(n[1])};
    }
    Node at(qsizetype index) const
    {
        // Does not check the index; the callers pass indices below the array's size.
        return Node(value_.toArray().at(index), path_ + QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
    }
    /// The items of an array, each with its path.
    std::vector<Node> items() const
    {
        std::vector<Node> nodes;
        const auto size = array().size();
        // The array's size is taken once, and each item gets its own indexed path.
        for (qsizetype i = 0; i < size; ++i) nodes.push_back(at(i));
        return nodes;
    }

    template<typename T>
    T pick(std::initializer_list<std::pair<const char*, T>> choices) const
    {
        // A non-string fails first with "expected a string".
        const QString s = string();
        QStringList names;
        for (const auto& [name, choice] : choices) {
            // The first matching name wins, and names are compared exactly, case included.
            if (s == QLatin1String(name)) return choice;
            names << QLatin1String(name);
        }
        // Lists every allowed name, e.g. "expected one of move, refuse, ignore".
        fail(QStringLiteral("expected one of ") + names.join(QStringLiteral(", ")));
    }

private:
    QJsonValue value_;
    QString path_;
};

// An object whose keys are checked against the ones the format allows.
class Object {
public:
    Object(const Node& node, std::initializer_list<const char*> allowed) : node_(node), object_(node.object())
    {
        QSet<QString> keys;
        for (auto key : allowed) keys.insert(QLatin1String(key));
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            // The unknown key is reported at its own path, e.g. "$.screens[0].scal: unknown key";
            // QJsonObject iterates in key order, so the first unknown key alphabetically is the
            // one named.
            if (!keys.contains(it.key())) Node(it.value(), childPath(it.key())).fail(QStringLiteral("unknown key"));
        }
    }

    // A key whose value is null still counts as present.
    bool has(const char* key) const { return object_.contains(QLatin1String(key)); }
    std::optional<Node> get(const char* key) const
    {
        if (!has(key)) return std::nullopt;
        return Node(object_.value(QLatin1String(key)), childPath(QLatin1String(key)));
    }
    Node require(const char* key) const
    {
        if (auto n = get(key)) return *n;
        // A missing key is reported at the parent's path, because the key itself has no place in
        // the file.
        node_.fail(QStringLiteral("missing key \"") + QLatin1String(key) + QLatin1Char('"'));
    }
    const QJsonObject& raw() const { return object_; }
    const Node& node() const { return node_; }
    QString childPath(const QString& key) const { return node_.path() + QLatin1Char('.') + key; }

private:
    Node node_;
    QJsonObject object_;
};

// A typed attribute value: strings, numbers and Booleans as themselves, other kinds tagged
// ({"url": ...}, {"range": [l, n]}, {"point": [x, y]}, {"size": [w, h]}, {"rect": [x, y, w, h]},
// {"attributedString": ...}, {"other": description}).
AXValue attributeValue(const Node& node)
{
    const QJsonValue& v = node.value();
    // Plain strings, Booleans and numbers need no tag.
    if (v.isString()) return AXValue(v.toString());
    if (v.isBool()) return AXValue::boolean(v.toBool());
    if (v.isDouble()) return AXValue::number(v.toDouble());
    // An object with two tags, e.g. {"url": ..., "range": ...}, fails here with the full list of
    // kinds.
    if (!v.isObject() || v.toObject().size() != 1)
        node.fail(QStringLiteral("expected a string, number, Boolean or an object with one of url, range, point, size, "
                                 "rect, attributedString, other"));
    // Object rejects a single tag that is not in the list, so from here on the one key is a known
    // tag.
    Object tagged(node, {"url", "range", "point", "size", "rect", "attributedString", "other"});
    if (auto n = tagged.get("url")) return AXValue(AXURL{n->string()});
    if (auto n = tagged.get("range")) return AXValue(n->range());
    if (auto n = tagged.get("point")) {
        auto p = n->numbers(2);
        return AXValue(QPointF(p[0], p[1]));
    }
    if (auto n = tagged.get("size")) {
        auto s = n->numbers(2);
        return AXValue(QSizeF(s[0], s[1]));
    }
    if (auto n = tagged.get("rect")) return AXValue(n->rect());
    if (auto n = tagged.get("attributedString")) return AXValue(AXAttributedString{n->text()});
    // By elimination the key can only be "other" here, so this require always finds it.
    return AXValue(AXOtherValue{tagged.require("other").string()});
}

std::vector<std::pair<QString, AXValue>> attributeList(const Node& node)
{
    std::vector<std::pair<QString, AXValue>> attributes;
    // Attributes follow QJsonObject's key order, which is sorted, not the order in the file.
    const QJsonObject object = node.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        attributes.emplace_back(it.key(), attributeValue(Node(it.value(), node.path() + QLatin1Char('.') + it.key())));
    return attributes;
}

unsigned exposure(const Node& node)
{
    // Each name adds its bit; repeats change nothing, and an empty array gives 0.
    unsigned bits = 0;
    for (const auto& item : node.items()) {
        bits |= item.pick<unsigned>({{"value", SimTextExposure::value},
                                     {"selectedText", SimTextExposure::selectedText},
                                     {"selectedTextRange", SimTextExposure::selectedTextRange},
                                     {"textMarkers", SimTextExposure::textMarkers},
                                     {"attributedString", SimTextExposure::attributedString},
                                     {"stringForRange", SimTextExposure::stringForRange},
                                     {"bounds", SimTextExposure::bounds}});
    }
    return bits;
}

SimTextSetup textSetup(const Node& node)
{
    Object o(node, {"value", "selection", "selectedText", "visibleRange", "exposure"});
    SimTextSetup text;
    // The value is read first because checkRange measures every range against its length.
    text.value = o.require("value").text();
    auto checkRange = [&](const Node& n) {
        auto range = n.range();
        // With a value of "hello" (5 UTF-16 units), [3, 3] ends at 6 and fails, while [5, 0] (a
        // caret at the end) passes.
        if (range.location < 0 || range.length < 0 || range.end() > text.value.size())
            n.fail(QStringLiteral("range lies outside the text (%1 UTF-16 units)").arg(text.value.size()));
        return range;
    };
    if (auto n = o.get("selection")) text.selection = checkRange(*n);
    if (auto n = o.get("selectedText")) {
        // Both keys set the same selection, so giving both is refused.
        if (o.has("selection")) n->fail(QStringLiteral("give either selection or selectedText"));
        const QString needle = n->string();
        // An empty needle is treated as not found. Otherwise the first occurrence is used: "l" in
        // "hello" gives [2, 1].
        const qsizetype at = needle.isEmpty() ? -1 : text.value.indexOf(needle);
        if (at < 0) n->fail(QStringLiteral("not found in the text"));
        text.selection = text::Utf16Range{at, needle.size()};
    }
    if (auto n = o.get("visibleRange")) text.visibleRange = checkRange(*n);
    if (auto n = o.get("exposure")) text.exposure = exposure(*n);
    return text;
}

SimScrollSetup scrollSetup(const Node& node)
{
    Object o(node, {"lines", "text", "viewportLines", "topLine", "barWrites", "wheelScrolls", "barOnParent"});
    SimScrollSetup scroll;
    if (auto n = o.get("lines")) scroll.lines = n->strings();
    else scroll.lines = o.require("text").text().split(QLatin1Char('\n'));
    // At least one visible line; the top line may go up to 2^24.
    if (auto n = o.get("viewportLines")) scroll.viewportLines = int(n->integer(1, 1 << 20));
    if (auto n = o.get("topLine")) scroll.topLine = int(n->integer(0, 1 << 24));
    if (auto n = o.get("barWrites"))
        scroll.barWrites = n->pick<SimScrollSetup::BarWrites>({{"move", SimScrollSetup::BarWrites::move},
                                                               {"refuse", SimScrollSetup::BarWrites::refuse},
                                                               {"ignore", SimScrollSetup::BarWrites::ignore}});
    if (auto n = o.get("wheelScrolls")) scroll.wheelScrolls = n->boolean();
    if (auto n = o.get("barOnParent")) scroll.barOnParent = n->boolean();
    return scroll;
}

void addNamedAttribute(SimElementSetup& setup, const Object& o, const char* key, const QString& attribute)
{
    // Only a string is accepted for these keys, unlike "value", which also takes an array of
    // lines.
    if (auto n = o.get(key)) setup.attributes.emplace_back(attribute, AXValue(n->string()));
}

/// Elements one element may expand to through "repeat", its own children's included: nested
/// repeats multiply, and a few lines of scenario must not ask for millions of elements.
constexpr std::int64_t kMaxExpandedElements = 100000;

/// The element and its descendants once repeated, saturating just above the limit.
std::int64_t expandedCount(const SimElementSetup& setup)
{
    std::int64_t one = 1;
    // One for the element itself plus each child's expansion, clamped after every step so that the
    // sum never overflows.
    for (const auto& child : setup.children) one = std::min(one + expandedCount(child), kMaxExpandedElements + 1);
    // Example: repeat 10 with one child of repeat 20 gives (1 + 20) * 10 = 210. The factor is at
    // most 100001 * 1000000, which still fits int64.
    return std::min(one * std::max(1, setup.repeat), kMaxExpandedElements + 1);
}

SimElementSetup elementSetup(const Node& node)
{
    Object o(node, {"name", "role", "subrole", "title", "description", "help", "placeholder", "value", "url", "document",
                    "hidden", "attributes", "frame", "text", "scroll", "enhancedOnly", "writable", "focused", "repeat",
                    "children"});
    SimElementSetup setup;
    if (auto n = o.get("name")) setup.name = n->string();
    // The role is the only required key of an element.
    setup.role = o.require("role").string();
    addNamedAttribute(setup, o, "subrole", AXAttribute::subrole);
    addNamedAttribute(setup, o, "title", AXAttribute::title);
    addNamedAttribute(setup, o, "description", AXAttribute::description);
    addNamedAttribute(setup, o, "help", AXAttribute::help);
    addNamedAttribute(setup, o, "placeholder", AXAttribute::placeholderValue);
    addNamedAttribute(setup, o, "document", AXAttribute::document);
    // "value" goes through text(), so a long value may be given as an array of lines.
    if (auto n = o.get("value")) setup.attributes.emplace_back(AXAttribute::value, AXValue(n->text()));
    if (auto n = o.get("url")) setup.attributes.emplace_back(AXAttribute::url, AXValue(AXURL{n->string()}));
    if (auto n = o.get("hidden")) setup.attributes.emplace_back(AXAttribute::hidden, AXValue::boolean(n->boolean()));
    if (auto n = o.get("attributes")) {
        // Free-form attributes are appended after the named ones, in the sorted key order of
        // attributeList.
        for (auto& attribute : attributeList(*n)) setup.attributes.push_back(std::move(attribute));
    }
    if (auto n = o.get("frame")) setup.frame = n->rect();
    if (auto n = o.get("text")) setup.text = textSetup(*n);
    if (auto n = o.get("scroll")) setup.scroll = scrollSetup(*n);
    // Checked once both are parsed, and reported at the element's own path.
    if (setup.text && setup.scroll) o.node().fail(QStringLiteral("an element holds either text or scroll, not both"));
    if (auto n = o.get("enhancedOnly")) setup.enhancedOnly = n->boolean();
    if (auto n = o.get("writable")) setup.writableAttributes = n->strings();
    if (auto n = o.get("focused")) setup.focused = n->boolean();
    // Up to a million per element, but the expansion check below limits the total.
    if (auto n = o.get("repeat")) setup.repeat = int(n->integer(1, 1000000));
    if (auto n = o.get("children")) {
        // Each child is built recursively, and its own expansion check runs first, so the
        // innermost element over the limit is the one reported.
        for (const auto& child : n->items()) setup.children.push_back(elementSetup(child));
    }
    if (expandedCount(setup) > kMaxExpandedElements)
        node.fail(QStringLiteral("repeats to more than %1 elements").arg(kMaxExpandedElements));
    return setup;
}

SimWindowSetup windowSetup(const Node& node)
{
    Object o(node, {"name", "title", "bounds", "layer", "alpha", "number", "focused", "main", "onScreen", "hasElement",
                    "windowListOverrides", "screenText", "captureLatency", "captureFails", "recognitionFails",
                    "children"});
    SimWindowSetup setup;
    if (auto n = o.get("name")) setup.name = n->string();
    if (auto n = o.get("title")) setup.title = n->string();
    setup.bounds = o.require("bounds").rect();
    if (auto n = o.get("layer")) setup.layer = int(n->integer());
    if (auto n = o.get("alpha")) setup.alpha = n->number();
    // Zero is outside the accepted range, so a given window number is at least 1.
    if (auto n = o.get("number")) setup.number = std::uint32_t(n->integer(1, std::numeric_limits<std::uint32_t>::max()));
    if (auto n = o.get("focused")) setup.focused = n->boolean();
    if (auto n = o.get("main")) setup.main = n->boolean();
    if (auto n = o.get("onScreen")) setup.onScreen = n->boolean();
    if (auto n = o.get("hasElement")) setup.hasElement = n->boolean();
    if (auto n = o.get("windowListOverrides")) {
        const QJsonObject overrides = n->object();
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            setup.windowListOverrides.insert(it.key(), it.value().isNull() ? QVariant() : it.value().toVariant());
    }
    // Screen text may be a string or an array of lines, and is stored as separate lines either
    // way.
    if (auto n = o.get("screenText")) setup.screenText = n->text().split(QLatin1Char('\n'));
    if (auto n = o.get("captureLatency")) setup.captureLatency = Duration(n->seconds());
    if (auto n = o.get("captureFails")) setup.captureFails = n->boolean();
    if (auto n = o.get("recognitionFails")) setup.recognitionFails = n->boolean();
    if (auto n = o.get("children")) {
        for (const auto& child : n->items()) setup.children.push_back(elementSetup(child));
    }
    return setup;
}

SimBrowserSetup browserSetup(const Node& node)
{
    Object o(node, {"dialect", "windows", "javaScriptFromAppleEvents", "eventLatency", "hung", "hangTimeout"});
    SimBrowserSetup browser;
    // The dialect is required; every other browser key is optional.
    browser.dialect = o.require("dialect").pick<SimBrowserSetup::Dialect>({{"safari", SimBrowserSetup::Dialect::safari},
                                                                          {"chrome", SimBrowserSetup::Dialect::chrome},
                                                                          {"firefox", SimBrowserSetup::Dialect::firefox}});
    if (auto n = o.get("javaScriptFromAppleEvents")) browser.javaScriptFromAppleEvents = n->boolean();
    if (auto n = o.get("eventLatency")) browser.eventLatency = Duration(n->seconds());
    if (auto n = o.get("hung")) browser.hung = n->boolean();
    if (auto n = o.get("hangTimeout")) browser.hangTimeout = Duration(n->seconds());
    if (auto windows = o.get("windows")) {
        for (const auto& w : windows->items()) {
            Object wo(w, {"tabs", "activeTab"});
            SimBrowserWindowSetup window;
            for (const auto& t : wo.require("tabs").items()) {
                Object to(t, {"url", "title", "pageText", "scripts"});
                SimTabSetup tab;
                if (auto n = to.get("url")) tab.url = n->string();
                if (auto n = to.get("title")) tab.title = n->string();
                if (auto n = to.get("pageText")) tab.pageText = n->text();
                if (auto scripts = to.get("scripts")) {
                    for (const auto& s : scripts->items()) {
                        Object so(s, {"contains", "result", "other", "error"});
                        SimScriptAnswer answer;
                        answer.contains = so.require("contains").string();
                        if (auto n = so.get("result")) {
                            // "result" is taken first, then "other", then "error".
                            answer.value = n->text();
                        } else if (auto other = so.get("other")) {
                            // Only the type of the "other" value is checked; the answer's kind is
                            // set either way.
                            other->boolean();
                            answer.kind = SimScriptAnswer::Kind::other;
                        } else {
                            // Reached when neither "result" nor "other" is present, so an answer
                            // with none of the three fails with a missing "error".
                            Object eo(so.require("error"), {"number", "message"});
                            answer.kind = SimScriptAnswer::Kind::error;
                            answer.errorNumber = std::int32_t(eo.require("number").integer());
                            answer.errorMessage = eo.require("message").string();
                        }
                        tab.scriptAnswers.push_back(std::move(answer));
                    }
                }
                window.tabs.push_back(std::move(tab));
            }
            if (auto n = wo.get("activeTab")) {
                // The upper bound follows the tabs just read: 3 tabs allow 0 to 2, and no tabs
                // allow only 0.
                window.activeTab = int(n->integer(0, std::max<qsizetype>(0, qsizetype(window.tabs.size()) - 1)));
            }
            browser.windows.push_back(std::move(window));
        }
    }
    return browser;
}

SimCopyBehavior copyBehavior(const Node& node)
{
    Object o(node, {"source", "format", "delay", "text"});
    SimCopyBehavior copy;
    using Source = SimCopyBehavior::Source;
    using Format = SimCopyBehavior::Format;
    if (auto n = o.get("source"))
        copy.source = n->pick<Source>({{"selection", Source::selection},
                                       {"lineWhenEmpty", Source::lineWhenEmpty},
                                       {"fixedText", Source::fixedText},
                                       {"nothing", Source::nothing}});
    if (auto n = o.get("format"))
        copy.format = n->pick<Format>({{"plain", Format::plain},
                                       {"plainAndRtf", Format::plainAndRtf},
                                       {"rtfOnly", Format::rtfOnly},
                                       {"htmlOnly", Format::htmlOnly}});
    if (auto n = o.get("delay")) copy.delay = Duration(n->seconds());
    if (auto n = o.get("text")) copy.fixedText = n->text();
    // Checked after all keys are read, so the order of the keys in the file does not matter.
    if (copy.source == Source::fixedText && !o.has("text")) o.node().fail(QStringLiteral("fixedText needs \"text\""));
    return copy;
}

SimApplicationSetup applicationSetup(const Node& node)
{
    Object o(node, {"pid", "bundleIdentifier", "name", "activationPolicy", "bundlePath", "latency", "hung",
                    "enhancementAttributes", "enhancementAttributesOn", "refusesEnhancementWrites", "attributes", "copy",
                    "paste", "windows", "menuBar", "browser"});
    SimApplicationSetup setup;
    // Without "pid" the field keeps its default, and assignProcessIdentifiers later fills any pid
    // that is not above 0.
    if (auto n = o.get("pid")) setup.pid = std::int32_t(n->integer(1, std::numeric_limits<std::int32_t>::max()));
    if (auto n = o.get("bundleIdentifier")) setup.bundleIdentifier = n->string();
    if (auto n = o.get("name")) setup.name = n->string();
    if (auto n = o.get("activationPolicy"))
        setup.activationPolicy = n->pick<ActivationPolicy>({{"regular", ActivationPolicy::regular},
                                                           {"accessory", ActivationPolicy::accessory},
                                                           {"prohibited", ActivationPolicy::prohibited}});
    if (auto n = o.get("bundlePath")) setup.bundlePath = n->string();
    if (auto n = o.get("latency")) setup.latency = Duration(n->seconds());
    if (auto n = o.get("hung")) setup.hung = n->boolean();
    if (auto n = o.get("enhancementAttributes")) setup.enhancementAttributes = n->strings();
    if (auto n = o.get("enhancementAttributesOn")) setup.enhancementAttributesInitiallyOn = n->strings();
    if (auto n = o.get("refusesEnhancementWrites")) setup.refusesEnhancementWrites = n->boolean();
    if (auto n = o.get("attributes")) setup.attributes = attributeList(*n);
    if (auto n = o.get("copy")) setup.copy = copyBehavior(*n);
    if (auto n = o.get("paste")) {
        // The paste object has its own allowed keys, so a misspelt key inside it is refused too.
        Object po(*n, {"readDelay", "insertsIntoFocusedText"});
        if (auto d = po.get("readDelay")) setup.paste.readDelay = Duration(d->seconds());
        if (auto i = po.get("insertsIntoFocusedText")) setup.paste.insertsIntoFocusedText = i->boolean();
    }
    if (auto n = o.get("windows")) {
        for (const auto& w : n->items()) setup.windows.push_back(windowSetup(w));
    }
    if (auto n = o.get("menuBar")) {
        for (const auto& item : n->items()) setup.menuBar.push_back(elementSetup(item));
    }
    if (auto n = o.get("browser")) setup.browser = browserSetup(*n);
    return setup;
}

/// Whether the application's tree holds an element of this name once populated.
bool namesElement(const std::vector<SimElementSetup>& elements, const QString& name)
{
    return std::any_of(elements.begin(), elements.end(), [&](const SimElementSetup& e) {
        // Searches depth-first through every child.
        return e.name == name || namesElement(e.children, name);
    });
}

bool namesElement(const SimApplicationSetup& setup, const QString& name)
{
    // Menu bar elements always count, but a window's elements count only when the window has an
    // element.
    return namesElement(setup.menuBar, name) || std::any_of(setup.windows.begin(), setup.windows.end(), [&](const auto& w) {
               return w.hasElement && (w.name == name || namesElement(w.children, name));
           });
}

// Reads the whole scenario, checking it against the desktop as it is plus what the scenario adds,
// and only then applies it: a scenario with a fault anywhere leaves the desktop untouched.
class Reader {
public:
    explicit Reader(SimDesktop& desktop) : desktop_(desktop) {}

    void read(const Node& root)
    {
        // Any Fault is thrown during staging, before a single write runs.
        stage(root);
        // The writes run in the order they were queued: screens and permissions, then
        // applications, then the frontmost application, the window order and the timeline.
        for (auto& write : writes_) write();
    }

private:
    void stage(const Node& root)
    {
        Object o(root, {"description", "screens", "mainScreen", "mouse", "permissions", "automation", "pasteboard",
                        "defaultApplications", "applications", "frontmost", "windowOrder", "windowListEntries", "timeline"});
        // Read only to check that it is text; the description is not stored.
        if (auto n = o.get("description")) n->text();
        if (auto n = o.get("screens")) screens(*n);
        if (auto n = o.get("mainScreen")) {
            // Bounded to 0 to 64, but not checked against the number of screens given.
            const int index = int(n->integer(0, 64));
            writes_.push_back([this, index] { desktop_.screens().setMainScreenIndex(index); });
        }
        if (auto n = o.get("mouse")) {
            auto p = n->numbers(2);
            writes_.push_back([this, at = QPointF(p[0], p[1])] { desktop_.screens().setMouseLocation(at); });
        }
        if (auto n = o.get("permissions")) permissions(*n);
        if (auto n = o.get("pasteboard")) pasteboard(*n);
        if (auto n = o.get("defaultApplications")) {
            const QJsonObject map = n->object();
            for (auto it = map.begin(); it != map.end(); ++it) {
                // Every value must be a string, and a bad one is reported at its scheme key, e.g.
                // "$.defaultApplications.mailto".
                const QString application = Node(it.value(), n->path() + QLatin1Char('.') + it.key()).string();
                writes_.push_back([this, scheme = it.key(), application] {
                    desktop_.workspace().setDefaultApplication(scheme, application);
                });
            }
        }
        if (auto n = o.get("applications")) {
            for (const auto& item : n->items()) application(item);
            // Ids are assigned only after every application is staged, so ids that later
            // applications name themselves are skipped.
            assignProcessIdentifiers();
            for (const auto& app : applications_) {
                // The closure refers into applications_, which receives no more entries after this
                // loop, so the reference still points at the same setup when the write runs.
                writes_.push_back([this, &app] {
                    SimApplication& added = desktop_.addApplication(app);
                    for (const auto& window : app.windows) {
                        // Window numbers are known only once the desktop has added the
                        // application; the windowOrder write, queued later, reads them from here.
                        if (!window.name.isEmpty()) windowNumbers_.insert(window.name, added.windowNumber(window.name));
                    }
                });
            }
        }
        if (auto n = o.get("automation")) automation(*n);
        if (auto n = o.get("windowListEntries")) {
            for (const auto& item : n->items()) {
                Object eo(item, {"position", "entry"});
                // -1 when "position" is absent; otherwise the value may lie between -1 and 2^20.
                const int position = eo.get("position") ? int(eo.get("position")->integer(-1, 1 << 20)) : -1;
                // The entry is passed on as its raw JSON converted to a QVariant, without checks.
                writes_.push_back([this, entry = eo.require("entry").value().toVariant(), position] {
                    desktop_.addRawWindowListEntry(entry, position);
                });
            }
        }
        if (auto n = o.get("frontmost")) {
            const QString id = n->string();
            // The application must run already or be staged by this scenario.
            if (!runs(id)) n->fail(QStringLiteral("no application with bundle identifier \"%1\"").arg(id));
            // bringForward is false when "windowOrder" is given, because that later write sets the
            // order itself.
            writes_.push_back([this, id, bringForward = !o.has("windowOrder")] {
                auto* app = desktop_.application(id);
                std::lock_guard lock(desktop_.mutex());
                desktop_.setFrontmostLocked(app->pid(), bringForward);
            });
        }
        if (auto n = o.get("windowOrder")) {
            QStringList names;
            for (const auto& item : n->items()) {
                const QString name = item.string();
                // Only window names given in this scenario are known here, not names of windows
                // already on the desktop.
                if (!windowNames_.contains(name)) item.fail(QStringLiteral("no window named \"%1\"").arg(name));
                names << name;
            }
            writes_.push_back([this, names] {
                std::vector<std::uint32_t> order;
                // Looked up when the write runs, after the application writes have filled
                // windowNumbers_.
                for (const auto& name : names) order.push_back(windowNumbers_.value(name));
                desktop_.setWindowOrder(order);
            });
        }
        if (auto n = o.get("timeline")) timeline(*n);
    }

    void screens(const Node& node)
    {
        std::vector<Screen> list;
        for (const auto& item : node.items()) {
            Object so(item, {"frame", "visibleFrame", "scale", "name"});
            Screen screen;
            screen.frame = so.require("frame").rect();
            // Without "visibleFrame" the whole frame counts as visible.
            screen.visibleFrame = so.get("visibleFrame") ? so.get("visibleFrame")->rect() : screen.frame;
            if (auto n = so.get("scale")) {
                screen.backingScaleFactor = n->number();
                // The negated comparison refuses 0 and negative scales alike.
                if (!(screen.backingScaleFactor > 0)) n->fail(QStringLiteral("expected a scale above 0"));
            }
            if (auto n = so.get("name")) screen.localizedName = n->string();
            list.push_back(screen);
        }
        // The whole list of screens is replaced in one write.
        writes_.push_back([this, list = std::move(list)] { desktop_.screens().setScreens(list); });
    }

    void permissions(const Node& node)
    {
        Object o(node, {"accessibility", "inputMonitoring", "screenRecording", "microphone"});
        // A permission is queued only when its key is present, so permissions left out keep their
        // current state.
        auto grant = [&](const char* key, SimPermission permission) {
            if (auto n = o.get(key))
                writes_.push_back([this, permission, granted = n->boolean()] { desktop_.permissions().setGranted(permission, granted); });
        };
        grant("accessibility", SimPermission::accessibility);
        grant("inputMonitoring", SimPermission::inputMonitoring);
        grant("screenRecording", SimPermission::screenRecording);
        if (auto n = o.get("microphone")) {
            const auto status = n->pick<AuthorizationStatus>({{"notDetermined", AuthorizationStatus::notDetermined},
                                                              {"restricted", AuthorizationStatus::restricted},
                                                              {"denied", AuthorizationStatus::denied},
                                                              {"authorized", AuthorizationStatus::authorized}});
            writes_.push_back([this, status] { desktop_.permissions().setMicrophoneStatus(status); });
        }
    }

    void automation(const Node& node)
    {
        const QJsonObject map = node.object();
        for (auto it = map.begin(); it != map.end(); ++it) {
            // Each key names an automation target, and its value is a consent object with its own
            // allowed keys.
            Object co(Node(it.value(), node.path() + QLatin1Char('.') + it.key()), {"state", "promptAnswer", "promptDuration"});
            SimAutomationConsent consent;
            using State = SimAutomationConsent::State;
            using Answer = SimAutomationConsent::Answer;
            consent.state = co.require("state").pick<State>(
                {{"granted", State::granted}, {"denied", State::denied}, {"undetermined", State::undetermined}});
            if (auto n = co.get("promptAnswer"))
                consent.promptAnswer = n->pick<Answer>({{"allow", Answer::allow}, {"deny", Answer::deny}});
            if (auto n = co.get("promptDuration")) consent.promptDuration = Duration(n->seconds());
            writes_.push_back([this, target = it.key(), consent] { desktop_.scriptHost().setAutomationConsent(target, consent); });
        }
    }

    std::vector<SimPasteboard::Item> pasteboardItems(const Node& node)
    {
        std::vector<SimPasteboard::Item> items;
        for (const auto& item : node.items()) {
            Object po(item, {"type", "text", "base64"});
            const QString type = po.require("type").string();
            // Giving both or neither fails alike.
            if (po.has("text") == po.has("base64")) item.fail(QStringLiteral("give exactly one of text and base64"));
            if (auto n = po.get("text")) {
                // Text items are stored as their UTF-8 bytes.
                items.emplace_back(type, n->text().toUtf8());
            } else {
                auto decoded = QByteArray::fromBase64Encoding(po.require("base64").string().toLatin1(),
                                                              QByteArray::AbortOnBase64DecodingErrors);
                // With the abort option, any invalid base64 gives a failed result instead of
                // partly decoded bytes.
                if (!decoded) po.require("base64").fail(QStringLiteral("invalid base64"));
                items.emplace_back(type, *decoded);
            }
        }
        return items;
    }

    void pasteboard(const Node& node)
    {
        // The items are built in the capture, during staging, so a bad item throws before any
        // write runs.
        writes_.push_back([this, items = pasteboardItems(node)] { desktop_.pasteboard().setContents(items); });
    }

    // The timeline starts when the scenario has been loaded; applications are named by bundle
    // identifier and must be part of the scenario.
    void timeline(const Node& node)
    {
        using Kind = SimTimelineEvent::Kind;
        std::vector<SimTimelineEvent> events;
        for (const auto& item : node.items()) {
            Object eo(item, {"at", "event", "application", "pasteboard", "keyCode", "flags", "element", "selection"});
            SimTimelineEvent event;
            // Each event's time is a non-negative number of seconds.
            event.at = Duration(eo.require("at").seconds());
            event.kind = eo.require("event").pick<Kind>({{"pasteboardWrite", Kind::pasteboardWrite},
                                                         {"keyPress", Kind::keyPress},
                                                         {"selectionChange", Kind::selectionChange},
                                                         {"activate", Kind::activate},
                                                         {"hang", Kind::hang},
                                                         {"recover", Kind::recover},
                                                         {"quit", Kind::quit}});
            // Pasteboard writes and key presses need no application, but when one is given it is
            // still checked.
            const bool needsApplication = event.kind != Kind::pasteboardWrite && event.kind != Kind::keyPress;
            if (auto n = eo.get("application")) {
                event.application = n->string();
                if (!runs(event.application))
                    n->fail(QStringLiteral("no application with bundle identifier \"%1\"").arg(event.application));
            } else if (needsApplication) {
                eo.require("application");
            }
            if (event.kind == Kind::pasteboardWrite) event.items = pasteboardItems(eo.require("pasteboard"));
            if (event.kind == Kind::keyPress) {
                // The key code lies between 0 and 127; "flags" is optional.
                event.keyCode = std::uint16_t(eo.require("keyCode").integer(0, 127));
                if (auto n = eo.get("flags")) {
                    for (const auto& flag : n->items()) {
                        event.flags |= flag.pick<std::uint64_t>({{"command", EventFlags::maskCommand},
                                                                 {"shift", EventFlags::maskShift},
                                                                 {"control", EventFlags::maskControl},
                                                                 {"option", EventFlags::maskAlternate}});
                    }
                }
            }
            if (event.kind == Kind::selectionChange) {
                event.element = eo.require("element").string();
                // The element must exist in that application's tree, whether the desktop already
                // has the application or the scenario adds it.
                if (!namesElement(event.application, event.element))
                    eo.require("element").fail(QStringLiteral("no element named \"%1\"").arg(event.element));
                // An explicit null leaves the selection unset, the same as leaving the key out.
                if (auto n = eo.get("selection"); n && !n->value().isNull()) event.selection = n->range();
            }
            events.push_back(std::move(event));
        }
        // The events are handed over only when this write runs, so the timeline starts once the
        // scenario has been applied.
        writes_.push_back([this, events = std::move(events)] { SimTimeline::play(desktop_, events); });
    }

    void application(const Node& node)
    {
        SimApplicationSetup setup = applicationSetup(node);
        // Only pids given explicitly can collide. Applications without a pid keep their default,
        // which the check below lets through any number of times.
        const bool staged = std::any_of(applications_.begin(), applications_.end(), [&](const auto& a) { return a.pid == setup.pid; });
        // A Node is built from the raw "pid" value so that the fault points at "….pid".
        if (setup.pid != 0 && (staged || desktop_.application(setup.pid)))
            Node(node.object().value(QStringLiteral("pid")), node.path() + QStringLiteral(".pid"))
                .fail(QStringLiteral("process id %1 is taken").arg(setup.pid));
        // Window names are the scenario's handles for windowOrder; they must be unique.
        const auto windows = node.object().value(QStringLiteral("windows")).toArray();
        for (qsizetype i = 0; i < qsizetype(setup.windows.size()); ++i) {
            const auto& window = setup.windows[i];
            // The raw window at the same index provides the path for faults about this window.
            const Node at(windows.at(i), node.path() + QStringLiteral(".windows[") + QString::number(i) + QLatin1Char(']'));
            // The window counts as one, plus the expansion of each child, clamped like
            // expandedCount.
            std::int64_t elements = 1;
            for (const auto& child : window.children) elements = std::min(elements + expandedCount(child), kMaxExpandedElements + 1);
            // Every window is counted against the budget, named or not.
            spend(elements, at);
            if (window.name.isEmpty()) continue;
            // Names must be unique across all applications of the scenario, not just within one
            // application.
            if (windowNames_.contains(window.name)) at.fail(QStringLiteral("window name \"%1\" is used twice").arg(window.name));
            windowNames_.insert(window.name);
        }
        const auto menuBar = node.object().value(QStringLiteral("menuBar")).toArray();
        // Menu bar elements count against the same budget.
        for (qsizetype i = 0; i < qsizetype(setup.menuBar.size()); ++i)
            spend(expandedCount(setup.menuBar[i]),
                  Node(menuBar.at(i), node.path() + QStringLiteral(".menuBar[") + QString::number(i) + QLatin1Char(']')));
        applications_.push_back(std::move(setup));
    }

    /// Counts elements against one budget for the whole scenario: many windows, each within
    /// bounds, may still add up to more than a desktop should hold.
    void spend(std::int64_t elements, const Node& at)
    {
        // Clamping keeps the counter bounded: with windows of 60000 elements each, the second
        // brings it to 100001 and fails at that window.
        expanded_ = std::min(expanded_ + elements, kMaxExpandedElements + 1);
        if (expanded_ > kMaxExpandedElements)
            at.fail(QStringLiteral("the scenario repeats to more than %1 elements").arg(kMaxExpandedElements));
    }

    /// Gives each application without a process id the one the desktop would give it (the lowest
    /// free one from 501), skipping ids that applications later in the scenario name themselves.
    void assignProcessIdentifiers()
    {
        // An id is taken when the desktop already runs it or any staged application claims it,
        // including applications later in the list.
        auto taken = [&](std::int32_t pid) {
            return desktop_.application(pid)
                   || std::any_of(applications_.begin(), applications_.end(), [&](const auto& a) { return a.pid == pid; });
        };
        // Example: the desktop holds 501 and a later application names 502, so an application
        // without a pid receives 503.
        std::int32_t next = 501;
        for (auto& app : applications_) {
            // Explicit pids are kept as they are.
            if (app.pid > 0) continue;
            while (taken(next)) ++next;
            app.pid = next;
        }
    }

    /// Whether an application with this bundle identifier runs once the scenario is applied.
    bool runs(const QString& bundleIdentifier) { return desktop_.application(bundleIdentifier) || staged(bundleIdentifier); }

    const SimApplicationSetup* staged(const QString& bundleIdentifier) const
    {
        auto it = std::find_if(applications_.begin(), applications_.end(),
                               [&](const auto& a) { return a.bundleIdentifier == bundleIdentifier; });
        // When two staged applications share a bundle identifier, the first one is returned.
        return it == applications_.end() ? nullptr : &*it;
    }

    /// Whether the application this bundle identifier will find has an element of this name.
    bool namesElement(const QString& bundleIdentifier, const QString& name)
    {
        // An application already on the desktop is asked directly; a name counts as found unless
        // element() answers kSimApplicationElement.
        if (auto* app = desktop_.application(bundleIdentifier)) return app->element(name) != kSimApplicationElement;
        const auto* setup = staged(bundleIdentifier);
        // Otherwise the staged setup's tree is searched; an unknown bundle identifier names no
        // element.
        return setup && lq::namesElement(*setup, name);
    }

    SimDesktop& desktop_;
    std::vector<SimApplicationSetup> applications_;
    QSet<QString> windowNames_;
    // The total expansion of all staged windows and menu bars, clamped at one above the limit.
    std::int64_t expanded_ = 0;
    /// What the scenario does to the desktop, in order, applied once all of it has been read.
    std::vector<std::function<void()>> writes_;
    // Filled only while the writes run, and read by the windowOrder write.
    QHash<QString, std::uint32_t> windowNumbers_;
};

} // namespace

std::optional<ScenarioError> ScenarioLoader::load(const QString& path)
{
    // Only the file name, not the full path, appears in the messages.
    const QString fileName = QFileInfo(path).fileName();
    QFile file(path);
    // A leading colon marks a Qt resource, which is read through QFile alone.
    if (path.startsWith(u':')) {
        if (!file.open(QIODevice::ReadOnly))
            return ScenarioError{fileName, {}, QStringLiteral("cannot read the file (") + file.errorString() + QLatin1Char(')')};
    } else {
        // Opened without waiting (a named pipe without a writer would block the open forever),
        // and only a regular file is read.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return ScenarioError{fileName, {}, QStringLiteral("cannot read the file (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)))};
        struct stat info {};
        // Also refuses directories, devices and pipes, which are not regular files; the descriptor
        // is closed on that path.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return ScenarioError{fileName, {}, QStringLiteral("not a regular file")};
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // With AutoCloseHandle the QFile owns the descriptor; on failure it is closed by hand.
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return ScenarioError{fileName, {}, QStringLiteral("cannot read the file (") + file.errorString() + QLatin1Char(')')};
        }
    }
    // Read one byte past the cap: a device or pipe reports no size, and /dev/zero never ends.
    const QByteArray json = file.read(kMaxScenarioBytes + 1);
    // A result longer than the cap means the file is too large. The message gives the cap in whole
    // MiB, kMaxScenarioBytes / 1048576.
    if (json.size() > kMaxScenarioBytes)
        return ScenarioError{fileName, {}, QStringLiteral("the file is larger than %1 MB").arg(kMaxScenarioBytes / (1024 * 1024))};
    return loadJson(json, fileName);
}

std::optional<ScenarioError> ScenarioLoader::loadJson(const QByteArray& json, const QString& fileName)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A parse error reports the byte offset that Qt gives and its description.
    if (parseError.error != QJsonParseError::NoError) {
        return ScenarioError{fileName, {},
                             QStringLiteral("invalid JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString())};
    }
    try {
        // A document that is not an object is passed on as an array, and Object then fails with
        // "$: expected an object".
        Reader(desktop_).read(Node(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()),
                                   QStringLiteral("$")));
    } catch (const Fault& fault) {
        return ScenarioError{fileName, fault.path, fault.message};
    }
    // No error means the scenario was read in full and every write has run.
    return std::nullopt;
}

} // namespace lq
