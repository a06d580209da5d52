#pragma once
// The page scripts run in a browser tab to read its text: one per supported web service and a
// generic one for every other page, chosen by the tab's URL.

#include <QString>
#include <QStringList>

#include <vector>

namespace lq {

struct SiteScript {
    /// Host names, each optionally with a leading "*." or "www." (ignored: a host pattern covers its
    /// subdomains) and optionally followed by "/" and a path prefix.
    QStringList domainPatterns;
    /// One self-invoking JavaScript function expression whose value is the page text (a string).
    QString script;
    /// Reported with the extracted text as its script name.
    QString name;

    /// The site scripts in matching order, composed once on first use.
    static const std::vector<SiteScript>& all();
    /// The script for every page no entry claims, named "generic".
    static const SiteScript& generic();
    /// The first entry with a pattern matching `url` (read as https without a scheme); the generic
    /// script for anything unclaimed, unparsable or without a host.
    static SiteScript forURL(const QString& url);
};

} // namespace lq
