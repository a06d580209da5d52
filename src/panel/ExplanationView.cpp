/*
 * Builds the answer card from an ExplanationViewModel: a state area (loading line, error view or
 * scrolling answer), a bottom bar picked from the state, and a surface with the rim, hover
 * controls and entrance animation. Three measured heights flow up as preferences. The content
 * height sizes the scroll, the natural card height goes through the CardHeightCoalescer into the
 * card-height state, and the rendered height reaches onVisibleHeightChange. followModel runs on
 * each evaluation before the card is built, so that model changes bump a revision state and the
 * coalescer exists once the environment holds a scheduler.
 */
#include "panel/ExplanationView.h"

#include "appviews/GlassButtonStyle.h"
#include "base/Task.h"
#include "capture/CaptureArbiter.h"
#include "design/AuroraRim.h"
#include "design/DSColor.h"
#include "design/DSDivider.h"
#include "design/DSFont.h"
#include "design/DSMotion.h"
#include "design/DSScheduler.h"
#include "design/markdown/MarkdownText.h"
#include "design/PanelBackground.h"
#include "design/PanelShadowModifier.h"
#include "panel/CenteredErrorView.h"
#include "panel/HoverControls.h"
#include "panel/PanelBars.h"
#include "platform/Pasteboard.h"
#include "ui/AccessibilityValue.h"
#include "ui/GeometryReader.h"
#include "ui/Image.h"
#include "ui/ScrollView.h"
#include "ui/Transition.h"
#include "ui/Views.h"

#include <QHash>

#include <algorithm>

using namespace lq::ui;

