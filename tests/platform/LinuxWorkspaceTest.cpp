// Which addresses the Linux workspace hands to the desktop's URL opener: web addresses only; which
// program an executable stands behind, for the name its desktop entry gives it.

#include "platform/linux/x11/LinuxWorkspace.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(LinuxWorkspaceTest, OnlyWebAddressesReachTheOpener)
{
    struct Case {
        const char* url;
        std::optional<QString> opened;
    };
    const Case cases[] = {
        {"https://lumenquill.app/legal/privacy", QStringLiteral("https://lumenquill.app/legal/privacy")},
        {"http://127.0.0.1:8787/", QStringLiteral("http://127.0.0.1:8787/")},
        {"HTTPS://Example.org/search?q=a%20b", QStringLiteral("https://example.org/search?q=a%20b")},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone", std::nullopt},
        {"https://", std::nullopt},
        {"-n https://example.org", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(LinuxWorkspace::openableURL(QString::fromUtf8(c.url)), c.opened) << c.url;

    LinuxWorkspace workspace;
    // openURL applies the same filter, so a file URL is refused with false.
    EXPECT_FALSE(workspace.openURL(QStringLiteral("file:///etc/passwd")));
}

// launcherOf maps a ".bin" or "-server" executable to the sibling path without that suffix. Here a
// name with no such suffix, a name that is only ".bin", and an empty path each give an empty
// string.
TEST(LinuxWorkspaceTest, ExecutablesBehindALauncherAreNamedAfterIt)
{
    struct Case {
        const char* executable;
        const char* launcher;
    };
    const Case cases[] = {
        {"/usr/lib/libreoffice/program/soffice.bin", "/usr/lib/libreoffice/program/soffice"},
        {"/usr/libexec/gnome-terminal-server", "/usr/libexec/gnome-terminal"},
        {"/usr/bin/xterm", ""},
        {"/usr/bin/.bin", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(LinuxWorkspace::launcherOf(QString::fromLatin1(c.executable)), QString::fromLatin1(c.launcher));
    }
}

} // namespace
} // namespace lq
