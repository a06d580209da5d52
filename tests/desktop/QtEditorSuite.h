#pragma once
// A suite typing into our Qt test editor: the editor is started once per suite (its window titled
// `Suite::kEditorTitle`), and before each test its text area is found and the editor put in front.

#include "DesktopSupport.h"
#include "platform/AccessibilityNames.h"

#include "platform/linux/atspi/AtspiAccessibility.h"

#include <optional>

namespace lq::desktoptest {

template <class Suite>
class QtEditorSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ax = new AtspiAccessibility;
        editor = new RealApp(QStringLiteral(LQ_TEST_EDITOR), {QString::fromUtf8(Suite::kEditorTitle), QStringLiteral("x")},
                             qtEnvironment());
    }
    static void TearDownTestSuite()
    {
        delete editor;
        delete ax;
    }

    void SetUp() override
    {
        const AXElement app = ax->applicationElement(editor->pid());
        ASSERT_TRUE(waitUntil([&] { return (area = findElement(*ax, app, [](const AXElement& e) {
                                              return ax->attribute(e, AXAttribute::role).string() == AXRole::textArea;
                                          })).has_value(); },
                              30));
        editor->activate();
    }

    QString editorText() const { return ax->attribute(*area, AXAttribute::value).string().value_or(QString()); }

    std::optional<AXElement> area;

    static inline AtspiAccessibility* ax = nullptr;
    static inline RealApp* editor = nullptr;
};

} // namespace lq::desktoptest
