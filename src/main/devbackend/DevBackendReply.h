#pragma once
// One scripted reply of the development backend: a status, a body written in fragments (each one
// flushed to the socket on its own), optional gaps between them, an optional hold until the test
// releases it, and how the connection ends.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace lq::devbackend {

struct DevBackendReply {
    enum class Ending {
        complete, // the body ends properly (for streams: the closing chunk)
        reset,    // the connection is reset (TCP RST) instead of ending the body
        stall,    // nothing more is sent; the connection stays open until the client leaves
    };

    int status = 200;
    QByteArray contentType = "application/json";
    QList<QByteArray> fragments;
    /// Chunked transfer encoding (a streamed answer); otherwise one Content-Length body.
    bool chunked = false;
    /// The fragments are the whole response, status line and headers included, written as they
    /// are (for answers that break the protocol).
    bool raw = false;
    /// Real-time pause between fragments, in milliseconds (the slow drip).
    int gapMs = 0;
    /// After this many fragments, wait for DevBackendServer::release() (or the hold cap) before
    /// writing the rest; negative: no hold.
    int holdAfter = -1;
    Ending ending = Ending::complete;

    /// A whole JSON body.
    static DevBackendReply json(int status, const QJsonObject& body);
    /// A whole body of any type (e.g. an HTML error page).
    static DevBackendReply text(int status, QByteArray body, QByteArray contentType);
    /// A streamed answer: one "data: " event per piece, then "data: [DONE]" when `done`.
    static DevBackendReply answer(const QStringList& pieces, bool done = true);
    /// A streamed 200 body given as raw bytes, fragment by fragment.
    static DevBackendReply rawStream(QList<QByteArray> fragments);
    /// Bytes written instead of a response (no status line or headers of the server's own).
    static DevBackendReply rawResponse(QList<QByteArray> fragments);

    /// The event line of one answer piece, as the backend writes it.
    static QByteArray answerEvent(const QString& piece);
    static QByteArray doneEvent();

    DevBackendReply& withGap(int milliseconds) { gapMs = milliseconds; return *this; }
    DevBackendReply& holdingAfter(int fragmentCount) { holdAfter = fragmentCount; return *this; }
    DevBackendReply& endingWith(Ending how) { ending = how; return *this; }
};

} // namespace lq::devbackend
