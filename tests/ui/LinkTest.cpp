// The link: hands its address to the environment's opener.

#include "ui/Link.h"

#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

namespace lq::ui {
namespace {

TEST(LinkTest, ClickHandsTheAddressToTheEnvironmentsOpener)
{
    QStringList opened;
    ViewHost host([] { return View(Link{"Website", "https://example.org/"}); });
    Environment e = host.environment();
    e.set<OpenURLKey>([&](const QString& url) { opened << url; });
    host.setEnvironment(e);
    host.update();
    host.click(host.centerOf("link:Website"));
    EXPECT_EQ(opened, QStringList{"https://example.org/"});
}

} // namespace
} // namespace lq::ui
