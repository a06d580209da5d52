// Input shapes on which the markdown library's time grows with the square of the text: each is
// kept to a bounded amount of the library's work, and what the user sees stays as it was.
#include "design/markdown/MarkdownBlockParser.h"
#include "design/markdown/MarkdownSourceGuard.h"

#include "MarkdownBlockDescription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

namespace lq {
namespace {

using testing::describe;
using Blocks = std::vector<std::string>;

QString repeated(QStringView unit, qsizetype length)
{
    QString text;
    while (text.size() + unit.size() <= length)
        text += unit;
    return text;
}

// What drives the library's work on these shapes, counted in the text it is given: open image
// openers and "<?"/"<!" between blank lines, unescaped cell separators on a line. The library's
// time is at most this count times the length of the text. Its nodes on these shapes come from
// the unescaped '!', '[', ']' and '<' (the node makers: each makes a node or two).
struct LibraryLoad {
    int imageOpeners = 0;
    int declarationOpeners = 0;
    int separators = 0;
    int nodeMakers = 0;
};

LibraryLoad heaviestLoad(QStringView text)
{
    LibraryLoad worst;
    LibraryLoad current;
    bool escaped = false;
    bool lineBlank = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const QChar previous = i > 0 ? text[i - 1] : QChar();
        const bool isEscaped = escaped;
        escaped = c == u'\\' && !isEscaped;
        if (c == u'\n') {
            if (lineBlank)
                current = {};
            current.separators = 0;
            lineBlank = true;
            continue;
        }
        lineBlank = lineBlank && (c == u' ' || c == u'\t');
        const bool previousLive = i > 1 ? text[i - 2] != u'\\' : i == 1;
        if (isEscaped)
            continue;
        if (c == u'!' || c == u'[' || c == u']' || c == u'<')
            ++worst.nodeMakers;
        if (c == u'|')
            ++current.separators;
        else if (c == u'[' && previous == u'!' && previousLive)
            ++current.imageOpeners;
        else if ((c == u'?' || c == u'!') && previous == u'<' && previousLive)
            ++current.declarationOpeners;
        worst.imageOpeners = std::max(worst.imageOpeners, current.imageOpeners);
        worst.declarationOpeners = std::max(worst.declarationOpeners, current.declarationOpeners);
        worst.separators = std::max(worst.separators, current.separators);
    }
    return worst;
}

LibraryLoad loadAfterGuard(QStringView text)
{
    const auto markers = MarkdownSourceGuard::markersFor(text);
    EXPECT_TRUE(markers);
    MarkdownSourceGuard guard(*markers);
    guard.append(text);
    EXPECT_EQ(guard.text().size(), text.size());
    return heaviestLoad(guard.text());
}

QString onlyParagraph(const std::vector<MarkdownBlock>& blocks)
{
    if (blocks.size() != 1 || !std::holds_alternative<MarkdownBlock::Paragraph>(blocks[0].kind)) {
        ADD_FAILURE() << "expected one paragraph, got " << blocks.size() << " blocks";
        return {};
    }
    return std::get<MarkdownBlock::Paragraph>(blocks[0].kind).text.string();
}

TEST(MarkdownSourceGuard, QuadraticShapesStayBoundedAndReadAsBefore)
{
    constexpr int kImages = MarkdownSourceGuard::kMaxImageOpenersPerStretch;
    constexpr int kDeclarations = MarkdownSourceGuard::kMaxDeclarationOpenersPerStretch;
    struct Case {
        const char16_t* prefix;
        const char16_t* unit;
        // The paragraph's text per unit, as the library shows the shape when it is short, for
        // the units within the bound; those past it show their characters as they are (but
        // for emphasis, which still applies).
        const char16_t* shown;
        int bound;
        const char16_t* shownPast;
    };
    const Case cases[] = {
        {u"", u"![[]()", u"![", kImages, u"![[]()"},            // links closing inside open image openers
        {u"", u"![a[b]() ", u"![ab ", kImages, u"![a[b]() "},  // the same with text around
        {u"", u"![*a*[]()", u"![a", kImages, u"![a[]()"},      // and with emphasis
        {u"a", u"<?", u"<?", kDeclarations, u"<?"},               // processing instructions that never close
        {u"a", u"<!A ", u"<!A ", kDeclarations, u"<!A "},         // declarations
        {u"a", u"<![CDATA[", u"<![CDATA[", kDeclarations, u"<![CDATA["}, // character data
        {u"a", u"<!--", u"<!--", kDeclarations, u"<!--"},         // comments
    };
    constexpr qsizetype kLength = 60'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.unit).toStdString());
        const QString text = QString::fromUtf16(c.prefix) + repeated(c.unit, kLength);
        const LibraryLoad before = heaviestLoad(text);
        const LibraryLoad after = loadAfterGuard(text);
        EXPECT_TRUE(MarkdownSourceGuard::wouldChange(text));
        EXPECT_GT(before.imageOpeners + before.declarationOpeners, 1000);
        EXPECT_LE(after.imageOpeners, kImages);
        EXPECT_LE(after.declarationOpeners, kDeclarations);
        EXPECT_GT(before.nodeMakers, 10'000);
        EXPECT_LE(after.nodeMakers, 4 * (kImages + 1));

        const qsizetype units = (text.size() - QStringView(c.prefix).size()) / QStringView(c.unit).size();
        const QString shown = QString::fromUtf16(c.prefix)
                              + repeated(c.shown, c.bound * QStringView(c.shown).size())
                              + repeated(c.shownPast, (units - c.bound) * QStringView(c.shownPast).size());
        EXPECT_EQ(onlyParagraph(MarkdownBlockParser::parse(text)), shown.trimmed());
    }
}

TEST(MarkdownSourceGuard, BracketsThatPairWithNothingStayTextPastTheirBound)
{
    // Such runs read as text either way; past the bound the links after them in the stretch stay
    // text too, and the next stretch reads as usual.
    constexpr int kBound = MarkdownSourceGuard::kMaxUnpairedBracketsPerStretch;
    for (const char16_t* unit : {u"[", u"]", u"[a]] ", u"x[[y]"}) {
        SCOPED_TRACE(QString::fromUtf16(unit).toStdString());
        const qsizetype unitLength = QStringView(unit).size();
        EXPECT_FALSE(MarkdownSourceGuard::wouldChange(repeated(unit, (kBound - 1) * unitLength)));
        const QString run = repeated(unit, 4 * kBound * unitLength);
        EXPECT_TRUE(MarkdownSourceGuard::wouldChange(run));
        EXPECT_LE(loadAfterGuard(run).nodeMakers, 3 * (kBound + 1));
        const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(run + u" [l](u)\n\n[l](u)"_qs);
        EXPECT_EQ(describe(blocks), (Blocks{"P(" + (run + u" [l](u)"_qs).toStdString() + ")", "P(l)"}));
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(std::get<MarkdownBlock::Paragraph>(blocks[1].kind).text.spans().at(0).attributes().link, u"u"_qs);
    }
}

TEST(MarkdownSourceGuard, OnlyTheStretchPastABoundKeepsItsConstructsAsText)
{
    // Past the bound, links, images and raw HTML of the stretch stay text up to its blank line;
    // code keeps its characters and its look, and the next stretch reads as usual.
    const QString comments = repeated(u"<!-- ", 5 * (MarkdownSourceGuard::kMaxDeclarationOpenersPerStretch + 1));
    const QString text = u"a "_qs + comments + u"`[x](y) <b>!` [l](u) ![i](p) <i>\n\n[l](u) <b>"_qs;
    const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(text);
    ASSERT_EQ(blocks.size(), 2u);

    const auto& past = std::get<MarkdownBlock::Paragraph>(blocks[0].kind).text;
    EXPECT_EQ(past.string(), u"a "_qs + comments + u"[x](y) <b>! [l](u) ![i](p) <i>"_qs);
    const auto code = std::find_if(past.spans().begin(), past.spans().end(), [](const auto& span) {
        return span.attributes().inlineIntents.contains(ui::InlineIntent::code);
    });
    ASSERT_NE(code, past.spans().end());
    EXPECT_EQ(code->length, QStringView(u"[x](y) <b>!").size());
    for (const auto& span : past.spans()) {
        EXPECT_FALSE(span.attributes().link);
        EXPECT_FALSE(span.attributes().inlineIntents.contains(ui::InlineIntent::inlineHTML));
    }

    const auto& next = std::get<MarkdownBlock::Paragraph>(blocks[1].kind).text;
    EXPECT_EQ(next.string(), u"l <b>"_qs);
    ASSERT_FALSE(next.spans().empty());
    EXPECT_EQ(next.spans().front().attributes().link, u"u"_qs);
    EXPECT_TRUE(next.spans().back().attributes().inlineIntents.contains(ui::InlineIntent::inlineHTML));
}

TEST(MarkdownSourceGuard, ConstructsWithinTheBoundsAreUntouched)
{
    // Images, comments and declarations as answers use them keep their meaning: each stretch
    // between blank lines starts counting afresh.
    QString images;
    for (int stretch = 0; stretch < 3; ++stretch) {
        for (int i = 0; i < MarkdownSourceGuard::kMaxImageOpenersPerStretch; ++i)
            images += QStringLiteral("![x](i.png) [l](u) ");
        images += QStringLiteral("\n\n");
    }
    EXPECT_FALSE(MarkdownSourceGuard::wouldChange(images));
    for (const MarkdownBlock& block : MarkdownBlockParser::parse(images)) {
        const auto& paragraph = std::get<MarkdownBlock::Paragraph>(block.kind);
        EXPECT_FALSE(paragraph.text.string().contains(u'!'));
    }

    const QString comments = repeated(u"a <!-- c --> b <?php x ?> ",
                                      MarkdownSourceGuard::kMaxDeclarationOpenersPerStretch / 2 * 26);
    EXPECT_FALSE(MarkdownSourceGuard::wouldChange(comments));
    const QString shown = onlyParagraph(MarkdownBlockParser::parse(comments));
    EXPECT_EQ(shown, comments.trimmed());
    const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(comments);
    ASSERT_FALSE(blocks.empty());
    const auto& spans = std::get<MarkdownBlock::Paragraph>(blocks[0].kind).text.spans();
    ASSERT_FALSE(spans.empty());
    EXPECT_TRUE(spans.back().attributes().inlineIntents.contains(ui::InlineIntent::inlineHTML));
}

TEST(MarkdownSourceGuard, CodeWithManyPipesIsUnchanged)
{
    const QString pipes = repeated(u"a|", 2 * (MarkdownSourceGuard::kMaxCellSeparatorsPerLine + 300));
    const QString brackets = repeated(u"![<?", 4 * 200);

    EXPECT_EQ(describe(MarkdownBlockParser::parse(u"```\n"_qs + pipes + u"\n"_qs + brackets + u"\n```"_qs)),
              Blocks{"CODE(" + pipes.toStdString() + "\n" + brackets.toStdString() + ")"});
    EXPECT_EQ(describe(MarkdownBlockParser::parse(u"x\n\n    "_qs + pipes)),
              (Blocks{"P(x)", "CODE(" + pipes.toStdString() + ")"}));

    const std::vector<MarkdownBlock> inlineCode = MarkdownBlockParser::parse(u"see `"_qs + pipes + u"` here"_qs);
    EXPECT_EQ(onlyParagraph(inlineCode), u"see "_qs + pipes + u" here"_qs);
    EXPECT_EQ(std::get<MarkdownBlock::Paragraph>(inlineCode[0].kind).text.spans().at(0).length, pipes.size());

    // The stand-ins reach every text the library hands back: link targets and code languages.
    const QString target = repeated(u"|", MarkdownSourceGuard::kMaxCellSeparatorsPerLine + 10);
    const auto linked = MarkdownBlockParser::parse(u"[x](<"_qs + target + u">)"_qs);
    EXPECT_EQ(std::get<MarkdownBlock::Paragraph>(linked.at(0).kind).text.spans().at(0).attributes().link, target);
    EXPECT_EQ(describe(MarkdownBlockParser::parse(u"``` "_qs + target + u"\nx\n```"_qs)),
              Blocks{"CODE<" + target.toStdString() + ">(x)"});
}

// Blocks with the links their spans carry, `privateUse` shown as '|'.
std::string blocksAndLinks(const std::vector<MarkdownBlock>& blocks, QChar privateUse)
{
    std::string out;
    for (const MarkdownBlock& block : blocks) {
        out += describe(block) + "\n";
        if (const auto* paragraph = std::get_if<MarkdownBlock::Paragraph>(&block.kind)) {
            for (const ui::AttributedText::Span& span : paragraph->text.spans())
                out += " link:" + span.attributes().link.value_or(QString()).toStdString() + "\n";
        }
    }
    return QString::fromStdString(out).replace(privateUse, u'|').toStdString();
}

TEST(MarkdownSourceGuard, SeparatorsPastTheBoundReadAsAPrivateUseCharacterWould)
{
    // Past the line's bound a separator stands in by a one-byte character where it can only be
    // text, by a private-use one where a link, an autolink or a raw tag could hold it: either
    // way the answer reads as if a private-use character stood there.
    constexpr int kBound = MarkdownSourceGuard::kMaxCellSeparatorsPerLine;
    const QString within = repeated(u"|", kBound);
    const QString past = repeated(u"|", 40);
    const struct {
        const char16_t* before;
        const char16_t* after;
    } cases[] = {
        {u"a ", u" b"},
        {u"*", u"*"},
        {u"**a", u"** _x_"},
        {u"[x](http://a.org/", u")"},
        {u"[x](<a", u">) and [y](/u \"t"},
        {u"see <http://a.org/", u"> too"},
        {u"<a title=", u">t</a>"},
        {u"<a\ntitle=", u">t</a>"},
        {u"[", u"]\n\n["},
        {u"[r]\n\n[r]: /u", u" \"t\""},
        {u"`", u"` and *e*"},
        {u"\\", u"\\"},
        {u"| a | b |\n|---|---|\n| ", u" | c |"},
        {u"[x](/u) and <b>\n\n", u" *e*"},
        {u"x\\]", u" y"},
    };
    constexpr QChar kPrivateUse(0xE123);
    for (const auto& c : cases) {
        const QString head = QString::fromUtf16(c.before) + within;
        const QString text = head + past + QString::fromUtf16(c.after);
        const QString privateUse = head + QString(past.size(), kPrivateUse) + QString::fromUtf16(c.after);
        SCOPED_TRACE(QString::fromUtf16(c.before).toStdString());
        EXPECT_EQ(blocksAndLinks(MarkdownBlockParser::parse(text), kPrivateUse),
                  blocksAndLinks(MarkdownBlockParser::parse(privateUse), kPrivateUse));
        // Also where the label's closer or the definition only follows the separators.
        const QString twice = text + u"\n\n"_qs + text;
        const QString twicePrivateUse = privateUse + u"\n\n"_qs + privateUse;
        EXPECT_EQ(blocksAndLinks(MarkdownBlockParser::parse(twice), kPrivateUse),
                  blocksAndLinks(MarkdownBlockParser::parse(twicePrivateUse), kPrivateUse));
    }
}

TEST(MarkdownSourceGuard, StandInsAreCharactersTheTextDoesNotHold)
{
    QString crowded;
    for (char16_t c = 0xFDD0; c < 0xFDF0; ++c)
        crowded += QChar(c);
    crowded += QChar(0xE000);
    const auto markers = MarkdownSourceGuard::markersFor(crowded);
    ASSERT_TRUE(markers);
    const std::set<char16_t> distinct{markers->pipe, markers->bracket, markers->angle, markers->bang,
                                      markers->closingBracket};
    EXPECT_EQ(distinct.size(), 5u);
    for (char16_t marker : distinct)
        EXPECT_FALSE(crowded.contains(QChar(marker)));

    // The one-byte separator stand-in too; the private-use one where the text holds them all.
    QString controls;
    for (char16_t c = 1; c < 0x20; ++c)
        controls += QChar(c);
    const auto withSome = MarkdownSourceGuard::markersFor(crowded + controls.left(5));
    ASSERT_TRUE(withSome);
    EXPECT_LT(withSome->shortPipe, 0x20);
    EXPECT_FALSE((crowded + controls.left(5)).contains(QChar(withSome->shortPipe)));
    EXPECT_EQ(MarkdownSourceGuard::markersFor(controls)->shortPipe, MarkdownSourceGuard::markersFor(controls)->pipe);

    // Such characters in an answer are text like any other, also next to a guarded shape.
    constexpr int kImages = MarkdownSourceGuard::kMaxImageOpenersPerStretch;
    const QString text = crowded + repeated(u"![[]()", 6 * 100);
    EXPECT_EQ(onlyParagraph(MarkdownBlockParser::parse(text)),
              crowded + repeated(u"![", 2 * kImages) + repeated(u"![[]()", 6 * (100 - kImages)));
}

TEST(MarkdownSourceGuard, GuardingInPiecesEqualsGuardingTheWhole)
{
    const QString text = u"a <!x\r\n\r\n"_qs + repeated(u"<!-![[]()|\\|\\<?\n", 40'000) + u"\n \n"_qs
                         + repeated(u"a<?", 3'000);
    const auto markers = MarkdownSourceGuard::markersFor(text);
    ASSERT_TRUE(markers);
    MarkdownSourceGuard whole(*markers);
    whole.append(text);
    ASSERT_TRUE(whole.changed());
    for (qsizetype step : {1, 2, 7, 64}) {
        MarkdownSourceGuard pieces(*markers);
        for (qsizetype at = 0; at < text.size(); at += step)
            pieces.append(QStringView(text).sliced(at, std::min(step, text.size() - at)));
        EXPECT_EQ(pieces.text(), whole.text()) << step;
    }
    // At once into storage kept from a longer text, and from a shorter one.
    QString into = QString(2 * text.size(), u'x');
    MarkdownSourceGuard::guardWhole(text, *markers, into);
    EXPECT_EQ(into, whole.text());
    into.truncate(5);
    MarkdownSourceGuard::guardWhole(text, *markers, into);
    EXPECT_EQ(into, whole.text());
    // Straight into UTF-8, with one-byte and three-byte stand-ins and characters of every length;
    // a lone surrogate is left to the conversion of the guarded copy.
    for (const QString& t : {text, u"é€😀 "_qs + text + u" 漢"_qs, text + QChar(0xD800)}) {
        const auto tMarkers = MarkdownSourceGuard::markersFor(t);
        ASSERT_TRUE(tMarkers);
        QString guarded;
        MarkdownSourceGuard::guardWhole(t, *tMarkers, guarded);
        std::string utf8(std::size_t(t.size()) * 3, '\0');
        const std::optional<char*> end = MarkdownSourceGuard::guardWholeToUtf8(t, *tMarkers, utf8.data());
        if (t.back().isSurrogate()) {
            EXPECT_FALSE(end);
            continue;
        }
        ASSERT_TRUE(end);
        utf8.resize(std::size_t(*end - utf8.data()));
        EXPECT_EQ(utf8, guarded.toStdString());
    }
}

TEST(MarkdownSourceGuard, WhetherATextWouldChangeIsWhatGuardingItDoes)
{
    // Soups of the characters the guard counts and of those beside them, dense enough to pass
    // each bound in some stretches and not in others, with every kind of line end and blank line.
    static const char16_t* const kTokens[] = {
        u"[", u"]", u"![", u"!", u"<", u"<?", u"<!", u"|", u"||||||||||||||||", u"\\", u"\\\\", u"\\[",
        u"\\|", u"\\<", u"a", u"word ", u"é", u" ", u"\t", u"\n", u"\r", u"\r\n", u" \n", u"\t\r\n", u"?",
        u"\n \n", u"\r\t\r", u"\r\n \r\n",
    };
    std::mt19937 random(61);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kTokens) - 1);
    std::uniform_int_distribution<int> lineEvery(1, 600);
    std::uniform_int_distribution<int> length(50, 2000);
    int changed = 0;
    for (int round = 0; round < 400; ++round) {
        QString text;
        const int lines = lineEvery(random);
        for (int i = length(random); i > 0; --i) {
            const char16_t* token = kTokens[pick(random)];
            // Line ends as often as the round wants: some rounds are one long line.
            if (token[0] == u'\n' || token[0] == u'\r' || (token[0] != 0 && token[1] == u'\n'))
                token = i % lines == 0 ? token : u"a";
            text += QString::fromUtf16(token);
        }
        MarkdownSourceGuard guard(*MarkdownSourceGuard::markersFor(text));
        guard.append(text);
        ASSERT_EQ(MarkdownSourceGuard::wouldChange(text), guard.changed()) << text.toStdString();
        changed += guard.changed();
    }
    // Both answers occur often.
    EXPECT_GT(changed, 40);
    EXPECT_LT(changed, 360);
}

} // namespace
} // namespace lq
