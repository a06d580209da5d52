#pragma once
// A simulated page as browsers report it over AT-SPI, answering what the reads of texts with
// embedded objects ask, and counting the asks.

#include "platform/linux/atspi/AtspiEmbeddedText.h"

#include <map>

namespace lq::atspi {

inline const QString kObject = QString(kObjectCharacter);

// A simulated page: each element's own text, its selection and the children its object
// characters stand for, in order.
class SimPage final : public HypertextSource {
public:
    struct Node {
        QString text;
        std::optional<text::Utf16Range> selection;
        std::vector<std::string> children;
        /// The children as the element lists them, where that is not just `children` (Chromium
        /// lists its text runs too).
        std::optional<std::vector<std::string>> listed = {};
        bool offersText = true;
        Flow flow = Flow::inLine;
    };

    Obj add(const std::string& path, Node node)
    {
        nodes_[path] = std::move(node);
        return obj(path);
    }
    static Obj obj(const std::string& path) { return {":1.7", path}; }
    Node& node(const std::string& path) { return nodes_.at(path); }
    /// The element goes, as one that left the page: asks of it fail.
    void remove(const std::string& path) { nodes_.erase(path); }

    std::optional<QString> text(const Obj& o) override
    {
        ++reads;
        auto it = nodes_.find(o.path);
        if (it == nodes_.end() || !it->second.offersText) return std::nullopt;
        return it->second.text;
    }
    std::optional<text::Utf16Range> selection(const Obj& o, const QString&) override
    {
        auto it = nodes_.find(o.path);
        return it == nodes_.end() ? std::nullopt : it->second.selection;
    }
    Obj embedded(const Obj& o, const QString& text, qsizetype at) override
    {
        ++embeddedAsks;
        const auto& node = nodes_.at(o.path);
        const auto index = std::size_t(QStringView(text).left(at).count(kObjectCharacter));
        return index < node.children.size() ? obj(node.children[index]) : Obj{};
    }
    std::vector<Obj> children(const Obj& o) override
    {
        ++childrenAsks;
        auto it = nodes_.find(o.path);
        if (it == nodes_.end()) return {};
        std::vector<Obj> out;
        for (const auto& path : it->second.listed.value_or(it->second.children)) out.push_back(obj(path));
        return out;
    }
    Flow flow(const Obj& o) override
    {
        ++flowAsks;
        auto it = nodes_.find(o.path);
        return it == nodes_.end() ? Flow::inLine : it->second.flow;
    }
    bool exhausted() const override { return reads >= readLimit; }

    int reads = 0;
    int flowAsks = 0;
    int embeddedAsks = 0;
    int childrenAsks = 0;
    int readLimit = 1 << 30;

private:
    std::map<std::string, Node> nodes_;
};

// "Title", two paragraphs and a third; the second holds a link.
struct Article {
    SimPage page;
    Obj document = page.add("doc", {kObject + kObject + kObject + kObject, {}, {"h1", "p1", "p2", "p3"}});
    Obj heading = page.add("h1", {"Title", {}, {}});
    Obj first = page.add("p1", {"First paragraph.", {}, {}});
    Obj second = page.add("p2", {"Second has a " + kObject + " inside.", {}, {"a"}});
    Obj link = page.add("a", {"link text", {}, {}});
    Obj third = page.add("p3", {"Third paragraph holds the sentence. And more.", {}, {}});

    static constexpr auto kPage = u"Title\nFirst paragraph.\nSecond has a link text inside.\n"
                                  u"Third paragraph holds the sentence. And more.";
};

} // namespace lq::atspi
