/*
 * Builds the replies the development backend writes. Whole bodies become one fragment sent with a
 * Content-Length. Streamed answers become one event fragment per piece, sent chunked. Raw replies
 * are bytes written with no status line or headers of the server's own.
 */
#include "main/devbackend/DevBackendReply.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace lq::devbackend {

DevBackendReply DevBackendReply::json(int status, const QJsonObject& body)
{
    // The body is written in compact JSON, so the single fragment is the whole body and its size
    // is the Content-Length.
    return text(status, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
}

DevBackendReply DevBackendReply::text(int status, QByteArray body, QByteArray contentType)
{
    DevBackendReply reply;
    reply.status = status;
    reply.contentType = std::move(contentType);
    reply.fragments = {std::move(body)};
    return reply;
}

DevBackendReply DevBackendReply::answer(const QStringList& pieces, bool done)
{
    QList<QByteArray> fragments;
    // The extra slot is for the closing event. With `done` false it stays unused, and the stream
    // ends without "[DONE]".
    fragments.reserve(pieces.size() + 1);
    for (const QString& piece : pieces) fragments.append(answerEvent(piece));
    if (done) fragments.append(doneEvent());
    return rawStream(std::move(fragments));
}

DevBackendReply DevBackendReply::rawStream(QList<QByteArray> fragments)
{
    DevBackendReply reply;
    reply.contentType = "text/event-stream";
    reply.chunked = true;
    reply.fragments = std::move(fragments);
    return reply;
}

DevBackendReply DevBackendReply::rawResponse(QList<QByteArray> fragments)
{
    DevBackendReply reply;
    reply.raw = true;
    reply.fragments = std::move(fragments);
    return reply;
}

QByteArray DevBackendReply::answerEvent(const QString& piece)
{
    const QJsonObject delta{{QStringLiteral("content"), piece}};
    const QJsonObject choice{{QStringLiteral("delta"), delta}, {QStringLiteral("index"), 0}};
    const QJsonObject chunk{{QStringLiteral("choices"), QJsonArray{choice}}};
    // For the piece "Hi" this yields data: {"choices":[{"delta":{"content":"Hi"},"index":0}]}
    // followed by a blank line, and the blank line closes the event.
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray DevBackendReply::doneEvent()
{
    return "data: [DONE]\n\n";
}

} // namespace lq::devbackend
