#pragma once
// The other windows on screen, read under the user's privacy policy: the window list filtered,
// measured for occlusion and capped (planWindows), each kept window's accessibility text, and,
// with Screen Recording, the text recognised in screenshots of the windows whose text may be read
// (extract). Withheld windows contribute no title, URL or text and are never photographed.
//
// The accessibility side blocks on other applications and runs on a worker thread; extract is a
// task that runs those parts on the blocking pool, the pictures' recognition alongside from the
// window list alone. A window's text is walked over one bulk tree read where the platform has one.
// The extractor keeps no state between calls.

#include "app/PreferencesSnapshot.h"
#include "base/Cancellation.h"
#include "base/Clock.h"
#include "base/Task.h"
#include "context/ActiveApplicationContext.h"
#include "context/CaptureLimitation.h"
#include "context/screen/PrivacyPolicy.h"
#include "context/screen/VisibleScreenContext.h"
#include "platform/Accessibility.h"
#include "platform/ScreenCapture.h"
#include "platform/TextRecognizer.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace lq {

class Scheduler;

/// One window to photograph and read.
struct RecognitionJob {
    int index = 0;               ///< position in the context's windows
    std::uint32_t windowID = 0;
    qsizetype budget = 0;        ///< characters
    friend bool operator==(const RecognitionJob&, const RecognitionJob&) = default;
};

class ScreenContextExtractor {
public:
    using NoteRecorder = std::function<void(CaptureLimitation::Kind, std::optional<QString>)>;

    struct Dependencies {
        Accessibility* accessibility = nullptr;
        WindowList* windowList = nullptr;
        Workspace* workspace = nullptr;
        ScreenCapture* screenCapture = nullptr;
        TextRecognizer* textRecognizer = nullptr;
        Scheduler* scheduler = nullptr;
        /// The settings as they are now; called from worker threads.
        std::function<PreferencesSnapshot()> preferences;
        /// Where capture notes go; empty: they are dropped.
        NoteRecorder record;
        /// Readies a process's accessibility tree before its application element is read (optional).
        std::function<void(std::int32_t)> prepareApplication;
        /// Recognitions run at once, on threads of their own; 0: one per hardware thread.
        int maxConcurrentRecognitions = 0;
        /// Window texts are read through the platform's bulk tree read where it has one; off, every
        /// value is asked element by element (the slow peer the bulk read is measured against).
        bool readsTrees = true;
    };

    using Policy = PrivacyPolicy;

    /// How long the screen context may take, stage by stage: the one table for the extractor
    /// and for the captures that wait for it.
    struct Deadlines {
        /// The text walks of the windows.
        static constexpr Duration walk{2.0};
        /// The text recognition of window pictures.
        static constexpr Duration recognition{1.2};
        /// A selection press waits this long for the context.
        static constexpr Duration selection{2.0};
        /// A page capture waits this long for the context.
        static constexpr Duration page{2.0};
    };

    static constexpr Duration kApplicationTimeout{0.25};
    static constexpr int kWalkMaxDepth = 10;
    static constexpr int kWalkMaxChildren = 80;
    static constexpr int kWindowLimit = 16;
    static constexpr qsizetype kTargetBudget = 20000;
    static constexpr qsizetype kOtherBudget = 8000;
    /// A window whose walk gave this many characters has its text from accessibility: its picture
    /// is not read (a toolbar's few labels are not its text).
    static constexpr qsizetype kTextWithoutPicture = 200;

    /// Every pointer must outlive the extractor (the recognition children only use the platform
    /// objects and the note recorder, which must outlive any pass).
    explicit ScreenContextExtractor(Dependencies dependencies);

    // --- Policy ------------------------------------------------------------------------------
    /// The privacy policy of the settings as they are now.
    Policy excludedBundleIDs() const;

