// Renders PNG snapshots of views for looking at them: `lumenquill-snapshots DIR [group...]`
// writes each group (all of them when none is named) in the light and dark schemes at 1x and 2x:
//   rim       the light rim in its states, the degraded stroke, the legacy-material edge,
//             waveforms and sweep frames;
//   markdown  every markdown block kind with its variants, and one chunk revealing over a
//             paragraph at even steps of progress;
//   notices   the shortcut conflict notice (with and without a suggestion, one and two conflicts,
//             glass and legacy material) and the dominance toast; the welcome and visibility
//             notices (glass, legacy material with the idle rim, a custom shortcut and a key
//             without a name);
//   recorder  the shortcut recorder idle, hovered and recording;
//   card      the answer card: loading, recording, streaming, content with its rows, follow-up,
//             errors, transcript, hover controls, growing down and up;
//   settings  every settings page: General all granted and mixed, Shortcuts with and without
//             conflicts and with a refused duplicate, Intelligence, Account initializing and active.
//   wizard    the install wizard: the welcome screen in each footer state and its permission and
//             browser rows, the skip confirmation, the finishing screen, the band at rest and drifting.
// Every text a picture cuts is listed on the standard output, marked "intended" where the view
// asks for the cut.

#include "Snapshots.h"

#include <QDir>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

using namespace lq;

namespace {

void printCuts(const QString& picture, const std::vector<ui::CutText>& cuts)
{
    for (const ui::CutText& cut : cuts)
        std::printf("%s: %s \"%s\" (%s)%s\n", qPrintable(picture),
                    cut.kind == ui::CutText::Kind::ellipsised ? "ellipsised" : "clipped", qPrintable(cut.text),
                    qPrintable(cut.identifier.isEmpty() ? QStringLiteral("no identifier") : cut.identifier),
                    cut.intended ? " intended" : "");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf("usage: lumenquill-snapshots DIR [GROUP...]\n"
                    "Writes PNG snapshots of views into DIR (light and dark, 1x and 2x); no GROUP: all.\n"
                    "Lists every text a picture cuts.\n");
        return 0;
    }
    const QStringList& known = snapshotGroups();
    QStringList groups = args.mid(2);
    if (groups.isEmpty()) groups = known;
    if (args.size() < 2 || std::any_of(groups.begin(), groups.end(), [&](const QString& g) { return !known.contains(g); })) {
        std::fprintf(stderr, "usage: lumenquill-snapshots DIR [%s]\n", qPrintable(known.join(QStringLiteral("] ["))));
        return 2;
    }
    const QString dir = args[1];
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
        return 1;
    }
    int written = 0, cut = 0;
    for (bool light : {true, false})
        for (double scale : {1.0, 2.0})
            for (const QString& group : known) {
                if (!groups.contains(group)) continue;
                for (const Snapshot& s : snapshotsOf(group, light)) {
                    const QString picture = QStringLiteral("%1-%2-%3x")
                                                .arg(s.name, light ? QStringLiteral("light") : QStringLiteral("dark"))
                                                .arg(int(scale));
                    const RenderedSnapshot rendered = renderSnapshot(s, light, scale);
                    if (!rendered.image.save(QStringLiteral("%1/%2.png").arg(dir, picture))) {
                        std::fprintf(stderr, "cannot write %s\n", qPrintable(s.name));
                        return 1;
                    }
                    printCuts(picture, rendered.cuts);
                    cut += int(rendered.cuts.size());
                    ++written;
                }
            }
    std::printf("%d snapshots in %s, %d cut texts\n", written, qPrintable(dir), cut);
    return 0;
}
