// Capture notes that say a text is missing ship only with a context that lacks that text: a
// selection read through the clipboard whose page script brought the document, a deep document
// that missed its deadline while enrichment brought the whole text, a screen context that arrived
// late after all. Notes that hold are kept.

#include "base/ManualScheduler.h"
#include "context/CaptureNotes.h"
#include "context/PageContext.h"
#include "context/SelectionContext.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using Kind = CaptureLimitation::Kind;

// Serves both as enrichment full text and as a page-script document, so either source supplies the
// text a note calls missing.
const QString kDocument = QStringLiteral(
    "Tides rise and fall twice a day because the moon pulls the oceans toward it. The sun adds a smaller pull, "
    "so the highest tides come when both line up.");

// Details are written out in full so the test can search the assembled text for them.
const CaptureLimitation kClipboardOnly{Kind::clipboardOnlySelection,
                                       QStringLiteral("Selection was captured via clipboard fallback: no surrounding "
                                                      "document text was available.")};
const CaptureLimitation kStubTree{Kind::stubAXTree,
                                  QStringLiteral("The target app (com.google.Chrome) exposed a stub accessibility tree: "
                                                 "no surrounding document text was available.")};
// Says text may be incomplete rather than missing, so text being present does not contradict it.
const CaptureLimitation kWalkBudget{Kind::axTraversalDeadline,
                                    QStringLiteral("Accessibility traversal hit its 0.6s budget: surrounding document "
                                                   "text may be incomplete.")};

// One other window with a snippet: a screen context that arrived after all, contradicting a screen
// deadline note.
VisibleScreenContext otherWindowWithText()
{
    VisibleWindowContext window;
    window.processIdentifier = 77;
    window.appName = QStringLiteral("Notes");
    window.textSnippet = QStringLiteral("Buy flour and eggs");
    VisibleScreenContext screen;
    screen.windows = {window};
    return screen;
}

TEST(CaptureNotes, ANoteThatSaysATextIsMissingShipsOnlyWithoutThatText)
{
    // Details come from the captureNotes deadline sentences, so these notes can be searched for
    // like the fixed ones.
    const CaptureLimitation deepMissed{Kind::tier3Skipped, captureNotes::deepDocumentDeadline()};
    const CaptureLimitation enrichmentMissed{Kind::axTraversalDeadline, captureNotes::enrichmentDeadline()};
    const CaptureLimitation screenMissed{Kind::ocrFailed, captureNotes::screenContextDeadline()};
    struct Case {
        const char* name;
        std::optional<QString> fullText;
        std::optional<DeepDocumentContext> deep;
        std::optional<VisibleScreenContext> screen;
        CaptureLimitation note;
        // Whether the note must survive assembly, both in the text and in the returned
        // limitations.
        bool shipped;
    };
    // A deep document obtained through JavaScript injection.
    const DeepDocumentContext pageScript{kDocument, ExtractionMethod::jsInjection};
    const Case cases[] = {
        {"clipboard selection, page-script document", {}, pageScript, {}, kClipboardOnly, false},
        {"clipboard selection, no document", {}, {}, {}, kClipboardOnly, true},
        {"deep document late, whole text from enrichment", kDocument, {}, {}, deepMissed, false},
        {"deep document late, nothing else", {}, {}, {}, deepMissed, true},
        {"enrichment late, page-script document", {}, pageScript, {}, enrichmentMissed, false},
        {"enrichment late, no document", {}, {}, {}, enrichmentMissed, true},
        {"stub tree, page-script document", {}, pageScript, {}, kStubTree, false},
        {"screen context late, arrived after all", {}, {}, otherWindowWithText(), screenMissed, false},
        {"screen context late, none", {}, {}, {}, screenMissed, true},
        {"a walk cut short says the text may be incomplete", kDocument, {}, {}, kWalkBudget, true},
    };
    // Supplies only a clock; time is never advanced.
    const ManualScheduler scheduler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionContext context;
        context.selectedText = QStringLiteral("moon");
        context.fullText = c.fullText;
        context.deepDocument = c.deep;
        context.visibleScreenContext = c.screen;
        // Each case carries only its own note, so whether it is dropped depends on the context's
        // text alone.
        context.limitations = {c.note};
        const TieredAssemblyResult assembled = context.assembleTieredContext(std::nullopt, scheduler.clock());
        // Every note here has a detail; it must appear in the text exactly when the note ships.
        EXPECT_EQ(assembled.text.contains(*c.note.detail), c.shipped) << assembled.text.toStdString();
        // A shipped note appears once among the limitations, a dropped one not at all.
        EXPECT_EQ(std::count(assembled.limitations.begin(), assembled.limitations.end(), c.note), c.shipped ? 1 : 0);
    }
}

TEST(CaptureNotes, APageTextContradictsTheNotesOfMissingDocumentText)
{
    PageContext page;
    page.pageContent = kDocument;
    page.extractionMethod = ExtractionMethod::jsInjection;
    // Page text from the page script contradicts the stub-tree and clipboard notes; only the
    // walk-budget note, which says text may be incomplete, survives.
    page.limitations = {kStubTree, kClipboardOnly, kWalkBudget};
    const ManualScheduler scheduler;
    const TieredAssemblyResult assembled = page.assembleTieredContext(std::nullopt, scheduler.clock());
    EXPECT_EQ(assembled.limitations, std::vector<CaptureLimitation>{kWalkBudget});
}

} // namespace
} // namespace lq
