#pragma once
// The whole content of one answer panel: a 480-point card with rounded corners inside the
// panel's fixed 560 × 664 window, its left edge 40 points in and, growing down, its top edge 40
// points below the window's top (growing up, its bottom edge 64 points above the window's
// bottom). The card shows nothing (idle), the loading line (with the recording bar under it while
// recording), the error view, or the answer scroll with the transcript or follow-up bar floating
// over its bottom edge. The light rim lies over the card and the hover controls sit in its top
// trailing corner. Its height follows its content through CardHeightCoalescer; the drawn height is
// reported through `onVisibleHeightChange`.
//
// Construction: the panel's owner makes one per panel and keeps it as the root of the panel's
// view host:
//
//     host = ViewHost([&] { return View(ExplanationView{&model, dismiss, fetchDetail, paste,
//                                                        askFollowup, togglePin, retry, heightChanged}); });
//
// `viewModel` must outlive the host. The view watches the model itself: every field assignment
// re-evaluates it, so the owner need not forward changes. Optional callbacks may be empty; their
// controls then do nothing. The host's environment supplies the rest:
// - DSSchedulerKey: the scheduler of the height coalescing, the "copied" resets and the rim's
//   steps (without one, measured heights apply at once and the check marks stay);
// - CardPasteboardKey: the pasteboard that Copy writes (without one, Copy copies nothing);
// - CardArbiterKey: the lane of pasteboard operations (without one, Copy copies nothing);
// - the design readers (installDesignEnvironment): Reduce Motion, the legacy-material switch.

#include "panel/CardHeightCoalescer.h"
#include "panel/ExplanationViewModel.h"
#include "ui/Alignment.h"
#include "ui/View.h"

#include <QString>

#include <functional>

namespace lq {

class CaptureArbiter;
class Pasteboard;

/// The pasteboard Copy writes to; absent: Copy copies nothing.
struct CardPasteboardKey {
    using Value = Pasteboard*;
    static Value defaultValue() { return nullptr; }
};

/// The lane that orders every pasteboard operation of the process; absent: Copy copies nothing.
struct CardArbiterKey {
    using Value = CaptureArbiter*;
    static Value defaultValue() { return nullptr; }
};

/// Which bar the card shows.
enum class CardBar : std::uint8_t { none, recording, transcript, input };

struct ExplanationView {
    ExplanationViewModel* viewModel = nullptr;
    std::function<void()> onDismiss;
    /// Kept for the panel's owner; none of the card's own controls calls it.
    std::function<void()> onFetchDetail;
    std::function<void(const QString&)> onPaste;
    std::function<void(const QString&)> onAskFollowup;
    std::function<void()> onTogglePin;
    std::function<void()> onRetry;
    std::function<void(double)> onVisibleHeightChange;

    static constexpr double windowWidth = 560;
    static constexpr double windowHeight = 664;
    static constexpr double cardWidth = 480;
    static constexpr double cornerRadius = 22;
    static constexpr double cardInset = 40;          // left edge; top edge when growing down
    static constexpr double bottomInsetGrowingUp = 64; // bottom edge when growing up
    static constexpr double barReserve = 48;
    static constexpr double shineSeconds = 0.8;

    /// The answer scroll is up: content in every mode.
    static bool hasBottomBar(const ExplanationViewModel& model);
    /// A recording is running and the card is loading.
    static bool showsRecordingBar(const ExplanationViewModel& model);
    /// The answer scroll's height without the bar's room: the content, capped by the card's room
    /// less the bar's.
    static double scrollMaxHeight(const ExplanationViewModel& model, double contentHeight);
    static CardBar bottomBar(const ExplanationViewModel& model);
    /// idle 0, loading 1, content 2, error 3: the value whose changes crossfade the state area.
    static int stateCaseIndex(const ExplanationState& state);
    /// Where the card's corner that stays put lies: bottom-leading growing up, else top-leading.
    static ui::Alignment rootAlignment(PanelGrowthDirection direction);
    static double cardOffsetY(PanelGrowthDirection direction);
    /// The entrance grows the card out of the corner that stays put.
    static ui::UnitPoint scaleAnchor(PanelGrowthDirection direction);
    /// Which of the three markdown texts are drawn as streaming: the answer shows settled while
    /// the detail or a follow-up streams.
    struct StreamingRows {
        bool answer = false;
        bool detail = false;
        bool followup = false;
        friend bool operator==(const StreamingRows&, const StreamingRows&) = default;
    };
    static StreamingRows streamingRows(const ExplanationViewModel& model);
    /// Hands the card's copyable text to the pasteboard through the arbiter (the write happens when
    /// its turn comes); whether there was text to hand over.
    static bool copyAnswer(const ExplanationViewModel& model, Pasteboard* pasteboard, CaptureArbiter& arbiter);

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
