#include "platform/RichText.h"

#include <QHash>
#include <QStringDecoder>

#include <vector>

namespace lq::richtext {

namespace {

// Windows-1252 code points 0x80–0x9F, the code page of "\'hh" escapes in an \ansi document.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes 0x80 to 0x9F go through the table; every other byte becomes the code point of the same
// value.
QChar cp1252(int byte)
{
    if (byte >= 0x80 && byte < 0xA0) return QChar(kCp1252High[byte - 0x80]);
    return QChar(char16_t(byte));
}

// Gives -1 for a non-digit, which makes a truncated or malformed \'hh escape be dropped.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// These count as destinations only as the first token of a group, as in "{\fonttbl ...}";
// RtfReader then hides the whole group.
bool isDestination(const QByteArray& word)
{
    static const QByteArray destinations[] = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "object",
                                              "header", "footer", "headerl", "headerr", "footerl", "footerr",
                                              "expandedcolortbl", "listtable", "listoverridetable", "generator",
                                              "themedata", "datastore", "latentstyles", "xmlnstbl", "fldinst"};
    for (const auto& d : destinations) {
        if (word == d) return true;
    }
    return false;
}

// Reads RTF groups and control words, keeping only the document's visible characters.
class RtfReader {
public:
    // Keeps a reference to data, so the array must outlive the reader; read() never resets pos_ or
    // out_, so a second call returns the first result again.
    explicit RtfReader(const QByteArray& data) : data_(data) {}

    QString read()
    {
        // This bottom group stands for text outside any brace; it is never popped, so an
        // unbalanced "}" cannot empty the stack.
        groups_.push_back(Group{});
        while (pos_ < data_.size()) {
            const char c = data_[pos_++];
            switch (c) {
            case '{':
                groups_.push_back(groups_.back());
                groups_.back().startOfGroup = true;
                continue;
            case '}':
                if (groups_.size() > 1) groups_.pop_back();
                continue;
            case '\\':
                controlSymbol();
                break;
            // Raw line ends are only formatting; newlines come from \par and its kin or from an
            // escaped line end.
            case '\r':
            case '\n':
                break;
            default:
                put(QChar(char16_t(static_cast<unsigned char>(c))), true);
            }
            // Any token other than a brace ends the start of the group, so a destination word that
            // follows text does not hide the group.
            groups_.back().startOfGroup = false;
        }
        return out_;
    }

private:
    struct Group {
        bool skip = false;
        int unicodeFallback = 1;
        bool startOfGroup = false;
    };

    void put(QChar c, bool countsAsFallback)
    {
        if (countsAsFallback && pendingFallback_ > 0) {
            --pendingFallback_;
            return;
        }
        if (!groups_.back().skip) out_.append(c);
    }
    void putText(QStringView text)
    {
        if (!groups_.back().skip) out_.append(text);
    }

    // Called with pos_ just past the backslash; a letter starts a control word, anything else is a
    // one-character symbol, and a backslash at the very end is ignored.
    void controlSymbol()
    {
        if (pos_ >= data_.size()) return;
        const char c = data_[pos_];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            controlWord();
            return;
        }
        ++pos_;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            put(QChar(char16_t(c)), true);
            break;
        // With a missing or non-hex digit the escape yields nothing and the bytes after the quote
        // are read as ordinary text.
        case '\'': {
            const int hi = pos_ < data_.size() ? hexValue(data_[pos_]) : -1;
            const int lo = pos_ + 1 < data_.size() ? hexValue(data_[pos_ + 1]) : -1;
            if (hi >= 0 && lo >= 0) {
                pos_ += 2;
                put(cp1252(hi * 16 + lo), true);
            }
            break;
        }
        // Hides the group only directly after "{", as in "{\*\generator ...}".
        case '*':
            if (groups_.back().startOfGroup) groups_.back().skip = true;
            break;
        // A backslash before a line end counts as a paragraph break.
        case '\n':
        case '\r':
            putText(u"\n");
            break;
        case '~':
            put(QChar(0x00A0), true);
            break;
        case '_':
            put(QChar(0x2011), true);
            break;
        default:
            break; // "\-" (optional hyphen) and unknown symbols show nothing
        }
    }

    // Reads the letters, then an optional signed number, then one delimiting space that belongs to
    // the word.
    void controlWord()
    {
        const qsizetype start = pos_;
        while (pos_ < data_.size() && ((data_[pos_] >= 'a' && data_[pos_] <= 'z') || (data_[pos_] >= 'A' && data_[pos_] <= 'Z')))
            ++pos_;
        const QByteArray word = data_.mid(start, pos_ - start);
        std::optional<long> parameter;
        const qsizetype numberStart = pos_;
        if (pos_ < data_.size() && data_[pos_] == '-') ++pos_;
        while (pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '9') ++pos_;
        if (pos_ > numberStart && !(pos_ == numberStart + 1 && data_[numberStart] == '-'))
            parameter = data_.mid(numberStart, pos_ - numberStart).toLong();
        else pos_ = numberStart;
        if (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;

        Group& group = groups_.back();
        // Checked before any output, so in "{\info{\title x}}" the x is dropped through the
        // inherited skip.
        if (group.startOfGroup && isDestination(word)) {
            group.skip = true;
            return;
        }
        if (word == "par" || word == "line" || word == "sect" || word == "page") putText(u"\n");
        else if (word == "tab") putText(u"\t");
        else if (word == "uc") group.unicodeFallback = int(parameter.value_or(1));
        else if (word == "u" && parameter) {
            long code = *parameter;
            if (code < 0) code += 65536;
            put(QChar(char16_t(code)), false);
            pendingFallback_ = group.unicodeFallback;
        } else if (word == "emdash") putText(u"\u2014");
        else if (word == "endash") putText(u"\u2013");
        else if (word == "bullet") putText(u"\u2022");
        else if (word == "lquote") putText(u"\u2018");
        else if (word == "rquote") putText(u"\u2019");
        else if (word == "ldblquote") putText(u"\u201C");
        else if (word == "rdblquote") putText(u"\u201D");
    }

    const QByteArray& data_;
    qsizetype pos_ = 0;
    std::vector<Group> groups_;
    int pendingFallback_ = 0;
    QString out_;
};