    // --- Window list -------------------------------------------------------------------------
    std::optional<VisibleScreenContext> planWindows(std::optional<std::int32_t> targetPID,
                                                    const std::optional<ActiveApplicationContext>& active,
                                                    ScreenContextMode mode, const QStringList& excluded) const;
    /// The share of `window` covered by `above`, sampled on a 12 × 12 grid.
    static double occlusionRatio(const QRectF& window, const std::vector<QRectF>& above);
    static std::vector<VisibleWindowContext> markTargetWindow(std::vector<VisibleWindowContext> windows,
                                                              std::optional<std::int32_t> targetPID);
    /// The target application's focused window alone: the fallback when the list yields nothing.
    std::optional<VisibleScreenContext> focusedWindowContext(std::optional<std::int32_t> targetPID,
                                                             const std::optional<ActiveApplicationContext>& active,
                                                             const QStringList& excluded) const;

    // --- Window text -------------------------------------------------------------------------
    /// A non-empty string, or a URL's absolute string.
    std::optional<QString> axStringOrURLAttribute(QStringView name, const AXElement& element) const;
    static bool titlesMatch(const std::optional<QString>& a, const std::optional<QString>& b);
    std::optional<AXElement> findAXWindow(std::int32_t pid, const std::optional<QString>& title) const;
    bool matchesFocusedWindow(std::int32_t pid, const std::optional<AXElement>& window,
                              const std::optional<QString>& title) const;
    /// The window's texts within 2 s and `maximum` characters; may note the walk's deadline.
    std::optional<QString> windowText(const AXElement& window, qsizetype maximum) const;
    static QStringList textAttributes(QStringView role);

    // --- Pictures and recognition ------------------------------------------------------------
    static ScreenshotConfiguration screenshotConfiguration(QSizeF points, double scale);
    /// Photographs one window and reads its text (blocking; checks `cancel` at its three points).
    std::optional<QString> captureWindowImage(std::uint32_t windowID, qsizetype budget, const ShareableContent& content,
                                              const CancellationToken& cancel) const;
    std::optional<QString> recognizeText(const CapturedImage& image, qsizetype budget,
                                         const CancellationToken& cancel) const;
    /// The picture's lines as recognizeText takes them (trimmed, once each, at least 2 characters),
    /// until they hold `budget` characters; none when recognition could not run.
    std::optional<QStringList> recognizedLines(const CapturedImage& image, qsizetype budget,
                                               const CancellationToken& cancel) const;
    /// recognizeText's text of such lines: those within `budget`, joined, cut at `budget`.
    static std::optional<QString> recognizedText(const QStringList& lines, qsizetype budget);
    /// captureWindowImage's picture, read as lines.
    std::optional<QStringList> captureWindowLines(std::uint32_t windowID, qsizetype budget, const ShareableContent& content,
                                                  const CancellationToken& cancel) const;
    static QString mergeOCRText(const std::optional<QString>& accessibilityText, const QString& recognizedText);

    // --- Extraction --------------------------------------------------------------------------
    /// The window list under the policy, completed by the recognition pass when Screen Recording
    /// is granted (never asks for it). The windows' accessibility texts are walked while their
    /// pictures are read, the walks together within the pass's 1.2 s. The lookups and walks begin
    /// at `walkTurn` (the press's own read of the target goes first), within the same 1.2 s. Once
    /// `targetTextKnown` says true (the target's document, read beside the pass, gave its front
    /// window's text), that window's picture is neither read nor waited for.
    Task<std::optional<VisibleScreenContext>> extract(std::optional<std::int32_t> targetPID,
                                                      std::optional<ActiveApplicationContext> active,
                                                      Task<void> walkTurn = Task<void>::finished(),
                                                      Task<bool> targetTextKnown = Task<bool>::fromValue(false)) const;
    /// The jobs the pass would run for `context`, in window order.
    static std::vector<RecognitionJob> recognitionJobs(const VisibleScreenContext& context, ScreenContextMode mode,
                                                       const QStringList& excluded);
    static VisibleScreenContext mergeRecognizedText(VisibleScreenContext context, const std::map<int, QString>& results);
    /// The windows whose walked text makes their pictures' recognition needless.
    static std::set<int> windowsReadWithoutPictures(const VisibleScreenContext& context);
    /// Whether a window's walked text (`snippet`, with its occlusion marker) makes its picture needless.
    static bool readWithoutPicture(const std::optional<QString>& snippet);

