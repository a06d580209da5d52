/*
 * Builds the page scripts that read a browser tab's text and picks one for a URL. Each row of a
 * static table is turned, once and on first use, into a single JavaScript expression: the row's
 * settings as a JSON object, the shared script, the media script for video rows, the row's own
 * script file, and a closing call. forURL lowercases the URL's host and path, then tries every
 * row's patterns in table order, falling back to the generic script. A missing script resource or
 * settings that are not a JSON object stop the program with qFatal while the scripts are first
 * being composed.
 */
#include "context/browser/SiteScript.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace lq {

namespace {

// Where a row's result is too short to trust: below `threshold` characters, or at it as well when
// `inclusive`, the script returns the page's visible text instead.
struct Row {
    const char* name;
    // Tried in the order written, and only after every earlier row's patterns have failed.
    QStringList patterns;
    const char* source;   // file in :/site-scripts without ".js"
    int threshold;
    bool inclusive;
    bool media;           // the script reports the main video's playback state
    const char* settings; // JSON object with the template's selectors, or empty
};

// Matching order matters: the first matching pattern wins, so Maps precedes search and the
// Coursera lecture pages precede the rest of Coursera. The selectors of every script except the
// Wikipedia and generic ones, the templates' included, are best-effort: taken from the services'
// pages as they were and never checked live. They will drift; a result below the row's threshold
// then gives the page's visible text instead.
const std::vector<Row>& rows()
{
    // Built once on first call; several rows share one source file ("listing", "news") and differ
    // only in their settings JSON, which gives that shared script its selectors.
    static const std::vector<Row> table{
        {"google-docs", {"docs.google.com"}, "google-docs", 50, false, false, ""},
        {"google-maps", {"google.com/maps", "maps.google.com"}, "google-maps", 50, true, false, ""},
        // Search results only: Gmail, Calendar and Drive live on other hosts of google.com.
        {"google-search", {"www.google.com/search"}, "google-search", 100, false, false, ""},
        {"stripe-docs", {"docs.stripe.com", "stripe.com/docs"}, "stripe-docs", 100, false, false, ""},
        {"amazon",
         {"amazon.com", "amazon.co.uk", "amazon.de", "amazon.fr", "amazon.co.jp", "amazon.ca", "amazon.in",
          "amazon.it"},
         "amazon", 200, false, false, ""},
        {"github", {"github.com"}, "github", 100, false, false, ""},
        {"stackoverflow",
         {"stackoverflow.com", "superuser.com", "serverfault.com", "askubuntu.com", "*.stackexchange.com",
          "mathoverflow.net", "stackapps.com"},
         "stackoverflow", 100, false, false, ""},
        {"wikipedia",
         {"*.wikipedia.org", "*.wikimedia.org", "*.wiktionary.org", "*.wikibooks.org", "*.wikiquote.org",
          "*.wikisource.org", "*.wikivoyage.org", "*.wikinews.org", "*.wikiversity.org", "wikidata.org",
          "mediawiki.org"},
         "wikipedia", 200, false, false, ""},
        {"reddit", {"reddit.com"}, "reddit", 100, false, false, ""},
        {"medium",
         {"*.medium.com", "towardsdatascience.com", "betterprogramming.pub", "levelup.gitconnected.com",
          "uxdesign.cc"},
         "medium", 200, false, false, ""},
        {"substack", {"*.substack.com"}, "substack", 100, false, false, ""},
        {"hackernews", {"news.ycombinator.com"}, "hackernews", 50, false, false, ""},
        {"apple", {"www.apple.com"}, "apple", 200, false, false, ""},
        {"linkedin", {"linkedin.com"}, "linkedin", 100, false, false, ""},
        {"twitter", {"twitter.com", "x.com"}, "twitter", 50, false, false, ""},
        {"youtube", {"youtube.com", "youtu.be"}, "youtube", 100, false, true, ""},
        {"twitch", {"twitch.tv"}, "twitch", 100, false, true, ""},
        {"vimeo", {"vimeo.com"}, "vimeo", 100, false, true, ""},
        {"loom", {"loom.com"}, "loom", 80, false, true, ""},
        {"udemy", {"udemy.com"}, "udemy", 100, false, true, ""},
        {"coursera-lecture", {"coursera.org/learn", "coursera.org/lecture"}, "coursera-lecture", 100, false, true,
         ""},
        {"notion", {"notion.so", "*.notion.site"}, "notion", 100, false, false, ""},
        {"framework-docs",
         {"react.dev", "nextjs.org/docs", "vuejs.org", "angular.dev", "angular.io", "svelte.dev",
          "developer.mozilla.org"},
         "framework-docs", 100, false, false, ""},
        {"airbnb", {"airbnb.com/rooms", "airbnb.co.uk/rooms"}, "listing", 100, false, false,
         R"({"expand":"[data-section-id] button[aria-expanded=\"false\"], button[aria-label*=\"Show more\"]",)"
         R"("title":"h1","description":"[data-section-id=\"DESCRIPTION_DEFAULT\"]",)"
         R"("amenities":"[data-section-id=\"AMENITIES_DEFAULT\"] [id$=\"-row-title\"]",)"
         R"("reviews":"[data-review-id], [data-testid=\"pdp-reviews-modal-scrollable-panel\"] [role=\"listitem\"]"})"},
        {"booking", {"booking.com/hotel"}, "listing", 100, false, false,
         R"({"expand":"[data-testid=\"property-description-toggle\"]","title":"h2.pp-header__title, h2.d2fee87262",)"
         R"("description":"[data-testid=\"property-description\"]",)"
         R"("amenities":"[data-testid=\"property-most-popular-facilities-wrapper\"] li",)"
         R"("reviews":"[data-testid=\"featuredreview\"], [data-testid=\"review-card\"]"})"},
        {"zillow", {"zillow.com/homedetails"}, "listing", 100, false, false,
         R"({"expand":"button[aria-expanded=\"false\"][class*=\"show-more\"]","title":"h1",)"
         R"("description":"[data-testid=\"description\"], .ds-overview-section",)"
         R"("amenities":"[data-testid=\"facts-and-features\"] li, .ds-home-fact-list-item",)"
         R"("reviews":"[data-testid=\"review\"]"})"},
        {"yelp", {"yelp.com/biz"}, "listing", 100, false, false,
         R"({"expand":"button[aria-expanded=\"false\"][aria-controls]","title":"h1",)"
         R"("description":"section[aria-label=\"About the Business\"] p",)"
         R"("amenities":"section[aria-label=\"Amenities and More\"] [class*=\"arrange-unit\"] span",)"
         R"("reviews":"#reviews li [class*=\"comment\"], [data-testid=\"review\"]"})"},
        {"imdb", {"imdb.com/title", "m.imdb.com/title"}, "imdb", 100, false, false, ""},
        {"allrecipes", {"allrecipes.com/recipe"}, "allrecipes", 100, false, false, ""},
        {"nytimes", {"nytimes.com"}, "news", 200, false, false,
         R"({"container":"section[name=\"articleBody\"], article#story"})"},
        {"washingtonpost", {"washingtonpost.com"}, "news", 200, false, false,
         R"({"container":"div.article-body, [data-qa=\"article-body\"], article"})"},
        {"theatlantic", {"theatlantic.com"}, "news", 200, false, false,
         R"({"container":"[class*=\"ArticleBody_root\"], section#article-body, article"})"},
        {"quora", {"quora.com"}, "quora", 100, false, false, ""},
        {"pinterest", {"pinterest.com/pin"}, "pinterest", 50, true, false, ""},
        {"glassdoor", {"glassdoor.com"}, "glassdoor", 100, false, false, ""},
        {"coursera", {"coursera.org"}, "coursera", 100, true, false, ""},
        {"arxiv", {"arxiv.org"}, "arxiv", 100, false, false, ""},
        {"npm", {"npmjs.com/package"}, "npm", 100, false, false, ""},
        {"pypi", {"pypi.org/project"}, "pypi", 100, true, false, ""},
        {"tripadvisor", {"tripadvisor.com"}, "tripadvisor", 100, true, false, ""},
    };
    return table;
}

QString resourceText(const QString& file)
{
    // The resource path is ":/site-scripts/" plus the name plus ".js", so "google-docs" reads
    // ":/site-scripts/google-docs.js".
    QFile f(QStringLiteral(":/site-scripts/") + file + QStringLiteral(".js"));
    // A missing script is fatal rather than an empty string, so a broken resource list shows up
    // the first time a script is composed, not as a page that silently reads as nothing.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("site script resource %s is missing", qPrintable(file));
    // Resources are read as UTF-8.
    return QString::fromUtf8(f.readAll());
}

// One expression: the settings object, the shared functions, the row's own functions and the call
// that turns any exception into the page's visible text.
QString compose(const QString& name, const char* source, QJsonObject settings, int threshold, bool inclusive,
                bool media)
{
    // Read only once, on the first compose; each row's own source is read on every call, which
    // all() and generic() keep to one call per script.
    static const QString shared = resourceText(QStringLiteral("shared"));
    static const QString mediaPart = resourceText(QStringLiteral("media"));
    // These keys are inserted after the row's JSON is parsed, so they replace any "name",
    // "threshold" or "inclusive" the settings text might hold.
    settings.insert(QStringLiteral("name"), name);
    settings.insert(QStringLiteral("threshold"), threshold);
    settings.insert(QStringLiteral("inclusive"), inclusive);
    // Compact JSON keeps the settings on the one line after "var LQ = ".
    const QString json = QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact));
    // The script opens a strict-mode function; the settings become the variable LQ, visible to
    // every part appended after it.
    QString script = QStringLiteral("(function () {\n\"use strict\";\nvar LQ = ") + json + QStringLiteral(";\n");
    script += shared;
    // Only rows marked media, and the generic script, get the media part, placed after the shared
    // part and before the row's own functions.
    if (media)
        script += mediaPart;
    script += resourceText(QString::fromLatin1(source));
    // The call comes last, after every part's definitions, and the trailing "()" invokes the
    // function, so the whole text evaluates to lqRun's result.
    script += QStringLiteral("return lqRun(main);\n})()");
    return script;
}

