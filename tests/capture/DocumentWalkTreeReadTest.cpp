/*
 * Checks that the accessibility selection extractor's document walks give the same text whether
 * each attribute is asked one call at a time or taken from bulk subtree reads, and that bulk reads
 * cut the single calls and keep to the caller's deadline. TreeReadingAccessibility wraps the
 * simulated desktop's accessibility: it counts the single reads passing through it and answers
 * readTree by walking the inner tree itself. DocumentWalkTreeReadTest runs an extractor over that
 * wrapper on a worker and returns the text, both counts and the elapsed time. Counters are reset
 * before every read, so each Reading describes exactly one walk.
 */
#include "CaptureTestSupport.h"
#include "platform/AccessibilityNames.h"

#include "capture/AccessibilitySelectionExtractor.h"
#include "platform/ForwardingAccessibility.h"

#include "support/SimElements.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace lq {
namespace {

using testing::element;
using testing::staticText;
using testing::webArea;

using capturetest::CaptureTest;
using Extractor = AccessibilitySelectionExtractor;

/// The simulated desktop's accessibility with a tree read of its own, as a platform that reads
/// subtrees in bulk offers it: the subtree the request describes, handed over at once. Counts the
/// reads the walks still ask one by one and the tree reads they make.
class TreeReadingAccessibility final : public ForwardingAccessibility {
public:
    TreeReadingAccessibility(Accessibility& inner, Scheduler& scheduler) : ForwardingAccessibility(inner), scheduler_(scheduler)
    {
    }

    // When false, readTree hands back an empty snapshot without counting it, so the walks must
    // fall back to asking one by one.
    bool readsTrees = true;
    /// An application too busy for a tree read: each takes its whole time-out and gives nothing.
    bool treeReadsTimeOut = false;
    // Atomic because the extractor runs on a worker while the test thread loads the totals; the
    // tree read's own calls go through inner() and are not counted here.
    std::atomic<int> oneByOne{0};
    // Counts only tree reads that were served or timed out, not those refused while readsTrees is
    // false.
    std::atomic<int> trees{0};

    /// When each tree read was told to give up.
    std::vector<Instant> treeReadEnds() const
    {
        // ends_ is appended from the worker inside readTree, so copies are taken under the same
        // mutex.
        std::lock_guard lock(mutex_);
        return ends_;
    }

    AXResult attribute(const AXElement& element, QStringView name) override
    {
        ++oneByOne;
        return ForwardingAccessibility::attribute(element, name);
    }
    AXResult parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter) override
    {
        ++oneByOne;
        return ForwardingAccessibility::parameterizedAttribute(element, name, parameter);
    }
    // The deadline is recorded before anything else, so treeReadEnds also covers reads that time
    // out and give nothing.
    AXTreeSnapshot readTree(const AXElement& root, const AXTreeRequest& request, double timeoutSeconds) override
    {
        if (!readsTrees) return {};
        ++trees;
        // For example, a call at 1.0 s with a time-out of 0.8 s is told to give up at 1.8 s.
        const Instant end = scheduler_.now() + Duration(timeoutSeconds);
        {
            std::lock_guard lock(mutex_);
            ends_.push_back(end);
        }
        if (treeReadsTimeOut) {
            // Holds the simulated clock until the full time-out has passed, as a busy application
            // would, before returning an empty snapshot.
            scheduler_.blockUntil(end);
            return {};
        }
        AXTreeSnapshot snapshot;
        // Shared across the whole recursion so an element reached twice, or through a cycle, is
        // stored and descended only once.
        std::unordered_set<AXElement> visited;
        read(root, 0, request, snapshot, visited);
        return snapshot;
    }

private:
    // Depth-first copy of the subtree into the snapshot. hidden, role and subrole are stored for
    // every element reached, even one the request declines to enter, so the walk can decide on it
    // from the snapshot alone.
    void read(const AXElement& element, int depth, const AXTreeRequest& request, AXTreeSnapshot& snapshot,
              std::unordered_set<AXElement>& visited)
    {
        if (!visited.insert(element).second) return;
        const AXResult hidden = inner().attribute(element, AXAttribute::hidden);
        const AXResult role = inner().attribute(element, AXAttribute::role);
        const AXResult subrole = inner().attribute(element, AXAttribute::subrole);
        snapshot.store(element, AXAttribute::hidden, hidden);
        snapshot.store(element, AXAttribute::role, role);
        snapshot.store(element, AXAttribute::subrole, subrole);
        // A declined element keeps its three stored values but gets no further attributes and no
        // children.
        if (request.enters && !request.enters(hidden, role, subrole)) return;
        // An element without a role string is asked for the attributes listed for the empty
        // string.
        if (request.attributesFor)
            for (const QString& name : request.attributesFor(role.string().value_or(QString())))
                snapshot.store(element, name, inner().attribute(element, name));
        // An element at maxDepth has its own attributes but no children entry; with maxDepth 2 the
        // root's grandchildren are stored without children.
        if (depth >= request.maxDepth) return;
        const AXResult children = inner().attribute(element, AXAttribute::children);
        snapshot.store(element, AXAttribute::children, children);
        const auto kids = children.elements().value_or(std::vector<AXElement>{});
        // A negative maxChildren clamps to zero; with maxChildren 3 and five children only the
        // first three are read.
        const std::size_t n = std::min(kids.size(), std::size_t(std::max(request.maxChildren, 0)));
        for (std::size_t i = 0; i < n; ++i) read(kids[i], depth + 1, request, snapshot, visited);
    }