// --- HTML --------------------------------------------------------------------------------------

bool isBlockElement(QStringView name)
{
    // Compared with lowercased names, so matching ignores case; td, th, br and pre are handled
    // before this list is asked.
    static const char* blocks[] = {"p", "div", "li", "ul", "ol", "h1", "h2", "h3", "h4", "h5", "h6", "tr",
                                   "table", "blockquote", "pre", "section", "article", "header", "footer",
                                   "main", "nav", "aside", "figure", "figcaption", "dd", "dt", "dl", "hr", "body"};
    for (auto block : blocks) {
        if (name == QLatin1String(block)) return true;
    }
    return false;
}

// "#" forms are decimal or, after x or X, hexadecimal: "#x2014" gives an em dash. Zero,
// surrogates, values above 0x10FFFF and names outside the table give none, which leaves the "&" as
// text.
std::optional<QString> entity(QStringView name)
{
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},       {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},      {QStringLiteral("nbsp"), QStringLiteral("\u00A0")},
        {QStringLiteral("mdash"), QStringLiteral("\u2014")}, {QStringLiteral("ndash"), QStringLiteral("\u2013")},
        {QStringLiteral("hellip"), QStringLiteral("\u2026")}, {QStringLiteral("copy"), QStringLiteral("\u00A9")},
        {QStringLiteral("reg"), QStringLiteral("\u00AE")},   {QStringLiteral("lsquo"), QStringLiteral("\u2018")},
        {QStringLiteral("rsquo"), QStringLiteral("\u2019")}, {QStringLiteral("ldquo"), QStringLiteral("\u201C")},
        {QStringLiteral("rdquo"), QStringLiteral("\u201D")}, {QStringLiteral("bull"), QStringLiteral("\u2022")}};
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.size() > 1 && (name[1] == u'x' || name[1] == u'X') ? name.mid(2).toUInt(&ok, 16)
                                                                                  : name.mid(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    // Names are case-sensitive: "AMP" is not found.
    auto it = named.constFind(name.toString());
    if (it == named.constEnd()) return std::nullopt;
    return *it;
}

// skipDepth_ counts open script, style, head and title elements; preDepth_ counts open pre
// elements.
class HtmlReader {
public:
    // html_ is a view, so the string passed in must outlive the reader.
    explicit HtmlReader(QStringView html) : html_(html) {}

    QString read()
    {
        while (pos_ < html_.size()) {
            if (html_[pos_] == u'<') tag();
            else text();
        }
        return out_;
    }

private:
    void text()
    {
        // The run is consumed even inside hidden content.
        const qsizetype end = html_.indexOf(u'<', pos_);
        const QStringView run = html_.mid(pos_, (end < 0 ? html_.size() : end) - pos_);
        pos_ += run.size();
        if (skipDepth_ > 0) return;
        for (qsizetype i = 0; i < run.size(); ++i) {
            QChar c = run[i];
            if (c == u'&') {
                const qsizetype semicolon = run.indexOf(u';', i);
                // The ";" must come within ten characters of "&" with at least one between;
                // "&amp;" has it four after.
                if (semicolon > i + 1 && semicolon - i <= 10) {
                    if (auto decoded = entity(run.mid(i + 1, semicolon - i - 1))) {
                        append(*decoded);
                        i = semicolon;
                        continue;
                    }
                }
            }
            // Outside pre, each whitespace run becomes one space, and none at the start of the
            // output or after a space or newline; the no-break space is kept.
            if (preDepth_ == 0 && c.isSpace() && c != QChar(0x00A0)) {
                if (!out_.isEmpty() && !out_.endsWith(u' ') && !out_.endsWith(u'\n')) out_.append(u' ');
                continue;
            }
            out_.append(c);
        }
    }