// "*." and a bare host say "this host and its subdomains"; "www." names one site, with or
// without its "www." (so "www.apple.com" leaves developer.apple.com to other scripts).
QStringView bareHost(QStringView host)
{
    if (host.startsWith(u"www."))
        host = host.mid(4);
    if (host.startsWith(u"*."))
        host = host.mid(2);
    return host;
}

bool matches(QStringView pattern, QStringView host, QStringView path)
{
    // A pattern's host part ends at its first '/'; "google.com/maps" splits into "google.com" and
    // the path "/maps".
    const qsizetype slash = pattern.indexOf(u'/');
    const QStringView written = slash < 0 ? pattern : pattern.left(slash);
    const QStringView domain = bareHost(written);
    if (domain.isEmpty())
        return false;
    const bool subdomains = !written.startsWith(u"www.");
    // The unit before the matched suffix must be a dot: "foo.medium.com" matches "*.medium.com",
    // and "notmedium.com" does not match "medium.com"; the bare domain itself matches too.
    const bool domainMatches =
        host == domain || (subdomains && host.size() > domain.size() && host.endsWith(domain) &&
                           host[host.size() - domain.size() - 1] == u'.');
    if (!domainMatches)
        return false;
    // No path part, or just a trailing "/", accepts every path.
    if (slash < 0 || slash == pattern.size() - 1)
        return true;
    // The path is a prefix test on the already lowercased path: "/maps/place/x" matches
    // "google.com/maps".
    return path.startsWith(pattern.mid(slash));
}

} // namespace

