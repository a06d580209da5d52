// lumenquill-devbackend: the development backend on loopback, for the demo and for trying the
// application without the real service. By default it listens where the application looks first
// (its default backend address) and runs until it is stopped.

#include "backend/BackendEndpoint.h"
#include "main/devbackend/DevBackendServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <cstdio>

// Parses and checks the options, starts the development server on loopback and runs Qt's event
// loop. It exits with status 2 for a bad option value, 1 when the port cannot be taken, and
// otherwise the loop's result.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumenquill-devbackend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Development backend for Lumenquill on 127.0.0.1: device registration, streamed answers made "
        "from the request, transcription and enhancement."));
    parser.addHelpOption();
    // The default port is read from the application's default backend URL, so both sides agree on
    // it without a second constant.
    const QString defaultPort = QString::number(QUrl(lq::BackendEndpoint::kDefaultBaseURL).port());
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Port to listen on (default %1, where Lumenquill looks unless lumenquill_backend_base_url says "
                       "otherwise; 0: a free port).")
            .arg(defaultPort),
        QStringLiteral("N"), defaultPort);
    const QCommandLineOption lifetimeOption(QStringLiteral("lifetime"),
                                            QStringLiteral("Exit after this many seconds (default 0: run until stopped)."),
                                            QStringLiteral("SECONDS"), QStringLiteral("0"));
    const QCommandLineOption gapOption(QStringLiteral("piece-gap"), QStringLiteral("Milliseconds between answer pieces (default 15)."),
                                       QStringLiteral("MS"), QStringLiteral("15"));
    parser.addOption(portOption);
    parser.addOption(lifetimeOption);
    parser.addOption(gapOption);
    parser.process(app);

    bool portOk = false, lifetimeOk = false, gapOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    const int lifetime = parser.value(lifetimeOption).toInt(&lifetimeOk);
    const int gap = parser.value(gapOption).toInt(&gapOk);
    // Each value must parse as a number: the port from 0 through 65535 (0 asks for a free port),
    // lifetime and gap at least 0. For example --port 70000 or --piece-gap -5 ends with status 2
    // before anything listens.
    if (!portOk || port > 65535 || !lifetimeOk || lifetime < 0 || !gapOk || gap < 0) {
        std::fprintf(stderr, "lumenquill-devbackend: bad option value (see --help)\n");
        return 2;
    }

    lq::devbackend::DevBackendOptions options;
    // Only the pause between answer pieces comes from the command line; every other server option
    // keeps its default.
    options.pieceGapMs = gap;
    lq::devbackend::DevBackendServer server(options);
    QTextStream out(stdout);
    // Each server log line goes to standard output, flushed by endl so it appears at once even
    // when piped.
    server.setLogger([&out](const QString& line) { out << line << Qt::endl; });
    if (!server.listen(quint16(port))) {
        std::fprintf(stderr,
                     "lumenquill-devbackend: cannot listen on 127.0.0.1:%u (is another backend already running "
                     "there?): stop it, or choose another port with --port N and point Lumenquill at it with "
                     "lumenquill_backend_base_url\n",
                     port);
        return 1;
    }
    out << "lumenquill-devbackend listening on " << server.baseUrl() << Qt::endl;
    // A lifetime of 30 arms a one-shot timer of 30000 ms that quits the loop; 0 arms none, so the
    // process runs until stopped.
    if (lifetime > 0) QTimer::singleShot(lifetime * 1000, &app, [] { QCoreApplication::quit(); });
    return app.exec();
}