namespace lq {

namespace {

// The card's three measurements (published behind the measured views, read by the card).
struct ContentSizeKey : LargestValueWins<double> {
    // Until the column is measured, its height is taken as the coalescer's initial content height
    // of 60.
    static double defaultValue() { return CardHeightCoalescer::initialContentHeight; }
};
struct CardHeightKey : LargestValueWins<double> {
    // Zero until measured; the coalescer or the direct fallback lifts any value below 76 to the
    // minimum anyway.
    static double defaultValue() { return 0; }
};
struct RenderedHeightKey : LastValueWins<double> {
    // Starts at the card's minimum height, matching the initial value of the card-height state.
    static double defaultValue() { return CardHeightCoalescer::minimumCardHeight; }
};

bool present(const std::optional<QString>& text)
{
    // An empty string counts as absent, so an empty detail, follow-up or loading message draws no
    // row.
    return text && !text->isEmpty();
}

double cap(const ExplanationViewModel& model)
{
    // The same clamp the coalescer uses: the model's room, raised to at least 76 and capped at
    // 560.
    return std::min(std::max(model.maxCardHeight(), CardHeightCoalescer::minimumCardHeight),
                    CardHeightCoalescer::maximumCardHeight);
}

Task<> writePlainString(Pasteboard* pasteboard, QString text)
{
    pasteboard->clearContents();
    pasteboard->setString(text);
    co_return;
}

/// View-local objects that live as long as the card: the model subscription and the height logic.
struct CardLocals {
    // The address of the model currently subscribed to, compared on each evaluation to notice a
    // different model.
    const ExplanationViewModel* watched = nullptr;
    Subscription subscription;
    // Null until the environment supplies a scheduler; until then, measured heights are applied
    // directly.
    std::unique_ptr<CardHeightCoalescer> heights;
};

} // namespace

bool ExplanationView::hasBottomBar(const ExplanationViewModel& model)
{
    // Only the content state places a bar inside the scroll; the recording bar sits outside it,
    // under the state area.
    return model.state().isContent();
}

bool ExplanationView::showsRecordingBar(const ExplanationViewModel& model)
{
    // Recording shows its bar while the card is still in the loading state.
    return model.isRecording() && model.state().isLoading();
}

double ExplanationView::scrollMaxHeight(const ExplanationViewModel& model, double contentHeight)
{
    // Example: with content 700 and cap 560, the scroll is limited to 560 minus barReserve when a
    // bar shows; content of 100 stays at 100.
    const double reserve = hasBottomBar(model) ? barReserve : 0;
    return std::min(contentHeight, cap(model) - reserve);
}

CardBar ExplanationView::bottomBar(const ExplanationViewModel& model)
{
    // Checked first because recording happens in the loading state, which the next test would map
    // to no bar.
    if (showsRecordingBar(model)) return CardBar::recording;
    if (!model.state().isContent()) return CardBar::none;
    return model.mode() == ViewMode::transcribe ? CardBar::transcript : CardBar::input;
}

int ExplanationView::stateCaseIndex(const ExplanationState& state)
{
    switch (state.kind) {
    case ExplanationState::Kind::idle: return 0;
    case ExplanationState::Kind::loading: return 1;
    case ExplanationState::Kind::content: return 2;
    case ExplanationState::Kind::error: return 3;
    }
    // Reached only for a value outside the enum, and falls back to idle's index.
    return 0;
}

Alignment ExplanationView::rootAlignment(PanelGrowthDirection direction)
{
    // A panel that grows upward pins the card to the bottom, so added height extends upward;
    // otherwise it pins to the top.
    return direction == PanelGrowthDirection::up ? Alignment::bottomLeading() : Alignment::topLeading();
}

double ExplanationView::cardOffsetY(PanelGrowthDirection direction)
{
    // Growing upward, the card is lifted off the window's bottom edge by bottomInsetGrowingUp;
    // growing downward, it sits cardInset below the top.
    return direction == PanelGrowthDirection::up ? -bottomInsetGrowingUp : cardInset;
}

UnitPoint ExplanationView::scaleAnchor(PanelGrowthDirection direction)
{
    return direction == PanelGrowthDirection::up ? UnitPoint::bottomLeading() : UnitPoint::topLeading();
}

ExplanationView::StreamingRows ExplanationView::streamingRows(const ExplanationViewModel& model)
{
    const bool streaming = model.isStreaming();
    // The main answer streams only when neither detail nor follow-up is loading. Otherwise, the
    // loading row or rows take the streaming mark, so the text already settled above them reads as
    // final.
    return {streaming && !model.isLoadingDetail() && !model.isLoadingFollowup(), streaming && model.isLoadingDetail(),
            streaming && model.isLoadingFollowup()};
}

bool ExplanationView::copyAnswer(const ExplanationViewModel& model, Pasteboard* pasteboard, CaptureArbiter& arbiter)
{
    const std::optional<QString> text = model.copyableText();
    // Returns false without scheduling anything when there is no copyable text or no pasteboard,
    // so the caller can tell that no copy was made.
    if (!text || !pasteboard) return false;
    // Nobody waits for the write: it runs when the arbiter's earlier operations are done.
    Task<> written = arbiter.run([pasteboard, text = *text] { return writePlainString(pasteboard, text); });
    (void)written;
    return true;
}

namespace {

// MARK: Bars

View chosenBar(const ExplanationView& view, ExplanationViewModel* model, const std::function<bool()>& copy)
{
    // The pointer is kept for the input bar's binding, which must write back to the model; the
    // const reference serves the reads.
    const ExplanationViewModel& m = *model;
    switch (ExplanationView::bottomBar(m)) {
    case CardBar::none:
        return EmptyView();
    case CardBar::recording:
        return RecordingBar{m.audioLevel(), m.audioBands(), m.recordingElapsed(), m.contextDisplay(), m.contextURL()};
    case CardBar::transcript:
        // The transcript bar pastes the text captured at this evaluation, not whatever the model
        // holds when the button is pressed.
        return TranscribeResultBar{[onPaste = view.onPaste, text = m.state().text] { if (onPaste) onPaste(text); }, copy};
    case CardBar::input:
        // The getter and setter go through the model pointer at each use, so the field always
        // shows and edits the model's current follow-up input.
        return InputBar{Binding<QString>([model] { return model->followupInput(); },
                                         [model](QString text) { model->followupInput = std::move(text); }),
                        m.isLoadingFollowup(), m.contextDisplay(), m.contextURL(), m.focusInputTrigger(),
                        [onAskFollowup = view.onAskFollowup](const QString& question) {
                            if (onAskFollowup) onAskFollowup(question);
                        }};
    }
    return EmptyView();
}

View wrappedBar(View bar)
{
    // Insets the bar 12 points from the card's sides and bottom.
    return View(GlassEffectContainer{std::move(bar)}).padding(Edges::horizontal, 12).padding(Edges::bottom, 12);
}

// MARK: Answer column

// A markdown text for assistive technology: a document, told once its text has settled.
View answerDocument(const MarkdownText& text)
{
    // Marks the text with the value streaming while it streams, and an empty value once it stops.
    return accessibilityValue(View(text), QStringLiteral("document"),
                              text.isStreaming ? QStringLiteral("streaming") : QString());
}

View followupRows(const ExplanationViewModel& m, bool streaming)
{
    // An empty View stands for no row, so the column always receives the same five slots.
    if (!present(m.followupResponse())) return View();
    // The label's id is the target the answer scroll jumps to when a follow-up exists.
    return Group({
        View(DSDivider{}).padding(Edges::top, 4).accessibilityIdentifier(QStringLiteral("followupDivider")),
        Text(QStringLiteral("FOLLOW-UP"))
            .font(DSFont::eyebrow)
            .tracking(0.6)
            .foregroundColor(DSColor::textSecondary)
            .id(QStringLiteral("followup"))
            .accessibilityIdentifier(QStringLiteral("followupLabel")),
        answerDocument(MarkdownText{*m.followupResponse(), streaming}).accessibilityIdentifier(QStringLiteral("followupText")),
    });
}

View followupErrorRow(const ExplanationViewModel& m)
{
    if (!present(m.followupError())) return View();
    return HStack(6, VerticalAlignment::firstTextBaseline(),
                  {
                      Image::systemName(QStringLiteral("exclamationmark.triangle"))
                          .font(Font::system(12))
                          .foregroundColor(DSColor::warning),
                      Text(*m.followupError()).font(DSFont::footnote).foregroundColor(DSColor::textSecondary),
                  })
        .padding(Edges::top, 4)
        .accessibilityIdentifier(QStringLiteral("followupError"));
}

View telemetryRow(const ExplanationViewModel& m)
{
    if (!m.telemetry()) return View();
    // Tabular digits keep the line from jittering as its numbers change.
    return Text(*m.telemetry())
        .font(DSFont::caption)
        .monospacedDigit()
        .foregroundColor(DSColor::textTertiary)
        .frame({.maxWidth = infinity, .alignment = Alignment::trailing()})
        .transition(Transition::opacity())
        .accessibilityIdentifier(QStringLiteral("telemetry"));
}

View answerColumn(const ExplanationViewModel& m, bool reduceMotion)
{
    const ExplanationView::StreamingRows streaming = ExplanationView::streamingRows(m);
    std::vector<View> rows;
    // The rows always come in the same order: answer, telemetry, detail, follow-up, then follow-up
    // error.
    rows.push_back(answerDocument(MarkdownText{m.state().text, streaming.answer}).accessibilityIdentifier(QStringLiteral("answerText")));
    rows.push_back(telemetryRow(m));
    rows.push_back(present(m.detailedText())
                       ? answerDocument(MarkdownText{*m.detailedText(), streaming.detail}).accessibilityIdentifier(QStringLiteral("detailText"))
                       : View());
    rows.push_back(followupRows(m, streaming.followup));
    rows.push_back(followupErrorRow(m));
    // Turns the telemetry text into an animation key: zero when absent, its hash plus one when
    // present. This way the arrival or change of telemetry eases in over 0.3 seconds.
    const std::uint64_t telemetryValue = m.telemetry() ? qHash(*m.telemetry()) + 1 : 0;
    return VStack(12, HorizontalAlignment::leading(), std::move(rows))
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .animation(reduceMotion ? std::nullopt : std::optional(Animation::easeOut(0.3)), telemetryValue);
}

// MARK: Answer scroll

View answerScroll(const ExplanationViewModel& m, bool reduceMotion, const View& bar, State<double> contentHeight,
                  std::uint64_t shineCount)
{
    // A one-point clear anchor with the id bottom ends the content, giving scrollTo a target at
    // the very end.
    const View content =
        VStack(0, HorizontalAlignment::leading(),
               {
                   answerColumn(m, reduceMotion)
                       .changeEffect(ChangeEffect::shine(Animation::easeInOut(ExplanationView::shineSeconds)), shineCount)
                       .accessibilityIdentifier(QStringLiteral("answerColumn"))
                       .padding(EdgeInsets{16, 18, 8, 18})
                       .background(GeometryReader([](const GeometryProxy& g) {
                           // Publishes the column's height; answerScroll copies it into the
                           // contentHeight state, which sizes the scroll's frame.
                           return View(Color::clear()).preference<ContentSizeKey>(g.size.height());
                       })),
                   View(Color::clear()).frame(std::nullopt, 1).id(QStringLiteral("bottom")).accessibilityIdentifier(QStringLiteral("bottomAnchor")),
               });
    const bool withBar = ExplanationView::hasBottomBar(m);
    // The caller always passes the built bar, but only the content state places it in the scroll's
    // safe-area bar.
    const View barSlot = withBar ? bar : View();
    const std::optional<Animation> scrollAnimation = reduceMotion ? std::nullopt : std::optional(DSMotion::springSoft);
    const bool hasFollowup = present(m.followupResponse());
    const QString trigger = m.scrollTrigger();
    // The frame below is the clamped content height plus barReserve when a bar shows, so short
    // content needs no scrolling. Example: content 700 with cap 560 gives min(700, 560 −
    // barReserve) + barReserve = 560.
    return ScrollViewReader([content, barSlot, scrollAnimation, hasFollowup, contentHeight, trigger](const ScrollViewProxy& proxy) {
               // The bar rides in the scroll's safe area, so the answer scrolls beneath it with a
               // soft edge.
               return View(ScrollView(content, true).safeAreaBar(barSlot, HorizontalAlignment::center(), 0)
                               .scrollEdgeEffect(ScrollEdgeEffect::soft))
                   .onPreferenceChange<ContentSizeKey>([contentHeight](const double& h) { contentHeight.set(h); })
                   .onChange(trigger, [proxy, scrollAnimation, hasFollowup] {
                       // Runs on each change of the model's scroll trigger, animated unless Reduce
                       // Motion is on. It scrolls to the top of the follow-up label when a
                       // follow-up exists, otherwise to the bottom anchor.
                       withAnimation(scrollAnimation, [&] {
                           if (hasFollowup) proxy.scrollTo(QStringLiteral("followup"), UnitPoint::top());
                           else proxy.scrollTo(QStringLiteral("bottom"), UnitPoint::bottom());
                       });
                   });
           })
        .frame(std::nullopt, ExplanationView::scrollMaxHeight(m, *contentHeight) + (withBar ? ExplanationView::barReserve : 0))
        .accessibilityIdentifier(QStringLiteral("answerScroll"));
}

// MARK: State area

View loadingArea(const ExplanationViewModel& m)
{
    // An empty or absent message leaves a 20-point spacer, so the card keeps some height while
    // loading.
    const std::optional<QString>& message = m.loadingMessage();
    View loading = present(message) ? Text(*message)
                                          .font(DSFont::caption)
                                          .monospacedDigit()
                                          .foregroundColor(DSColor::textSecondary)
                                          .lineLimit(2)
                                          .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
                                          .padding(EdgeInsets{16, 18, 8, 18})
                                          .accessibilityIdentifier(QStringLiteral("loadingMessage"))
                                    : View(Color::clear()).frame(std::nullopt, 20).accessibilityIdentifier(QStringLiteral("loadingSpacer"));
    // A fixed id per case lets the opacity transition run when the state area swaps one case's
    // view for another.
    return loading.id(QStringLiteral("loading")).transition(Transition::opacity());
}

/// The area of the card's state: nothing, the loading line, the error, or the answer scroll
/// (made only for content).
View stateArea(const ExplanationView& view, const ExplanationViewModel& m, bool reduceMotion,
               const std::function<View()>& content)
{
    View area;
    switch (m.state().kind) {
    case ExplanationState::Kind::idle:
        break;
    case ExplanationState::Kind::loading:
        area = loadingArea(m);
        break;
    case ExplanationState::Kind::error:
        area = View(CenteredErrorView{m.state().text, m.errorKind(), view.onRetry, view.onDismiss})
                   .id(QStringLiteral("error"))
                   .transition(Transition::opacity());
        break;
    case ExplanationState::Kind::content:
        // The content builder is called only here, so the answer scroll and its bar are built only
        // in the content state.
        area = content().id(QStringLiteral("content")).transition(Transition::opacity());
        break;
    }
    // The card's state for assistive technology, which tells each change once.
    QString status;
    switch (m.state().kind) {
    case ExplanationState::Kind::idle: break;
    case ExplanationState::Kind::loading: status = QStringLiteral("loading"); break;
    case ExplanationState::Kind::error: status = QStringLiteral("error"); break;
    // Content that is still streaming reads as loading; it reads as answered only once the stream
    // ends.
    case ExplanationState::Kind::content: status = m.isStreaming() ? QStringLiteral("loading") : QStringLiteral("answered"); break;
    }
    // The animation is keyed on the state's case index, so a change of case fades, while updates
    // within one case, such as streamed text, do not.
    return accessibilityValue(ZStack(Alignment::topLeading(), {area})
                                  .animation(reduceMotion ? std::nullopt : std::optional(DSMotion::fade),
                                             std::uint64_t(ExplanationView::stateCaseIndex(m.state()))),
                              QStringLiteral("status"), status)
        .accessibilityIdentifier(QStringLiteral("stateArea"));
}

// MARK: Card

/// The card's states, kept across evaluations of its body.
struct CardStates {
    State<double> contentHeight;
    State<double> cardHeight;
    State<bool> appeared;
    State<bool> isHoveringPanel;
    State<std::uint64_t> shineCounter;
    // Weak, so the closures stored in the view tree never keep the locals, with their subscription
    // and coalescer, alive by themselves.
    std::weak_ptr<CardLocals> locals;
};

/// The card's surface, rim and hover controls around its content, with its entrance and the
/// measurements that size it.
View cardSurface(const ExplanationView& view, ExplanationViewModel* model, View content, const CardStates& states,
                 const MotionSettings& motion, const std::function<bool()>& copy)
{
    const ExplanationViewModel& m = *model;
    const bool reduceMotion = motion.reduceMotion();
    const ShapeGeometry cardShape =
        ShapeGeometry::roundedRectangle(ExplanationView::cornerRadius, RoundedCornerStyle::continuous);
    const UnitPoint anchor = ExplanationView::scaleAnchor(m.growthDirection());
    // Copies of the State handles; the closures below capture these rather than the struct.
    const auto [contentHeight, cardHeight, appeared, isHoveringPanel, shineCounter, weakLocals] = states;
    auto onHeight = view.onVisibleHeightChange;
    // The card is measured twice. Its natural height at the fixed width feeds the coalescer, and
    // its height after framing to the card-height state is reported as visible.
    return View(std::move(content))
        .frame(ExplanationView::cardWidth, std::nullopt, Alignment::topLeading())
        .background(GeometryReader([](const GeometryProxy& g) {
            return View(Color::clear()).preference<CardHeightKey>(g.size.height());
        }))
        .frame(ExplanationView::cardWidth, *cardHeight, Alignment::top())
        .background(GeometryReader([](const GeometryProxy& g) {
            return View(Color::clear()).preference<RenderedHeightKey>(g.size.height());
        }))
        .background(PanelBackground{ExplanationView::cornerRadius})
        .clipShape(cardShape)
        .contentShape(cardShape)
        .modifier(PanelShadowModifier{ExplanationView::cornerRadius})
        // The rim only draws: clicks pass through it to the card.
        .overlay(View(AuroraRim{m.rimState(), m.chunkTick(), ExplanationView::cornerRadius}).allowsHitTesting(false))
        .overlay(View(HoverControls{*isHoveringPanel, m.isPinned(), copy,
                                    [onTogglePin = view.onTogglePin] { if (onTogglePin) onTogglePin(); }, view.onDismiss})
                     .padding(18),
                 Alignment::topTrailing())
        .opacity(*appeared ? 1 : 0)
        .scaleEffect(*appeared || reduceMotion ? 1 : 0.97, anchor)
        .animation(reduceMotion ? Animation::easeOut(0.15) : DSMotion::spring, *appeared ? 1 : 0)
        .onAppear([appeared, cardHeight, onHeight] {
            // The first visible-height report is the card-height state at appearance, before any
            // rendered measurement arrives.
            appeared.set(true);
            if (onHeight) onHeight(*cardHeight);
        })
        .onHover([isHoveringPanel](bool inside) { isHoveringPanel.set(inside); })
        .onPreferenceChange<CardHeightKey>([weakLocals, cardHeight, model](const double& measured) {
            // The locals may already be gone; in that case, or before a coalescer exists, the
            // direct fallback below applies.
            const auto locals = weakLocals.lock();
            if (locals && locals->heights) {
                locals->heights->scheduleHeightUpdate(measured);
                return;
            }
            // Without a scheduler nothing can be coalesced: the clamped target applies at once.
            cardHeight.set(std::min(cap(*model), std::max(measured, CardHeightCoalescer::minimumCardHeight)));
        })
        .onPreferenceChange<RenderedHeightKey>([onHeight](const double& height) {
            if (onHeight) onHeight(height);
        })
        .onChange<bool>(m.isStreaming(), [weakLocals, model, motion, shineCounter](const bool& was, const bool& now) {
            // Acts only on the transition from streaming to not streaming.
            if (!was || now) return;
            // The end of the stream forces the pending height, which may now shrink the card.
            if (const auto locals = weakLocals.lock(); locals && locals->heights) locals->heights->flushPendingHeight();
            // The shine runs once per finished answer; counting up makes each end a new key for
            // the change effect.
            if (!motion.reduceMotion() && model->state().isContent()) shineCounter.set(*shineCounter + 1);
        })
        .accessibilityIdentifier(QStringLiteral("card"));
}

/// The card's locals follow the model it shows: every assignment re-evaluates the card, and the
/// height coalescer is made once a scheduler is there.
void followModel(CardLocals& locals, ExplanationViewModel* model, State<std::uint64_t> revision, Scheduler* scheduler,
                 const MotionSettings& motion, State<double> cardHeight)
{
    // A different model gets a new subscription in place of the stored one. Any change of a card
    // field then bumps revision, which re-evaluates the body.
    if (locals.watched != model) {
        locals.watched = model;
        locals.subscription = model->observe([revision](CardField) { revision.set(revision.get() + 1); });
    }
    // Made only once, the first time a scheduler is in the environment; its closures read the
    // model pointer passed at that time.
    if (!locals.heights && scheduler) {
        locals.heights = std::make_unique<CardHeightCoalescer>(
            *scheduler, motion,
            CardHeightCoalescer::Card{
                [model] { return model->isStreaming(); },
                [model] { return model->maxCardHeight(); },
                [cardHeight](double height, std::optional<Animation> curve) {
                    // The write is wrapped in the coalescer's curve, so the height animates with
                    // it, or changes at once when no curve is given.
                    withAnimation(curve, [&] { cardHeight.set(height); });
                },
            });
    }
}

} // namespace

View ExplanationView::body(ViewContext& ctx) const
{
    ExplanationViewModel* model = viewModel;
    if (!model) return EmptyView();

    const State<std::uint64_t> revision = ctx.state<std::uint64_t>("modelRevision", 0);
    const State<std::shared_ptr<CardLocals>> localsState = ctx.state("locals", std::make_shared<CardLocals>());
    const CardStates states{
        .contentHeight = ctx.state("contentHeight", CardHeightCoalescer::initialContentHeight),
        .cardHeight = ctx.state("cardHeight", CardHeightCoalescer::minimumCardHeight),
        .appeared = ctx.state("appeared", false),
        .isHoveringPanel = ctx.state("isHoveringPanel", false),
        .shineCounter = ctx.state<std::uint64_t>("shineCounter", 0),
        .locals = *localsState,
    };
    const MotionSettings motion = ctx.motion();
    // Runs before anything reads the model, so the subscription and the coalescer are in place for
    // the closures made in this evaluation.
    followModel(**localsState, model, revision, ctx.environment().get<DSSchedulerKey>(), motion, states.cardHeight);

    const ExplanationViewModel& m = *model;
    const bool reduceMotion = ctx.reduceMotion();
    Pasteboard* pasteboard = ctx.environment().get<CardPasteboardKey>();
    CaptureArbiter* arbiter = ctx.environment().get<CardArbiterKey>();
    // With no arbiter, the copy reports false and nothing is written.
    const std::function<bool()> copy = [model, pasteboard, arbiter] {
        return arbiter && copyAnswer(*model, pasteboard, *arbiter);
    };

    // The bar is in the answer scroll with content and under the state area while recording.
    const bool recording = showsRecordingBar(m);
    // The bar is built once and placed in one of two spots: inside the answer scroll for content,
    // or under the state area while recording.
    const View bar = hasBottomBar(m) || recording ? wrappedBar(chosenBar(*this, model, copy)) : View();
    const View area = stateArea(*this, m, reduceMotion, [&] {
        return answerScroll(m, reduceMotion, bar, states.contentHeight, *states.shineCounter);
    });
    const View card = cardSurface(*this, model, VStack(0, HorizontalAlignment::leading(), {area, recording ? bar : View()}),
                                  states, motion, copy);

    const PanelGrowthDirection growth = m.growthDirection();
    const Alignment alignment = rootAlignment(growth);
    // The card is offset inside a fixed-size window frame whose alignment follows the growth
    // direction, so it sits cardInset from the leading edge.
    return ZStack(alignment, {card.offset(cardInset, cardOffsetY(growth))})
        .frame(windowWidth, windowHeight, alignment)
        .accessibilityIdentifier(QStringLiteral("explanationRoot"));
}

} // namespace lq