    Scheduler& scheduler_;
    mutable std::mutex mutex_;
    std::vector<Instant> ends_;
};

SimElementSetup titled(const QString& role, const QString& title, std::vector<SimElementSetup> children = {})
{
    return element(role, {{AXAttribute::title, AXValue(title)}}, std::move(children));
}

/// `count` paragraphs, each in a section of its own below one article group.
SimElementSetup sections(int count, const QString& role = AXRole::group)
{
    // Paragraphs are numbered from 0, so sections(60) ends with "Paragraph 59 of", which the
    // growth test looks for.
    std::vector<SimElementSetup> children;
    for (int i = 0; i < count; ++i)
        children.push_back(element(role, {}, {staticText(QStringLiteral("Paragraph %1 of the river's long way home.").arg(i))}));
    return element(AXRole::group, {}, std::move(children));
}

class DocumentWalkTreeReadTest : public CaptureTest {
protected:
    struct Reading {
        std::optional<QString> text;
        int oneByOne = 0;
        int trees = 0;
        Duration elapsed{0};
    };

    /// The whole-document read of `pid` through the counting accessibility.
    Reading document(std::int32_t pid, bool readsTrees, std::optional<Duration> callerDeadline = std::nullopt)
    {
        // The deadline is taken inside the worker lambda, so it counts from when the walk starts
        // rather than from this call.
        return read(readsTrees, [pid, callerDeadline, this](Extractor& extractor) -> std::optional<QString> {
            std::optional<Instant> deadline;
            if (callerDeadline) deadline = scheduler.now() + *callerDeadline;
            const auto page = extractor.extractPageText(pid, deadline);
            // Only pageContent is compared; a failed extraction gives nullopt.
            return page ? std::optional(page->pageContent) : std::nullopt;
        });
    }

    /// The text around `selection` in `pid`'s focused element.
    Reading around(std::int32_t pid, const QString& selection, bool readsTrees)
    {
        return read(readsTrees, [pid, selection](Extractor& extractor) -> std::optional<QString> {
            // Each read gets a two second budget, ample for the simulated application.
            const auto found = extractor.surroundingText(pid, selection, Duration(2.0));
            return found ? std::optional(found->fullText) : std::nullopt;
        });
    }