const std::vector<SiteScript>& SiteScript::all()
{
    static const std::vector<SiteScript> table = [] {
        std::vector<SiteScript> entries;
        entries.reserve(rows().size());
        for (const Row& row : rows()) {
            QJsonObject settings;
            // Rows with settings text parse it; the others start from an empty object.
            if (*row.settings) {
                const QJsonDocument parsed = QJsonDocument::fromJson(row.settings);
                if (!parsed.isObject())
                    qFatal("site script settings of %s are not a JSON object", row.name);
                settings = parsed.object();
            }
            const QString name = QString::fromLatin1(row.name);
            // The pattern list, the composed script and the row's name, in SiteScript's field
            // order.
            entries.push_back(
                {row.patterns, compose(name, row.source, settings, row.threshold, row.inclusive, row.media), name});
        }
        return entries;
    }();
    return table;
}

const SiteScript& SiteScript::generic()
{
    // Built once on first use, with no patterns so it is never matched in all(), a threshold of 0
    // and the media part included.
    static const SiteScript script{
        {}, compose(QStringLiteral("generic"), "generic", {}, 0, false, true), QStringLiteral("generic")};
    return script;
}

SiteScript SiteScript::forURL(const QString& url)
{
    // A URL without a scheme is read as https, so "github.com/a/b" still parses with host
    // "github.com".
    const QString text = url.contains(QStringLiteral("://")) ? url : QStringLiteral("https://") + url;
    const QUrl parsed(text);
    // Anything QUrl rejects or that has no host, such as "about:blank", gets the generic script.
    if (!parsed.isValid() || parsed.host().isEmpty())
        return generic();
    // Host and path are lowercased, so patterns must be written in lower case to match.
    const QString host = parsed.host().toLower();
    const QString path = parsed.path().toLower();
    for (const SiteScript& entry : all()) {
        for (const QString& pattern : entry.domainPatterns) {
            if (matches(pattern, bareHost(host), path))
                return entry;
        }
    }
    return generic();
}

} // namespace lq
