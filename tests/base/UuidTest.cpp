#include "base/Uuid.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(Uuid, IsAFreshUpperCaseCanonicalVersion4Uuid)
{
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    const QString first = lq::makeUuidString();
    const QString second = lq::makeUuidString();
    EXPECT_TRUE(canonical.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(canonical.match(second).hasMatch()) << second.toStdString();
    EXPECT_NE(first, second);
}