    void append(const QString& s) { out_.append(s); }

    // Always adds a newline, so two br in a row give an empty line.
    void lineBreak()
    {
        if (out_.endsWith(u' ')) out_.chop(1);
        out_.append(u'\n');
    }

    // Unlike lineBreak, adds a newline only after text that does not already end in one, so
    // "<div><p>" gives no blank line.
    void blockBoundary()
    {
        if (out_.endsWith(u' ')) out_.chop(1);
        if (!out_.isEmpty() && !out_.endsWith(u'\n')) out_.append(u'\n');
    }

    void tag()
    {
        // An unterminated comment hides the rest of the document.
        if (html_.mid(pos_).startsWith(u"<!--")) {
            const qsizetype end = html_.indexOf(u"-->", pos_ + 4);
            pos_ = end < 0 ? html_.size() : end + 3;
            return;
        }
        const qsizetype end = html_.indexOf(u'>', pos_);
        if (end < 0) {
            // A lone "<" is text.
            if (skipDepth_ == 0) out_.append(html_.mid(pos_));
            pos_ = html_.size();
            return;
        }
        // Only the leading letters and digits form the name, so "<P class=x>" gives "p".
        QStringView inside = html_.mid(pos_ + 1, end - pos_ - 1).trimmed();
        pos_ = end + 1;
        const bool closing = inside.startsWith(u'/');
        if (closing) inside = inside.mid(1);
        qsizetype nameEnd = 0;
        while (nameEnd < inside.size() && (inside[nameEnd].isLetterOrNumber())) ++nameEnd;
        const QString name = inside.left(nameEnd).toString().toLower();
        if (name.isEmpty()) return; // <!DOCTYPE>, <?xml ...?>
        // A self-closing "<script/>" opens nothing, and a stray closing tag cannot take the depth
        // below zero.
        const bool invisible = name == u"script" || name == u"style" || name == u"head" || name == u"title";
        if (invisible) {
            if (closing) skipDepth_ = std::max(0, skipDepth_ - 1);
            else if (!inside.endsWith(u'/')) ++skipDepth_;
            return;
        }
        // Tags inside hidden content have no effect.
        if (skipDepth_ > 0) return;
        if (name == u"br") lineBreak();
        else if (name == u"pre") {
            blockBoundary();
            // While preDepth_ is above zero, whitespace is copied as written.
            preDepth_ = std::max(0, preDepth_ + (closing ? -1 : 1));
        } else if (name == u"td" || name == u"th") {
            // Each cell after the first in a row gets a tab; the first follows the tr's newline
            // and gets none.
            if (!closing && !out_.isEmpty() && !out_.endsWith(u'\n')) out_.append(u'\t');
        } else if (isBlockElement(name)) {
            blockBoundary();
        }
    }

    QStringView html_;
    qsizetype pos_ = 0;
    int skipDepth_ = 0;
    int preDepth_ = 0;
    QString out_;
};

} // namespace

std::optional<QString> plainTextFromRtf(const QByteArray& rtf)
{
    // Whitespace may come before "{\rtf"; any other start means the data is not RTF.
    if (!rtf.trimmed().startsWith("{\\rtf")) return std::nullopt;
    return RtfReader(rtf).read();
}

std::optional<QString> plainTextFromHtml(const QByteArray& utf8Html)
{
    // Invalid bytes set hasError, and the data is refused rather than shown with replacement
    // characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString html = decoder(utf8Html);
    if (decoder.hasError()) return std::nullopt;
    return HtmlReader(html).read();
}

QByteArray rtfDocument(const QString& text)
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\uc0\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n\\pard\\f0\\fs24 ";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case '\\': rtf += "\\\\"; break;
        case '{': rtf += "\\{"; break;
        case '}': rtf += "\\}"; break;
        case '\t': rtf += "\\tab "; break;
        case '\r':
            // CR LF counts as one line end; each line end becomes an escaped newline, which
            // plainTextFromRtf reads back as "\n".
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            rtf += "\\\n";
            break;
        case '\n': rtf += "\\\n"; break;
        default:
            if (c.unicode() < 0x80) rtf += char(c.unicode());
            else rtf += "\\u" + QByteArray::number(qint16(c.unicode())) + ' ';
        }
    }
    // Closes the document's outer group.
    rtf += "}";
    return rtf;
}

} // namespace lq::richtext