    // Shared by every read in a test; read() sets readsTrees and zeroes its counters first, while
    // treeReadsTimeOut stays as a test sets it.
    TreeReadingAccessibility counting{desktop.accessibility(), scheduler};

private:
    template<typename Fn>
    Reading read(bool readsTrees, Fn fn)
    {
        counting.readsTrees = readsTrees;
        counting.oneByOne = 0;
        counting.trees = 0;
        // Built over counting, so every attribute the extractor reads passes through the wrapper
        // and is counted.
        AXUtilities countingUtilities(counting, enhancer);
        const auto timed = onWorker([&] {
            Extractor extractor(countingUtilities, desktop.workspace(), desktop.screens(), scheduler.clock(), sink);
            return fn(extractor);
        });
        // The counters are loaded after onWorker has returned, so they hold all of this walk's
        // reads.
        return {timed.value, counting.oneByOne.load(), counting.trees.load(), timed.elapsed};
    }
};

// Every pass over the trees that decide it: the same text whether the walks read element by
// element or take their values from tree reads.
TEST_F(DocumentWalkTreeReadTest, TreeReadsGiveTheTextOfTheElementByElementWalk)
{
    // A secure field holding a value and a child: both modes must treat it the same way.
    auto password = element(AXRole::textField,
                            {{AXAttribute::subrole, AXValue(AXSubrole::secureTextField)},
                             {AXAttribute::value, AXValue(QStringLiteral("hunter2-secret"))}},
                            {staticText(QStringLiteral("below the password field"))});
    auto shownArea = webArea({staticText(QStringLiteral("short"))});
    // The area exposes screen text through string-for-range that differs from its one child's
    // text, so both modes must choose the same source.
    shownArea.text = SimTextSetup{QStringLiteral("What the page shows on screen, forty and more."), std::nullopt,
                                  std::nullopt, SimTextExposure::stringForRange};
    auto cell = [](const QString& value) { return element(AXRole::cell, {{AXAttribute::value, AXValue(value)}}); };
    std::vector<SimElementSetup> menuItems;
    // Eight menu items nested under the File menu, which the walks pass on the way to the text
    // area.
    for (int i = 0; i < 8; ++i) menuItems.push_back(titled(AXRole::menuItem, QStringLiteral("Menu command %1").arg(i)));

    struct Case {
        const char* name;
        std::vector<SimElementSetup> tree;
    };
    const Case cases[] = {
        {"an article: headings, links, a password field, repeats",
         {webArea({titled(AXRole::heading, QStringLiteral("On rivers")), staticText(QStringLiteral("Rivers run to the sea.")),
                   titled(AXRole::link, QStringLiteral("More")), password,
                   staticText(QStringLiteral("Rivers run to the sea.")), sections(12)})}},
        {"web areas by their number of children",
         {webArea({staticText(QStringLiteral("the first area, one child only"))}),
          webArea({staticText(QStringLiteral("the second area, two children")), staticText(QStringLiteral("x"))})}},
        {"a web area read through what it shows", {shownArea}},
        {"a content container", {sections(8)}},
        {"the whole application: repeated values, help",
         {element(AXRole::row, {}, {cell(QStringLiteral("42")), cell(QStringLiteral("42")), cell(QStringLiteral("total weight")),
                                    element(AXRole::button, {{AXAttribute::title, AXValue(QStringLiteral("42"))},
                                                             {AXAttribute::description, AXValue(QStringLiteral("total weight"))}})}),
          element(AXRole::staticText, {{AXAttribute::help, AXValue(QStringLiteral("kilograms"))}})}},
        {"a GTK editor behind menus and a toolbar",
         {element(AXRole::menuBar, {}, {titled(AXRole::menuItem, QStringLiteral("File"), {element(AXRole::menu, {}, menuItems)})}),
          element(AXRole::toolbar, {}, {titled(AXRole::button, QStringLiteral("Save the file now"))}),
          element(AXRole::scrollArea, {},
                  {element(AXRole::textArea,
                           {{AXAttribute::value, AXValue(QStringLiteral("All the rivers run to the sea; yet the sea is not full."))}})})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh application per case, read once in each mode and then terminated so the next
        // case starts from its own tree.
        SimApplication& app = addWindowApp(c.tree, QStringLiteral("com.example.App"), QStringLiteral("Article"));
        const Reading single = document(app.pid(), false);
        const Reading bulk = document(app.pid(), true);
        ASSERT_TRUE(single.text);
        EXPECT_EQ(bulk.text, single.text);
        EXPECT_GE(bulk.trees, 1);
        // The same text must cost fewer single reads once tree reads are on.
        EXPECT_LT(bulk.oneByOne, single.oneByOne);
        desktop.terminate(app.pid());
    }
}

// The reads asked one by one no longer grow with the document: the walks' values come with the
// tree reads, one per walk root.
TEST_F(DocumentWalkTreeReadTest, ReadsAskedOneByOneDoNotGrowWithTheDocument)
{
    // Each call builds its own application and terminates it after the read, so the three readings
    // never share a tree.
    const auto reading = [&](int paragraphs, bool readsTrees) {
        SimApplication& app = addWindowApp({element(AXRole::group, {}, {sections(paragraphs)})});
        Reading r = document(app.pid(), readsTrees);
        desktop.terminate(app.pid());
        return r;
    };
    const Reading small = reading(10, true);
    const Reading large = reading(60, true);
    const Reading peer = reading(10, false);

    // Six times the paragraphs yet the same single reads and tree reads, so per-element values
    // come only from the tree reads.
    EXPECT_EQ(large.oneByOne, small.oneByOne);
    EXPECT_EQ(large.trees, small.trees);
    // With ten paragraphs, the element-by-element walk must make more than five times the single
    // reads of the bulk walk.
    EXPECT_LT(small.oneByOne * 5, peer.oneByOne) << small.oneByOne << " against " << peer.oneByOne;
    ASSERT_TRUE(large.text);
    EXPECT_TRUE(large.text->contains(QStringLiteral("Paragraph 59 of")));
}

// The text around a selection climbs the focused element's parents and walks each container:
// the same text through tree reads, with fewer reads one by one.
TEST_F(DocumentWalkTreeReadTest, TextAroundASelectionIsTheSameThroughTreeReads)
{
    SimElementSetup field;
    field.role = AXRole::textArea;
    field.focused = true;
    // The selected range {4, 3} covers "sea" in the field's text, matching the selection string
    // passed to around().
    field.text = SimTextSetup{QStringLiteral("the sea is not full"), text::Utf16Range{4, 3}};
    auto page = element(AXRole::group, {},
                        {staticText(QStringLiteral("All the rivers run to the sea; yet the sea is not full.")),
                         element(AXRole::scrollArea, {}, {field}), sections(6, AXRole::group)});
    SimApplication& app = addWindowApp({page});

    const Reading single = around(app.pid(), QStringLiteral("sea"), false);
    const Reading bulk = around(app.pid(), QStringLiteral("sea"), true);

    ASSERT_TRUE(single.text);
    EXPECT_EQ(bulk.text, single.text);
    EXPECT_GE(bulk.trees, 1);
    // The climb through parents must take under half the single reads once tree reads answer the
    // containers.
    EXPECT_LT(bulk.oneByOne * 2, single.oneByOne) << bulk.oneByOne << " against " << single.oneByOne;
}

// An application too busy for tree reads: none of them runs past the caller's deadline, and the
// read still ends there (with at most one message in flight), leaving its worker free.
TEST_F(DocumentWalkTreeReadTest, TreeReadsEndByTheCallersDeadline)
{
    SimApplication& app = addWindowApp({webArea({sections(40)})});
    // Each message to the application costs 0.05 s, so single reads between tree reads also use
    // time.
    app.setLatency(Duration(0.05));
    counting.treeReadsTimeOut = true;
    const Instant start = scheduler.now();

    const Reading bulk = document(app.pid(), true, Duration(2.5));

    EXPECT_GE(bulk.trees, 1);
    // Every tree read must have been told to give up by the caller's deadline, never at a later
    // time-out of its own.
    for (const Instant end : counting.treeReadEnds()) EXPECT_LE(end, start + Duration(2.5));
    EXPECT_GE(bulk.elapsed.count(), 2.5);
    // The read runs to the deadline but must not overrun it by more than one second.
    EXPECT_LE(bulk.elapsed.count(), 2.5 + 1.0);
}

} // namespace
} // namespace lq
