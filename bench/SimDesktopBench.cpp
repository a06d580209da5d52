// The simulated desktop under the load of a document walk: building a large accessibility tree
// and reading every element of it through the accessibility interface.
#include "base/ManualScheduler.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktop.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

using namespace lq;

// One application with one window and a single element named "page". Its only child setup repeats
// `rows` times, so there are `rows` static-text elements, each holding the same 29-character
// value.
SimApplicationSetup pageWith(int rows)
{
    SimElementSetup row;
    row.role = QStringLiteral("AXStaticText");
    row.attributes = {{QStringLiteral("AXValue"), AXValue(QStringLiteral("A line of text on a long page"))}};
    row.repeat = rows;
    SimElementSetup page;
    page.name = QStringLiteral("page");
    page.role = QStringLiteral("AXWebArea");
    page.children = {row};
    SimWindowSetup window;
    window.children = {page};
    SimApplicationSetup setup;
    setup.bundleIdentifier = QStringLiteral("com.example.Big");
    setup.windows = {window};
    return setup;
}

// Each iteration builds a fresh desktop and application, so the time includes building and
// destroying the whole tree. The items processed are the rows per iteration.
void BM_BuildTree(benchmark::State& state)
{
    ManualScheduler scheduler;
    for (auto _ : state) {
        SimDesktop desktop(scheduler);
        // Passing the pid to DoNotOptimize keeps the build from being optimized away.
        benchmark::DoNotOptimize(desktop.addApplication(pageWith(int(state.range(0)))).pid());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The tree is built once, outside the timed loop. Each iteration makes one children read and two
// reads per child (role, then value).
void BM_WalkTree(benchmark::State& state)
{
    ManualScheduler scheduler;
    SimDesktop desktop(scheduler);
    SimApplication& app = desktop.addApplication(pageWith(int(state.range(0))));
    Accessibility& ax = desktop.accessibility();
    // The page is found by the name "page", which pageWith assigns.
    const AXElement page = AXElement::make(app.pid(), app.element(QStringLiteral("page")));
    for (auto _ : state) {
        qsizetype characters = 0;
        for (const auto& child : ax.attribute(page, u"AXChildren").elements().value_or(std::vector<AXElement>{})) {
            // Only static-text children add their length: 29 characters each, so 10000 rows sum to
            // 290000.
            if (ax.attribute(child, u"AXRole").string() == QStringLiteral("AXStaticText"))
                characters += ax.attribute(child, u"AXValue").string().value_or(QString()).size();
        }
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WalkTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
