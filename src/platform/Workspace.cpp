/*
 * Keeps the apps from runningApplications() whose bundle identifier equals the argument, in the
 * same order; apps with no identifier never match.
 */
#include "platform/Workspace.h"

namespace lq {

std::vector<RunningApplication> Workspace::runningApplicationsWithBundleIdentifier(const QString& bundleIdentifier) const
{
    std::vector<RunningApplication> matching;
    for (auto& app : runningApplications()) {
        if (app.bundleIdentifier == bundleIdentifier) matching.push_back(std::move(app));
    }
    return matching;
}

} // namespace lq
