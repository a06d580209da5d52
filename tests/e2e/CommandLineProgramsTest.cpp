// The two programs as a newcomer starts them from a shell: `lumenquill --version` answers and
// ends, and `lumenquill-devbackend` with no arguments serves where the application looks by
// default, until it is stopped.

#include "backend/BackendEndpoint.h"
#include "main/composition/LaunchOptions.h"
#include "support/RunProgram.h"

#include <QProcess>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(CommandLineProgramsTest, VersionOptionsPrintTheVersionAndSucceed)
{
    for (const char* option : {"--version", "-v"}) {
        SCOPED_TRACE(option);
        QByteArray output;
        EXPECT_EQ(runProgram(QStringLiteral(LQ_LUMENQUILL), {QString::fromLatin1(option)}, &output), 0);
        EXPECT_EQ(QString::fromUtf8(output), launchVersionText());
        EXPECT_TRUE(output.startsWith("lumenquill ")) << output.constData();
    }
}

/// The status line of a device registration sent to `url`'s host and port; empty when nothing
/// answered within the bound.
QByteArray registrationStatusLine(const QUrl& url)
{
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(10000)) return {};
    const QByteArray body = R"({"deviceToken":"device-00000000-0000-0000-0000-000000000000"})";
    socket.write("POST /api/auth/device HTTP/1.1\r\nHost: " + url.authority().toUtf8()
                 + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray reply;
    while (!reply.contains("\r\n") && socket.waitForReadyRead(10000)) reply += socket.readAll();
    return reply.left(reply.indexOf("\r\n"));
}

TEST(CommandLineProgramsTest, DevBackendWithoutArgumentsServesTheDefaultAddressUntilStopped)
{
    QProcess backend;
    backend.setProcessChannelMode(QProcess::MergedChannels);
    backend.start(QStringLiteral(LQ_DEVBACKEND), {});
    ASSERT_TRUE(backend.waitForStarted(10000));
    QByteArray said;
    while (!said.contains('\n') && backend.waitForReadyRead(30000)) said += backend.readAll();
    EXPECT_TRUE(said.contains("listening on " + BackendEndpoint::kDefaultBaseURL.toUtf8())) << said.constData();

    EXPECT_EQ(registrationStatusLine(QUrl(BackendEndpoint::kDefaultBaseURL)), "HTTP/1.1 200 OK");
    EXPECT_EQ(backend.state(), QProcess::Running) << "no lifetime unless one is asked for";

    backend.terminate();
    EXPECT_TRUE(backend.waitForFinished(10000));
}

} // namespace
} // namespace lq
