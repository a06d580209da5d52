#include "backend/AnswerLine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace lq {

namespace {

constexpr QByteArrayView kDataField = "data:";
constexpr QByteArrayView kDoneMarker = "[DONE]";

QJsonDocument parseJson(QByteArrayView payload)
{
    QJsonParseError error;
    auto document = QJsonDocument::fromJson(QByteArray::fromRawData(payload.data(), payload.size()), &error);
    if (error.error == QJsonParseError::IllegalUTF8String) {
        // The line is read as text with replacement characters, then encoded again.
        document = QJsonDocument::fromJson(QString::fromUtf8(payload).toUtf8(), &error);
    }
    if (error.error != QJsonParseError::NoError) return {};
    return document;
}

} // namespace

AnswerLine AnswerLine::parse(QByteArrayView line)
{
    // "data:" and "[DONE]" are ASCII, so testing the bytes gives the same answer as testing the
    // decoded text. As the event-stream format has it, one space after the colon is not part of
    // the payload, and a field without it is the same field.
    if (!line.startsWith(kDataField)) return {};
    QByteArrayView payload = line.sliced(kDataField.size());
    if (payload.startsWith(' ')) payload = payload.sliced(1);
    if (payload == kDoneMarker) return {Kind::done, {}, std::nullopt};

    const QJsonDocument document = parseJson(payload);
    if (!document.isObject()) return {};
    const QJsonObject object = document.object();
    // A failure inside a 200 stream ends the answer: skipped, it would read as a complete one.
    if (const QJsonValue error = object.value(QLatin1String("error")); !error.isUndefined() && !error.isNull()) {
        AnswerLine line{Kind::error, {}, std::nullopt};
        const QJsonValue nested = error.toObject().value(QLatin1String("message"));
        const QJsonValue topLevel = object.value(QLatin1String("message"));
        if (error.isString()) line.message = error.toString();
        else if (nested.isString()) line.message = nested.toString();
        else if (topLevel.isString()) line.message = topLevel.toString();
        return line;
    }
    const QJsonValue choicesValue = object.value(QLatin1String("choices"));
    if (!choicesValue.isArray()) return {};
    // "choices" counts only as an array of objects: one element of another type spoils it.
    const QJsonArray choices = choicesValue.toArray();
    if (choices.isEmpty()) return {};
    for (const QJsonValue& choice : choices)
        if (!choice.isObject()) return {};
    const QJsonValue delta = choices.first().toObject().value(QLatin1String("delta"));
    if (!delta.isObject()) return {};
    const QJsonValue content = delta.toObject().value(QLatin1String("content"));
    if (!content.isString()) return {};
    return {Kind::piece, content.toString(), std::nullopt};
}

} // namespace lq
