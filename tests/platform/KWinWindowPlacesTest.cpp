// KWin's reports of its windows' places, as our script writes them: each window's process,
// caption, frame and surface; a process's window chosen by its caption, else its active one;
// entries KWin could not measure left out, and a report that is not one leaving the last intact.

#include "platform/linux/wayland/KWinWindowPlaces.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(KWinWindowPlacesTest, AReportGivesEachProcesssWindowsByCaptionElseItsActiveOne)
{
    KWinWindowPlaces places{QDBusConnection(QString())};
    EXPECT_FALSE(places.availability()) << "no bus: nothing to load the script into";
    EXPECT_EQ(places.windowOf(40, QString()), std::nullopt);

    places.report(QStringLiteral(R"([
        {"pid": 40, "caption": "notes.txt — KWrite", "frame": [100, 80, 800, 637], "surface": [100, 117, 800, 600], "active": false},
        {"pid": 40, "caption": "draft.txt — KWrite", "frame": [300, 200, 800, 637], "surface": [300, 237, 800, 600], "active": true},
        {"pid": 41, "caption": "sh — Konsole", "frame": [563, 295, 793, 489], "surface": [563, 332, 793, 452], "active": false},
        {"pid": 42, "caption": "no surface measured", "frame": [10, 20, 300, 200], "surface": null, "active": false},
        {"pid": 0, "caption": "a window of no process", "frame": [0, 0, 10, 10], "surface": [0, 0, 10, 10], "active": false},
        {"pid": 43, "caption": "unplaced", "frame": [0, 0, 0, 0], "surface": [0, 0, 0, 0], "active": false}
    ])"));
    struct Case {
        std::int32_t pid;
        const char* caption;
        std::optional<QRect> surface;
    };
    const Case cases[] = {
        {40, "notes.txt — KWrite", QRect(100, 117, 800, 600)},
        {40, "gone.txt — KWrite", QRect(300, 237, 800, 600)}, // the active one
        {40, "", QRect(300, 237, 800, 600)},
        {41, "", QRect(563, 332, 793, 452)},
        {42, "", QRect(10, 20, 300, 200)}, // all surface
        {0, "", std::nullopt},
        {43, "", std::nullopt},
        {44, "", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto window = places.windowOf(c.pid, QString::fromUtf8(c.caption));
        EXPECT_EQ(window ? std::optional(window->surface) : std::nullopt, c.surface) << c.pid << " " << c.caption;
    }
    EXPECT_EQ(places.windowOf(41, QString())->frame, QRect(563, 295, 793, 489));

    places.report(QStringLiteral("not a report"));
    EXPECT_EQ(places.windows().size(), 4u) << "the last report stands";
    places.report(QStringLiteral("[]"));
    EXPECT_TRUE(places.windows().empty());
}

TEST(KWinWindowPlacesTest, TheScriptReportsToUsByNameWhateverTheNameHolds)
{
    const QString script = KWinWindowPlaces::script(QStringLiteral(":1.42"), QStringLiteral("/a\"path"));
    EXPECT_TRUE(script.contains(QStringLiteral(R"(var service = ":1.42", path = "/a\"path";)"))) << script.toStdString();
    EXPECT_TRUE(script.contains(QStringLiteral("\"org.lumenquill.KWinWindowPlaces\", \"report\"")));
}

} // namespace
} // namespace lq
