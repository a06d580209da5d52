// The error view: contents and styles by kind and look, the shake and its Reduce Motion rule, and
// actions without callbacks.

#include "base/ManualScheduler.h"
#include "design/DSLegacyMaterial.h"
#include "design/DSScheduler.h"
#include "panel/CenteredErrorView.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

#include <memory>

using namespace lq;

namespace {

// Hosts a CenteredErrorView 480 wide in virtual time and records its animations. Reduce Motion and
// legacy material are read live from the fields.
struct ErrorScene {
    ErrorScene(ErrorKind kind, bool legacy = false, bool reduceMotion = false)
        : kind(kind), legacy(legacy), reduceMotion(reduceMotion)
    {
        // The builder reads message, kind and callbacks through `this` on every rebuild, so later
        // changes take effect after invalidate.
        host = std::make_unique<ui::ViewHost>([this] {
            return ui::View(CenteredErrorView{message, this->kind, onRetry, onDismiss}).frame(480, std::nullopt);
        });
        ui::Environment e;
        e.reduceMotionReader = [this] { return this->reduceMotion; };
        e.set<DSSchedulerKey>(&scheduler);
        e.set<DSLegacyMaterialReader>([this] { return this->legacy; });
        host->setScheduler(&scheduler);
        host->setEnvironment(e);
        host->recordAnimations();
        host->update();
        // Drains pending work, so the shake on appear is already logged when a test counts.
        scheduler.runUntilIdle();
    }
    void show(const QString& m)
    {
        message = m;
        // Forces a rebuild; besides a new message, this is also how callbacks assigned after
        // construction reach the view.
        host->invalidate();
        scheduler.runUntilIdle();
    }
    bool has(const char* id) const { return host->frameOf(QString::fromUtf8(id)).has_value(); }
    // Counts the logged effect animations on the errorShake view, one per shake.
    int shakes() const
    {
        int n = 0;
        for (const auto& e : host->animationLog())
            if (e.view == QStringLiteral("errorShake") && e.property == QStringLiteral("effect")) ++n;
        return n;
    }

    ManualScheduler scheduler;
    QString message = QStringLiteral("The connection was lost.");
    ErrorKind kind;
    bool legacy, reduceMotion;
    // Empty by default, which is the case of actions without callbacks.
    std::function<void()> onRetry, onDismiss;
    std::unique_ptr<ui::ViewHost> host;
};

} // namespace

TEST(CenteredErrorView, ContentsAndStylesByKindAndLook)
{
    struct Case {
        ErrorKind kind;
        bool legacy;
        const char* icon;
        // Only network errors offer Retry, in the glass style or, with legacy material, the
        // secondary style; plain errors never do.
        const char* retry; // nullptr: no Retry
    } cases[] = {
        {ErrorKind::network, false, "wifi.exclamationmark", "retryGlass"},
        {ErrorKind::network, true, "wifi.exclamationmark", "retrySecondary"},
        {ErrorKind::plain, false, "exclamationmark.triangle", nullptr},
        {ErrorKind::plain, true, "exclamationmark.triangle", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        // Traces both fields, since each icon appears in two cases.
        SCOPED_TRACE(c.legacy);
        ErrorScene s(c.kind, c.legacy);
        EXPECT_TRUE(s.has(c.icon));
        EXPECT_TRUE(s.has("errorDismiss"));
        EXPECT_EQ(s.has("retryGlass") || s.has("retrySecondary"), c.retry != nullptr);
        if (c.retry) {
            EXPECT_TRUE(s.has(c.retry));
            EXPECT_EQ(s.host->accessibilityItem(QString::fromUtf8(c.retry))->tooltip, QStringLiteral("Retry the request"));
            // Retry sits before Dismiss in one row.
            EXPECT_LT(s.host->frameOf(QString::fromUtf8(c.retry))->right(), s.host->frameOf(QStringLiteral("errorDismiss"))->left());
        }
        // The icon is not spoken; the message is.
        for (const auto& item : s.host->accessibilityItems()) { EXPECT_NE(item.identifier, QString::fromUtf8(c.icon)); }
    }
}

TEST(CenteredErrorView, LongMessageGrowsTheView)
{
    ErrorScene s(ErrorKind::plain);
    const double oneLine = s.host->frameOf(QStringLiteral("errorMessage"))->height();
    s.show(QString(QStringLiteral("A message that goes on and on. ")).repeated(12));
    // Twelve repeats wrap at 480 points to more than four times the one-line height.
    EXPECT_GT(s.host->frameOf(QStringLiteral("errorMessage"))->height(), 4 * oneLine);
}

TEST(CenteredErrorView, ShakesOnAppearAndNewMessagesUnlessReduceMotion)
{
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        ErrorScene s(ErrorKind::network, false, reduceMotion);
        // Under Reduce Motion no shake is logged at all.
        const int perShake = reduceMotion ? 0 : 1;
        EXPECT_EQ(s.shakes(), perShake);
        s.scheduler.advance(Duration(1));
        // Showing the same message again adds no shake; only a different message does.
        s.show(s.message); // the same message again
        EXPECT_EQ(s.shakes(), perShake);
        s.show(QStringLiteral("The server is unavailable."));
        EXPECT_EQ(s.shakes(), 2 * perShake);
    }
}

TEST(CenteredErrorView, ActionsWithoutCallbacksDoNothing)
{
    ErrorScene s(ErrorKind::network);
    // Clicks made with no callbacks must do nothing; the later counts of exactly 1 show they were
    // not held back and replayed.
    s.host->click(s.host->centerOf(QStringLiteral("retryGlass")));
    s.host->click(s.host->centerOf(QStringLiteral("errorDismiss")));
    int retries = 0, dismissals = 0;
    s.onRetry = [&] { ++retries; };
    s.onDismiss = [&] { ++dismissals; };
    s.show(s.message);
    s.host->click(s.host->centerOf(QStringLiteral("retryGlass")));
    s.host->click(s.host->centerOf(QStringLiteral("errorDismiss")));
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(dismissals, 1);
}
