// Which of an application's windows is in front, told from the window system's front window: an
// office suite's documents share one process and may leave another document's window marked active.

#include "platform/linux/atspi/FrontWindowMatch.h"

#include <gtest/gtest.h>

namespace lq::atspi {
namespace {

// Expected order of choice, case by case: a window whose title matches the front window's trimmed
// title, even if the frame points elsewhere; among windows of one title, the one whose frame
// matches; with no title match, a window covering more than half of the front frame; then the
// window marked active; then the first; and nullopt for an empty list. In the "less than half"
// case the front frame (600,700,100,300) overlaps the right window by 60×100 = 6000 of its 30000
// pixels, so no frame match is found and the active writer window at index 1 is chosen.
TEST(FrontWindowMatchTest, TheWindowSystemsFrontWindowNamesTheWindowElseTheApplicationsMarkDoes)
{
    const QRect left(0, 0, 640, 800);
    const QRect right(640, 0, 640, 800);
    const WindowFacts writer{QStringLiteral("notes.fodt - LibreOffice Writer"), left, true};
    const WindowFacts calc{QStringLiteral("rivers.fods - LibreOffice Calc"), right, false};
    const WindowFacts impress{QStringLiteral("tides.fodp - LibreOffice Impress"), right, false};
    struct Case {
        const char* what;
        std::vector<WindowFacts> windows;
        std::optional<FrontWindow> front;
        std::optional<std::size_t> chosen;
    };
    const std::vector<Case> cases = {
        {"the front window's title names the one marked inactive", {writer, calc},
         FrontWindow{1, QStringLiteral("rivers.fods - LibreOffice Calc"), right}, 1},
        {"a title with spaces around it", {writer, calc}, FrontWindow{1, QStringLiteral(" rivers.fods - LibreOffice Calc "), left}, 1},
        {"two windows of one title: the frame", {calc, impress, WindowFacts{calc.name, left, false}},
         FrontWindow{1, calc.name, QRect(0, 0, 640, 780)}, 2},
        {"no title matches: the frame covering most of it", {writer, impress},
         FrontWindow{1, QStringLiteral("Calc"), QRect(650, 10, 600, 700)}, 1},
        {"nothing matches: the window marked active", {calc, writer},
         FrontWindow{1, QStringLiteral("Impress"), QRect(2000, 0, 100, 100)}, 1},
        {"a frame covering less than half is no match", {calc, writer},
         FrontWindow{1, QString(), QRect(600, 700, 100, 300)}, 1},
        {"no front window: the window marked active", {calc, writer}, std::nullopt, 1},
        {"none marked active: the first", {calc, impress}, std::nullopt, 0},
        {"no windows", {}, FrontWindow{1, calc.name, right}, std::nullopt},
    };
    // Each case's description is printed on failure, since all cases share one loop.
    for (const Case& c : cases) EXPECT_EQ(frontWindowIndex(c.windows, c.front), c.chosen) << c.what;
}

} // namespace
} // namespace lq::atspi