    /// Recognitions a pass no longer needs, told while it runs: those queued do not start, those
    /// running are not waited for.
    class RecognitionSkips;

private:
    /// A window whose text is still to be walked: its index in the context's windows.
    struct PendingText {
        std::size_t index = 0;
        AXElement element;
        qsizetype budget = 0;
        bool occluded = false;
    };
    /// The records of a plan, their texts still to be read.
    struct Plan {
        std::optional<VisibleScreenContext> context;
        std::vector<PendingText> texts;
    };
    /// A kept window whose accessibility side (element, title, focus, URL) is still to be found.
    struct PendingLookup {
        std::size_t index = 0;
        std::int32_t owner = 0;
        std::optional<QString> windowName;
        bool isTarget = false;
        bool textAllowed = false;
        bool occluded = false;
    };
    /// A plan from the window list and the policy alone, before any accessibility read: enough to
    /// choose the pictures to take. Without a kept record the plan falls back to the focused window.
    struct Draft {
        std::optional<std::int32_t> targetPID;
        std::optional<ActiveApplicationContext> active;
        QStringList excluded;
        std::optional<VisibleScreenContext> context;
        std::vector<PendingLookup> lookups;
    };
    Draft draftPlan(std::optional<std::int32_t> targetPID, const std::optional<ActiveApplicationContext>& active,
                    ScreenContextMode mode, const QStringList& excluded) const;
    /// The draft's accessibility lookups, the target window marked (or the fallback).
    Plan completePlan(Draft draft) const;
    class WindowAnswers;
    void lookUpWindow(VisibleWindowContext& record, const PendingLookup& pending, std::set<std::int32_t>& unanswered,
                      WindowAnswers& answers, std::vector<PendingText>& texts) const;
    /// The recognised lines of each job's picture, by window index, within the pass's deadline;
    /// the jobs `skips` names meanwhile are dropped.
    Task<std::map<int, QStringList>> recognizeLines(std::vector<RecognitionJob> jobs,
                                                    std::shared_ptr<RecognitionSkips> skips = nullptr) const;
    static void skip(RecognitionSkips& skips, const std::set<int>& indices);
    /// The jobs of a draft: a window of the target application is read with the target's budget,
    /// since which of them is the focused one is known only once the lookups are done.
    static std::vector<RecognitionJob> draftJobs(const VisibleScreenContext& draft, ScreenContextMode mode,
                                                 const QStringList& excluded);
    /// The recognised texts of `jobs` from their lines, each within its job's budget.
    static std::map<int, QString> textsOfJobs(const std::vector<RecognitionJob>& jobs,
                                              const std::map<int, QStringList>& lines);
    /// Walks the pending texts into the windows, all done by `deadline`.
    void readWindowTexts(VisibleScreenContext& context, const std::vector<PendingText>& texts, Instant deadline) const;
    /// One window's texts until `deadline` (noted when it ends the walk short of the budget).
    std::optional<QString> walkWindowText(const AXElement& window, qsizetype maximum, Instant deadline) const;

    struct Lookup {
        std::optional<AXElement> element;
        bool unanswered = false; ///< the application did not answer in time
    };
    struct PlanState;

    Lookup lookUpAXWindow(std::int32_t pid, const std::optional<QString>& title, WindowAnswers& answers) const;
    bool matchesFocusedWindow(std::int32_t pid, const std::optional<AXElement>& window, const std::optional<QString>& title,
                              WindowAnswers& answers) const;
    std::optional<VisibleWindowContext> windowRecord(const QVariantMap& entry, std::int64_t zOrder,
                                                     std::optional<std::int32_t> targetPID, std::int32_t ownPID,
                                                     bool occluded, ScreenContextMode mode, const QStringList& excluded,
                                                     PlanState& state) const;
    void note(CaptureLimitation::Kind kind, std::optional<QString> detail = std::nullopt) const;
    AXElement applicationElement(std::int32_t pid) const;

    Dependencies deps_;
};

} // namespace lq
