// Markdown parse cost: MarkdownBlockParser::parse (cmark-gfm plus our run walk, restyling and
// block building) against the bare cmark-gfm parse and md4c on the same inputs.
//
//   Parse/<engine>/<chars>   one parse of a realistic answer of that many characters
//   Streaming/<engine>       a 10,000-character answer arriving in 2,000 chunks of 3-20
//                            characters, parsed whole after every chunk (as the document view
//                            does while an answer streams); time is for all 2,000 parses
//
// Compare the engines' CPU times per row; the inputs are identical (UTF-16 for ours, the same text
// as UTF-8 for the two C libraries) and generated from a fixed seed.
#include "design/MarkdownBlockParser.h"

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <md4c.h>

#include <QString>

#include <array>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Realistic answers: the mix an assistant writes — headings, paragraphs with inline code, bold,
// links and some non-ASCII punctuation, bullet and numbered lists (some nested), fenced code,
// tables, quotes and the odd divider.

class AnswerWriter {
public:
    explicit AnswerWriter(std::uint32_t seed)
        : random_(seed)
    {
    }

    QString write(qsizetype length)
    {
        QString text;
        while (text.size() < length) {
            switch (pick(10)) {
            case 0: heading(text); break;
            case 1:
            case 2: paragraph(text); break;
            case 3: bullets(text); break;
            case 4: numbered(text); break;
            case 5: code(text); break;
            case 6: table(text); break;
            case 7: quote(text); break;
            case 8: paragraph(text); bullets(text); break;
            default: divider(text); paragraph(text); break;
            }
        }
        return text.left(length);
    }

private:
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    QString word()
    {
        static const std::array words{
            "the", "request", "returns", "a", "value", "when", "cache", "is", "warm", "and",
            "otherwise", "falls", "back", "to", "network", "café", "thread", "scheduler", "—",
            "each", "call", "user", "“selection”", "context", "buffer", "in", "of", "for"};
        return QString::fromUtf8(words[static_cast<std::size_t>(pick(static_cast<int>(words.size())))]);
    }

    QString sentence()
    {
        QString s;
        const int words = 6 + pick(12);
        for (int i = 0; i < words; ++i) {
            if (i)
                s += u' ';
            switch (pick(14)) {
            case 0: s += u'`' + word() + u"()`"_qs; break;
            case 1: s += u"**"_qs + word() + u"**"_qs; break;
            case 2: s += u'*' + word() + u'*'; break;
            case 3: s += u'[' + word() + u"](https://example.com/docs/"_qs + word() + u')'; break;
            default: s += word(); break;
            }
        }
        return s + u'.';
    }

    void paragraph(QString& out)
    {
        const int sentences = 2 + pick(4);
        for (int i = 0; i < sentences; ++i)
            out += sentence() + (i % 2 ? u'\n' : u' ');
        out += u"\n\n"_qs;
    }

    void heading(QString& out) { out += u"## "_qs + word() + u' ' + word() + u"\n\n"_qs; }

    void bullets(QString& out)
    {
        const int items = 3 + pick(4);
        for (int i = 0; i < items; ++i) {
            out += u"- "_qs + sentence() + u'\n';
            if (pick(4) == 0)
                out += u"  - "_qs + sentence() + u"\n  - "_qs + sentence() + u'\n';
        }
        out += u'\n';
    }

    void numbered(QString& out)
    {
        const int items = 3 + pick(4);
        for (int i = 1; i <= items; ++i)
            out += QString::number(i) + u". "_qs + sentence() + u'\n';
        out += u'\n';
    }

    void code(QString& out)
    {
        static const std::array languages{"swift", "cpp", "python", "bash", ""};
        out += u"```"_qs + QString::fromUtf8(languages[static_cast<std::size_t>(pick(5))]) + u'\n';
        const int lines = 5 + pick(11);
        for (int i = 0; i < lines; ++i)
            out += QString(2 * pick(4), u' ') + u"let "_qs + word() + u" = "_qs + word() + u"(42)\n"_qs;
        out += u"```\n\n"_qs;
    }

    void table(QString& out)
    {
        const int columns = 3 + pick(2);
        const int rows = 3 + pick(4);
        out += u'|';
        for (int c = 0; c < columns; ++c)
            out += u' ' + word() + u" |"_qs;
        out += u"\n|"_qs;
        for (int c = 0; c < columns; ++c)
            out += c == 0 ? u":---|"_qs : u"---:|"_qs;
        out += u'\n';
        for (int r = 0; r < rows; ++r) {
            out += u'|';
            for (int c = 0; c < columns; ++c)
                out += c == 1 ? u" `"_qs + word() + u"` |"_qs : u' ' + word() + u' ' + word() + u" |"_qs;
            out += u'\n';
        }
        out += u'\n';
    }

    void quote(QString& out) { out += u"> "_qs + sentence() + u"\n> "_qs + sentence() + u"\n\n"_qs; }

    void divider(QString& out) { out += u"---\n\n"_qs; }

    std::mt19937 random_;
};

