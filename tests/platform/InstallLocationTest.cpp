// What counts as an installed copy of the program: installation prefixes, not build trees or
// download folders.

#include "platform/InstallLocation.h"

#include <QDir>

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(InstallLocationTest, InstallationPrefixesCountAndBuildTreesDoNot)
{
    const struct {
        QString path;
        bool installed;
    } cases[] = {
        {QStringLiteral("/usr/bin/lumenquill"), true},
        {QStringLiteral("/usr/local/bin/lumenquill"), true},
        {QStringLiteral("/opt/lumenquill/bin/lumenquill"), true},
        {QDir::homePath() + QStringLiteral("/.local/bin/lumenquill"), true},
        {QStringLiteral("/Applications/Lumenquill.app"), true},
        {QStringLiteral("/work/lumenquill/build/src/main/lumenquill"), false},
        {QDir::homePath() + QStringLiteral("/Downloads/lumenquill"), false},
        {QStringLiteral("/usr/../home/me/build/lumenquill"), false}, // a path that only starts like one
        {QStringLiteral("/usrlocal/lumenquill"), false},
        {QString(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isInstalledLocation(c.path), c.installed) << c.path.toStdString();
}

} // namespace
} // namespace lq
