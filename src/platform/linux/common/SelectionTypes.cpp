/*
 * Maps between pasteboard types and the targets a desktop selection offers, using kTypes for MIME
 * formats and kTextTargets for text. Reading walks a type's targets in order through a reader the
 * caller supplies. Listing turns an owner's targets into deduplicated pasteboard types.
 * WrittenContents keeps what our pasteboard writes, one item per target, and withholds everything
 * from the moment a hint type is written until the next clear.
 */
#include "platform/linux/common/SelectionTypes.h"

#include <array>

namespace lq::selectiontypes {
namespace {

struct TypeFormats {
    // Points at the shared inline QStrings, so the table compares against the same values the
    // callers use.
    const QString* type;
    std::array<const char*, 3> formats; ///< the first is the one we write
};

// Pasteboard types and the MIME types applications offer them under.
const std::array<TypeFormats, 5> kTypes{{
    {&PasteboardType::string, {"text/plain;charset=utf-8", "text/plain", nullptr}},
    {&PasteboardType::html, {"text/html", nullptr, nullptr}},
    {&PasteboardType::rtf, {"text/rtf", "application/rtf", "text/richtext"}},
    {&PasteboardType::png, {"image/png", nullptr, nullptr}},
    {&PasteboardType::tiff, {"image/tiff", nullptr, nullptr}},
}};

// The targets text is asked for by, in the order we try them; STRING is Latin-1.
const std::array<const char*, 4> kTextTargets{"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING"};

const TypeFormats* entryOfType(const QString& type)
{
    for (const auto& entry : kTypes)
        if (*entry.type == type) return &entry;
    return nullptr;
}

} // namespace

bool isHint(const QString& type) { return type == PasteboardHint::concealed || type == PasteboardHint::transient; }

QString typeOfTarget(const QString& target)
{
    // Text targets match case-sensitively. TEXT is accepted when listing but is never asked for
    // when reading.
    for (const char* text : kTextTargets)
        if (target == QLatin1String(text)) return PasteboardType::string;
    if (target == QLatin1String("TEXT")) return PasteboardType::string;
    for (const auto& entry : kTypes)
        for (const char* f : entry.formats)
            if (f && target.compare(QLatin1String(f), Qt::CaseInsensitive) == 0) return *entry.type;
    return {};
}

std::vector<QByteArray> targetsOfType(const QString& type)
{
    // Text is read from all four text targets in order, not only from its table formats.
    if (type == PasteboardType::string) return {kTextTargets.begin(), kTextTargets.end()};
    // Concealed contents are read under the KDE password-manager target.
    if (type == PasteboardHint::concealed) return {passwordManagerHint.toLatin1()};
    if (const TypeFormats* entry = entryOfType(type)) {
        std::vector<QByteArray> targets;
        for (const char* format : entry->formats)
            if (format) targets.emplace_back(format);
        return targets;
    }
    // A type outside the table is read under its own name, so passed-through MIME types come back
    // unchanged.
    return {type.toUtf8()};
}

std::optional<QByteArray> readType(const QString& type,
                                   const std::function<std::optional<QByteArray>(const QByteArray& target)>& read)
{
    for (const QByteArray& target : targetsOfType(type)) {
        auto bytes = read(target);
        if (!bytes) continue;
        // Only STRING bytes are converted from Latin-1; every other target's bytes are returned as
        // delivered.
        if (target == "STRING") return QString::fromLatin1(*bytes).toUtf8();
        return bytes;
    }
    return std::nullopt;
}

QString formatWritten(const QString& type)
{
    const TypeFormats* entry = entryOfType(type);
    // Text is written as "text/plain;charset=utf-8"; a type outside the table is written under its
    // own name.
    return entry ? QLatin1String(entry->formats[0]) : type;
}

QStringList typesOfTargets(const QStringList& targets, const std::function<bool()>& isSecret)
{
    QStringList types;
    const auto add = [&](const QString& type) {
        // Deduplicates by type: UTF8_STRING and text/plain both yield a single text type.
        if (!type.isEmpty() && !types.contains(type)) types << type;
    };
    for (const QString& target : targets) {
        if (target == passwordManagerHint) {
            // isSecret is consulted only when the mark is offered; an unconfirmed mark adds
            // nothing.
            if (isSecret()) add(PasteboardHint::concealed);
        } else if (isHint(target)) {
            add(target);
        } else if (const QString type = typeOfTarget(target); !type.isEmpty()) {
            add(type);
        } else if (target.contains(QLatin1Char('/')) && !target.startsWith(QLatin1String("application/x-qt-"))) {
            add(target); // other MIME types pass through as they are, so a restore keeps them
        }
    }
    return types;
}

void WrittenContents::clear()
{
    items_.clear();
    withheld_ = false;
}

bool WrittenContents::write(const QByteArray& data, const QString& type)
{
    if (isHint(type)) {
        // A password manager's contents: whatever was written with it goes away again.
        withheld_ = true;
        // Items written earlier are dropped here; withheld_ refuses later writes until clear.
        items_.clear();
        return true;
    }
    if (withheld_) return false;
    const QByteArray target = formatWritten(type).toUtf8();
    // Rewriting a target moves it to the end with its new bytes. Example: writing text, then RTF,
    // then text again leaves RTF first and text last.
    items_.removeIf([&](const auto& item) { return item.first == target; });
    items_.append({target, data});
    return true;
}

} // namespace lq::selectiontypes
