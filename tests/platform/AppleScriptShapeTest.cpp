/*
 * Checks that AppleScriptShape::parse sorts the one-statement tell-application scripts sent to
 * browsers into a Command, the target's bundle identifier and, for the two JavaScript commands,
 * the JavaScript with its AppleScript escapes undone; anything else gives no shape. One table of
 * cases drives one loop: whether a shape is parsed must match whether a command is expected, and
 * only parsed shapes have their fields compared, an empty bundle or JavaScript standing for none.
 */
#include "platform/AppleScriptShape.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using Command = AppleScriptShape::Command;

TEST(AppleScriptShape, RecognisesTheShapesTheBrowserReadersSend)
{
    struct Case {
        const char* name;
        QString source;
        std::optional<Command> command; // none: not a script of these shapes
        QString bundle;
        QString javaScript;
    };
    const Case cases[] = {
        {"Safari URL", QStringLiteral("tell application id \"com.apple.Safari\" to get URL of front document"),
         Command::frontDocumentURL, QStringLiteral("com.apple.Safari"), {}},
        {"Safari title", QStringLiteral("tell application id \"com.apple.Safari\" to get name of front document"),
         Command::frontDocumentName, QStringLiteral("com.apple.Safari"), {}},
        {"Chrome URL", QStringLiteral("tell application id \"com.google.Chrome\" to get URL of active tab of front window"),
         Command::activeTabURL, QStringLiteral("com.google.Chrome"), {}},
        {"Chrome title", QStringLiteral("tell application id \"com.google.Chrome\" to get title of active tab of front window"),
         Command::activeTabTitle, QStringLiteral("com.google.Chrome"), {}},
        {"window name", QStringLiteral("tell application id \"org.mozilla.firefox\" to get name of front window"),
         Command::frontWindowName, QStringLiteral("org.mozilla.firefox"), {}},
        {"do JavaScript", QStringLiteral("tell application id \"com.apple.Safari\"\n    do JavaScript \"a = \\\"q\\\\\\\\\\\";\\n\\r\\t\\u2028\" in front document\nend tell"),
         Command::doJavaScript, QStringLiteral("com.apple.Safari"), QStringLiteral("a = \"q\\\\\";\n\r\t\\u2028")},
        {"execute javascript", QStringLiteral("tell application id \"com.brave.Browser\"\n    execute front window's active tab javascript \"1+1\"\nend tell"),
         Command::executeJavaScript, QStringLiteral("com.brave.Browser"), QStringLiteral("1+1")},
        {"another command", QStringLiteral("tell application id \"com.apple.Safari\" to activate"), Command::other,
         QStringLiteral("com.apple.Safari"), {}},
        {"unterminated literal", QStringLiteral("tell application id \"com.apple.Safari\"\n    do JavaScript \"a\\\" in front document\nend tell"),
         std::nullopt, {}, {}},
        {"quote inside the literal", QStringLiteral("tell application id \"x\"\n    execute front window's active tab javascript \"a\"b\"\nend tell"),
         std::nullopt, {}, {}},
        {"one line with a line feed", QStringLiteral("tell application id \"x\" to get name of front window\n"), std::nullopt, {}, {}},
        {"not a tell", QStringLiteral("display dialog \"hi\""), std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AppleScriptShape> shape = AppleScriptShape::parse(c.source);
        // ASSERT stops the whole test on a mismatch, so *c.command below is only read when both
        // sides hold a value.
        ASSERT_EQ(shape.has_value(), c.command.has_value());
        if (!shape)
            continue;
        EXPECT_EQ(shape->command, *c.command);
        EXPECT_EQ(shape->bundleIdentifier, c.bundle);
        EXPECT_EQ(shape->javaScript, c.javaScript);
    }
}

} // namespace
} // namespace lq
