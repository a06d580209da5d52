// Which workspaces sway shows, from its get_workspaces answer and then its workspace events: a
// panel of ours is shown only while its workspace is, on whichever output.

#include "platform/linux/wayland/SwayVisibleWorkspaces.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace lq {
namespace {

QJsonObject workspace(const char* name, const char* output, bool visible, bool focused)
{
    return {{QStringLiteral("name"), QString::fromLatin1(name)}, {QStringLiteral("output"), QString::fromLatin1(output)},
            {QStringLiteral("visible"), visible}, {QStringLiteral("focused"), focused}};
}

QJsonDocument event(const char* change, const char* name, const char* output, const char* oldName = "")
{
    return QJsonDocument(QJsonObject{
        {QStringLiteral("change"), QString::fromLatin1(change)},
        {QStringLiteral("current"), QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                                                {QStringLiteral("output"), QString::fromLatin1(output)}}},
        {QStringLiteral("old"), QJsonObject{{QStringLiteral("name"), QString::fromLatin1(oldName)}}}});
}

TEST(SwayVisibleWorkspacesTest, TheShownWorkspacesFollowFocusOnEachOutputAndRenames)
{
    // Two outputs: 1 shown on the left, 3 focused on the right, 2 hidden.
    auto shown = SwayVisibleWorkspaces::fromWorkspaces(QJsonDocument(QJsonArray{
        workspace("1", "left", true, false), workspace("2", "left", false, false), workspace("3", "right", true, true)}));
    EXPECT_EQ(shown.focused, QStringLiteral("3"));
    EXPECT_EQ(shown.byOutput, (std::map<QString, QString>{{QStringLiteral("left"), QStringLiteral("1")},
                                                           {QStringLiteral("right"), QStringLiteral("3")}}));

    struct Step {
        QJsonDocument event;
        bool changes;
        std::map<QString, QString> byOutput;
        const char* focused;
    };
    const Step steps[] = {
        // Workspace 2 on the left output hides 1 there; 3 stays shown on the right.
        {event("focus", "2", "left"), true, {{"left", "2"}, {"right", "3"}}, "2"},
        // Focus back to the right output's shown workspace: nothing shown changes but the focus.
        {event("focus", "3", "right"), true, {{"left", "2"}, {"right", "3"}}, "3"},
        {event("focus", "3", "right"), false, {{"left", "2"}, {"right", "3"}}, "3"},
        // A rename keeps the workspace shown under its new name.
        {event("rename", "notes", "right", "3"), true, {{"left", "2"}, {"right", "notes"}}, "notes"},
        // Events that show nothing new.
        {event("init", "4", "left"), false, {{"left", "2"}, {"right", "notes"}}, "notes"},
        {event("empty", "2", "left"), false, {{"left", "2"}, {"right", "notes"}}, "notes"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.event.toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(SwayVisibleWorkspaces::apply(shown, step.event), step.changes);
        EXPECT_EQ(shown.byOutput, step.byOutput);
        EXPECT_EQ(shown.focused, QString::fromLatin1(step.focused));
    }
}

} // namespace
} // namespace lq