const QString& answerOfLength(qsizetype length)
{
    static std::map<qsizetype, QString> answers;
    auto found = answers.find(length);
    if (found == answers.end())
        found = answers.emplace(length, AnswerWriter(20'240'601).write(length)).first;
    return found->second;
}

// 2,000 chunk ends over a 10,000-character answer: every chunk 3 to 20 characters, sizes drawn
// from a fixed seed (3 each, then the remaining 4,000 characters dealt out at random).
std::vector<qsizetype> streamingCuts()
{
    constexpr int kChunks = 2'000;
    constexpr qsizetype kLength = 10'000;
    std::vector<qsizetype> sizes(kChunks, 3);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> chunk(0, kChunks - 1);
    for (qsizetype dealt = 3 * kChunks; dealt < kLength;) {
        qsizetype& size = sizes[static_cast<std::size_t>(chunk(random))];
        if (size < 20) {
            ++size;
            ++dealt;
        }
    }
    std::vector<qsizetype> cuts;
    qsizetype end = 0;
    for (qsizetype size : sizes)
        cuts.push_back(end += size);
    return cuts;
}

// ---------------------------------------------------------------------------------------------
// The engines

struct Utf8Prefixes {
    std::string text;
    std::vector<std::size_t> ends; // byte length of each prefix
};

Utf8Prefixes utf8Prefixes(const QString& text, const std::vector<qsizetype>& cuts)
{
    Utf8Prefixes prefixes{text.toStdString(), {}};
    for (qsizetype cut : cuts)
        prefixes.ends.push_back(static_cast<std::size_t>(text.left(cut).toUtf8().size()));
    return prefixes;
}

std::size_t ourParse(QStringView text)
{
    return lq::MarkdownBlockParser::parse(text).size();
}

std::size_t cmarkParse(const char* text, std::size_t length)
{
    static cmark_syntax_extension* const table = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return cmark_find_syntax_extension("table");
    }();
    static cmark_syntax_extension* const strikethrough = cmark_find_syntax_extension("strikethrough");
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    cmark_parser_attach_syntax_extension(parser, table);
    cmark_parser_attach_syntax_extension(parser, strikethrough);
    cmark_parser_feed(parser, text, length);
    cmark_node* root = cmark_parser_finish(parser);
    std::size_t blocks = 0;
    for (cmark_node* node = cmark_node_first_child(root); node; node = cmark_node_next(node))
        ++blocks;
    cmark_node_free(root);
    cmark_parser_free(parser);
    return blocks;
}

std::size_t md4cParse(const char* text, std::size_t length)
{
    std::size_t blocks = 0;
    MD_PARSER parser{};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH;
    parser.enter_block = [](MD_BLOCKTYPE, void*, void* user) {
        ++*static_cast<std::size_t*>(user);
        return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
    md_parse(text, static_cast<MD_SIZE>(length), &parser, &blocks);
    return blocks;
}

enum class Engine { ours, cmark, md4c };

// ---------------------------------------------------------------------------------------------
// Benchmarks

void parse(benchmark::State& state, Engine engine)
{
    const QString& answer = answerOfLength(state.range(0));
    const std::string utf8 = answer.toStdString();
    for (auto _ : state) {
        switch (engine) {
        case Engine::ours: benchmark::DoNotOptimize(ourParse(answer)); break;
        case Engine::cmark: benchmark::DoNotOptimize(cmarkParse(utf8.data(), utf8.size())); break;
        case Engine::md4c: benchmark::DoNotOptimize(md4cParse(utf8.data(), utf8.size())); break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(utf8.size()));
    state.counters["blocks"] = static_cast<double>(ourParse(answer));
}

void streaming(benchmark::State& state, Engine engine)
{
    const QString& answer = answerOfLength(10'000);
    const std::vector<qsizetype> cuts = streamingCuts();
    const Utf8Prefixes utf8 = utf8Prefixes(answer, cuts);
    for (auto _ : state) {
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            switch (engine) {
            case Engine::ours: benchmark::DoNotOptimize(ourParse(QStringView(answer).left(cuts[i]))); break;
            case Engine::cmark: benchmark::DoNotOptimize(cmarkParse(utf8.text.data(), utf8.ends[i])); break;
            case Engine::md4c: benchmark::DoNotOptimize(md4cParse(utf8.text.data(), utf8.ends[i])); break;
            }
        }
    }
    state.counters["parses"] = static_cast<double>(cuts.size());
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgName("chars")->Arg(1'000)->Arg(10'000)->Arg(50'000)->Arg(200'000);
}

BENCHMARK_CAPTURE(parse, ours, Engine::ours)->Apply(sizes)->Name("Parse/ours");
BENCHMARK_CAPTURE(parse, cmark, Engine::cmark)->Apply(sizes)->Name("Parse/cmark-gfm");
BENCHMARK_CAPTURE(parse, md4c, Engine::md4c)->Apply(sizes)->Name("Parse/md4c");
BENCHMARK_CAPTURE(streaming, ours, Engine::ours)->Name("Streaming/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streaming, cmark, Engine::cmark)->Name("Streaming/cmark-gfm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streaming, md4c, Engine::md4c)->Name("Streaming/md4c")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
