#include "context/browser/SiteScript.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lq {
namespace {

TEST(SiteScript, TableHoldsTheServicesInMatchingOrder)
{
    const QStringList expected{
        "google-docs",    "google-maps",  "google-search", "stripe-docs", "amazon",           "github",
        "stackoverflow",  "wikipedia",    "reddit",        "medium",      "substack",         "hackernews",
        "apple",          "linkedin",     "twitter",       "youtube",     "twitch",           "vimeo",
        "loom",           "udemy",        "coursera-lecture", "notion",   "framework-docs",   "airbnb",
        "booking",        "zillow",       "yelp",          "imdb",        "allrecipes",       "nytimes",
        "washingtonpost", "theatlantic",  "quora",         "pinterest",   "glassdoor",        "coursera",
        "arxiv",          "npm",          "pypi",          "tripadvisor"};
    QStringList names;
    for (const SiteScript& entry : SiteScript::all())
        names << entry.name;
    EXPECT_EQ(names, expected);
}

TEST(SiteScript, EveryScriptIsOneAsciiExpressionTheBrowserCanTakeVerbatim)
{
    std::vector<SiteScript> scripts = SiteScript::all();
    scripts.push_back(SiteScript::generic());
    for (const SiteScript& entry : scripts) {
        SCOPED_TRACE(entry.name.toStdString());
        EXPECT_TRUE(entry.script.startsWith("(function () {\n"));
        EXPECT_TRUE(entry.script.endsWith("})()"));
        // Sent escaped inside an AppleScript string: plain ASCII leaves nothing to doubt, U+2028 and
        // U+2029 included.
        const auto nonAscii = std::find_if(entry.script.begin(), entry.script.end(),
                                           [](QChar c) { return c.unicode() > 0x7f; });
        EXPECT_EQ(nonAscii, entry.script.end());
        EXPECT_TRUE(entry.script.contains("\"name\":\"" + entry.name + "\""));
    }
    EXPECT_EQ(SiteScript::generic().name, "generic");
}

TEST(SiteScript, ForUrlChoosesTheFirstMatchingEntry)
{
    const std::vector<std::pair<QString, QString>> cases{
        // "www." and subdomains, with and without a "*." pattern
        {"https://www.github.com/a/b", "github"},
        {"https://gist.github.com/x", "github"},
        {"https://en.wikipedia.org/wiki/Qt", "wikipedia"},
        {"https://wikipedia.org/wiki/Qt", "wikipedia"},
        {"https://apple.com/iphone", "apple"},
        {"https://www.apple.com/iphone", "apple"},
        {"https://math.stackexchange.com/questions/1", "stackoverflow"},
        {"https://old.reddit.com/r/cpp", "reddit"},
        // order: Maps before search, lectures before the rest of Coursera
        {"https://www.google.com/maps/place/Somewhere", "google-maps"},
        {"https://maps.google.com/?q=x", "google-maps"},
        {"https://www.google.com/search?q=maps", "google-search"},
        {"https://google.com/search?q=lumen", "google-search"},
        // Other services on google.com and apple.com are not search results or product pages.
        {"https://mail.google.com/mail/u/0/#inbox", "generic"},
        {"https://calendar.google.com/calendar/u/0/r", "generic"},
        {"https://drive.google.com/drive/my-drive", "generic"},
        {"https://www.google.com/", "generic"},
        {"https://developer.apple.com/documentation/swiftui", "generic"},
        {"https://support.apple.com/en-us/102345", "generic"},
        {"https://docs.google.com/document/d/1/edit", "google-docs"},
        {"https://www.coursera.org/learn/ml/lecture/abc/intro", "coursera-lecture"},
        {"https://www.coursera.org/specializations/ml", "coursera"},
        {"https://www.coursera.org/", "coursera"},
        // no scheme, upper case, ports and user info
        {"github.com/qt/qtbase", "github"},
        {"HTTPS://WWW.GITHUB.COM/QT", "github"},
        {"https://WWW.GOOGLE.COM/MAPS/place/x", "google-maps"},
        {"https://user:secret@github.com:8443/x", "github"},
        {"https://news.ycombinator.com:443/item?id=1", "hackernews"},
        // a path prefix matches only at the path's start
        {"https://pypi.org/project/requests/", "pypi"},
        {"https://pypi.org/search/?q=project", "generic"},
        {"https://example.com/pypi.org/project/x", "generic"},
        {"https://www.youtube.com/watch?v=1", "youtube"},
        {"https://music.youtube.com/watch?v=1", "youtube"},
        {"https://youtu.be/abc", "youtube"},
        {"https://x.com/someone/status/1", "twitter"},
        {"https://developer.mozilla.org/en-US/docs/Web", "framework-docs"},
        {"https://www.airbnb.com/rooms/123", "airbnb"},
        {"https://www.nytimes.com/2024/01/01/world/x.html", "nytimes"},
        // not claimed
        {"https://notgithub.com/x", "generic"},
        {"https://github.com.evil.example/x", "generic"},
        {"https://example.org/", "generic"},
        {"", "generic"},
        {"file:///x", "generic"},
        {"https://", "generic"},
        {"http://exa mple.com/", "generic"},
        {"not a url at all", "generic"},
    };
    for (const auto& [url, name] : cases) {
        SCOPED_TRACE(url.toStdString());
        const SiteScript chosen = SiteScript::forURL(url);
        EXPECT_EQ(chosen.name, name);
        EXPECT_TRUE(chosen.script.contains("\"name\":\"" + name + "\""));
    }
}

} // namespace
} // namespace lq
