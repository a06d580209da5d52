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
#include "design/MarkdownText.h"
#include "design/PanelBackground.h"
#include "design/PanelShadowModifier.h"
#include "panel/CenteredErrorView.h"
#include "panel/HoverControls.h"
#include "panel/PanelBars.h"
#include "platform/Pasteboard.h"
#include "ui/GeometryReader.h"
#include "ui/Image.h"
#include "ui/ScrollView.h"
#include "ui/Transition.h"
#include "ui/Views.h"

#include <QHash>

#include <algorithm>

namespace lq {

using namespace ui;

CaptureArbiter* CardArbiterKey::defaultValue()
{
    return &CaptureArbiter::shared();
}

namespace {

// The card's three measurements (published behind the measured views, read by the card).
struct ContentSizeKey : LargestValueWins<double> {
    static double defaultValue() { return CardHeightCoalescer::initialContentHeight; }
};
struct CardHeightKey : LargestValueWins<double> {
    static double defaultValue() { return 0; }
};
struct RenderedHeightKey : LastValueWins<double> {
    static double defaultValue() { return CardHeightCoalescer::minimumCardHeight; }
};

bool present(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

double cap(const ExplanationViewModel& model)
{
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
    const ExplanationViewModel* watched = nullptr;
    Subscription subscription;
    std::unique_ptr<CardHeightCoalescer> heights;
};

} // namespace

bool ExplanationView::hasBottomBar(const ExplanationViewModel& model)
{
    return model.state().isContent();
}

bool ExplanationView::showsRecordingBar(const ExplanationViewModel& model)
{
    return model.isRecording() && model.state().isLoading();
}

double ExplanationView::scrollMaxHeight(const ExplanationViewModel& model, double contentHeight)
{
    const double reserve = hasBottomBar(model) ? barReserve : 0;
    return std::min(contentHeight, cap(model) - reserve);
}

CardBar ExplanationView::bottomBar(const ExplanationViewModel& model)
{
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
    return 0;
}

Alignment ExplanationView::rootAlignment(PanelGrowthDirection direction)
{
    return direction == PanelGrowthDirection::up ? Alignment::bottomLeading() : Alignment::topLeading();
}

double ExplanationView::cardOffsetY(PanelGrowthDirection direction)
{
    return direction == PanelGrowthDirection::up ? -bottomInsetGrowingUp : cardInset;
}

UnitPoint ExplanationView::scaleAnchor(PanelGrowthDirection direction)
{
    return direction == PanelGrowthDirection::up ? UnitPoint::bottomLeading() : UnitPoint::topLeading();
}

ExplanationView::StreamingRows ExplanationView::streamingRows(const ExplanationViewModel& model)
{
    const bool streaming = model.isStreaming();
    return {streaming && !model.isLoadingDetail() && !model.isLoadingFollowup(), streaming && model.isLoadingDetail(),
            streaming && model.isLoadingFollowup()};
}

bool ExplanationView::copyAnswer(const ExplanationViewModel& model, Pasteboard* pasteboard, CaptureArbiter& arbiter)
{
    const std::optional<QString> text = model.copyableText();
    if (!text || !pasteboard) return false;
    // Nobody waits for the write: it runs when the arbiter's earlier operations are done.
    Task<> written = arbiter.run([pasteboard, text = *text] { return writePlainString(pasteboard, text); });
    (void)written;
    return true;
}

View ExplanationView::body(ViewContext& ctx) const
{
    ExplanationViewModel* model = viewModel;
    if (!model) return EmptyView();

    const State<std::uint64_t> revision = ctx.state<std::uint64_t>("modelRevision", 0);
    const State<std::shared_ptr<CardLocals>> localsState = ctx.state("locals", std::make_shared<CardLocals>());
    CardLocals& locals = **localsState;
    const State<double> contentHeight = ctx.state("contentHeight", CardHeightCoalescer::initialContentHeight);
    const State<double> cardHeight = ctx.state("cardHeight", CardHeightCoalescer::minimumCardHeight);
    const State<bool> appeared = ctx.state("appeared", false);
    const State<bool> isHoveringPanel = ctx.state("isHoveringPanel", false);
    const State<std::uint64_t> shineCounter = ctx.state<std::uint64_t>("shineCounter", 0);

    // Every assignment to the model re-evaluates the card.
    if (locals.watched != model) {
        locals.watched = model;
        locals.subscription = model->observe([revision](CardField) { revision.set(revision.get() + 1); });
    }
    Scheduler* scheduler = ctx.environment().get<DSSchedulerKey>();
    const MotionSettings motion = ctx.motion();
    if (!locals.heights && scheduler) {
        locals.heights = std::make_unique<CardHeightCoalescer>(
            *scheduler, motion,
            CardHeightCoalescer::Card{
                [model] { return model->isStreaming(); },
                [model] { return model->maxCardHeight(); },
                [cardHeight](double height, std::optional<Animation> curve) {
                    withAnimation(curve, [&] { cardHeight.set(height); });
                },
            });
    }
    std::weak_ptr<CardLocals> weakLocals = *localsState;

    const ExplanationViewModel& m = *model;
    const bool reduceMotion = ctx.reduceMotion();
    const bool withBar = hasBottomBar(m);
    Pasteboard* pasteboard = ctx.environment().get<CardPasteboardKey>();
    CaptureArbiter* arbiter = ctx.environment().get<CardArbiterKey>();
    auto copy = [model, pasteboard, arbiter] { return arbiter && copyAnswer(*model, pasteboard, *arbiter); };

    // MARK: Bars
    auto chosenBar = [&]() -> View {
        switch (bottomBar(m)) {
        case CardBar::none:
            return EmptyView();
        case CardBar::recording:
            return RecordingBar{m.audioLevel(), m.audioBands(), m.recordingElapsed(), m.contextDisplay(), m.contextURL()};
        case CardBar::transcript:
            return TranscribeResultBar{[onPaste = onPaste, text = m.state().text] { if (onPaste) onPaste(text); }, copy};
        case CardBar::input:
            return InputBar{Binding<QString>([model] { return model->followupInput(); },
                                             [model](QString text) { model->followupInput = std::move(text); }),
                            m.isLoadingFollowup(), m.contextDisplay(), m.contextURL(), m.focusInputTrigger(),
                            [onAskFollowup = onAskFollowup](const QString& question) {
                                if (onAskFollowup) onAskFollowup(question);
                            }};
        }
        return EmptyView();
    };
    auto wrappedBar = [&] {
        return View(GlassEffectContainer{chosenBar()}).padding(Edges::horizontal, 12).padding(Edges::bottom, 12);
    };

    // MARK: Answer column
    auto answerColumn = [&] {
        const QString& text = m.state().text;
        const StreamingRows streaming = streamingRows(m);
        std::vector<View> rows;
        rows.push_back(View(MarkdownText{text, streaming.answer}).accessibilityIdentifier(QStringLiteral("answerText")));
        rows.push_back(m.telemetry() ? Text(*m.telemetry())
                                           .font(DSFont::caption)
                                           .monospacedDigit()
                                           .foregroundColor(DSColor::textTertiary)
                                           .frame({.maxWidth = infinity, .alignment = Alignment::trailing()})
                                           .transition(Transition::opacity())
                                           .accessibilityIdentifier(QStringLiteral("telemetry"))
                                     : View());
        rows.push_back(present(m.detailedText())
                           ? View(MarkdownText{*m.detailedText(), streaming.detail})
                                 .accessibilityIdentifier(QStringLiteral("detailText"))
                           : View());
        if (present(m.followupResponse())) {
            rows.push_back(Group({
                View(DSDivider{}).padding(Edges::top, 4).accessibilityIdentifier(QStringLiteral("followupDivider")),
                Text(QStringLiteral("FOLLOW-UP"))
                    .font(DSFont::eyebrow)
                    .tracking(0.6)
                    .foregroundColor(DSColor::textSecondary)
                    .id(QStringLiteral("followup"))
                    .accessibilityIdentifier(QStringLiteral("followupLabel")),
                View(MarkdownText{*m.followupResponse(), streaming.followup})
                    .accessibilityIdentifier(QStringLiteral("followupText")),
            }));
        } else {
            rows.push_back(View());
        }
        rows.push_back(present(m.followupError())
                           ? HStack(6, VerticalAlignment::firstTextBaseline(),
                                    {
                                        Image::systemName(QStringLiteral("exclamationmark.triangle"))
                                            .font(Font::system(12))
                                            .foregroundColor(DSColor::warning),
                                        Text(*m.followupError()).font(DSFont::footnote).foregroundColor(DSColor::textSecondary),
                                    })
                                 .padding(Edges::top, 4)
                                 .accessibilityIdentifier(QStringLiteral("followupError"))
                           : View());
        const std::uint64_t telemetryValue = m.telemetry() ? qHash(*m.telemetry()) + 1 : 0;
        return VStack(12, HorizontalAlignment::leading(), std::move(rows))
            .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
            .animation(reduceMotion ? std::nullopt : std::optional(Animation::easeOut(0.3)), telemetryValue);
    };

    // MARK: Answer scroll
    auto answerScroll = [&] {
        const View content =
            VStack(0, HorizontalAlignment::leading(),
                   {
                       answerColumn()
                           .changeEffect(ChangeEffect::shine(Animation::easeInOut(shineSeconds)), *shineCounter)
                           .accessibilityIdentifier(QStringLiteral("answerColumn"))
                           .padding(EdgeInsets{16, 18, 8, 18})
                           .background(GeometryReader([](const GeometryProxy& g) {
                               return View(Color::clear()).preference<ContentSizeKey>(g.size.height());
                           })),
                       View(Color::clear()).frame(std::nullopt, 1).id(QStringLiteral("bottom")).accessibilityIdentifier(QStringLiteral("bottomAnchor")),
                   });
        const View barSlot = withBar ? wrappedBar() : View();
        const std::optional<Animation> scrollAnimation = reduceMotion ? std::nullopt : std::optional(DSMotion::springSoft);
        const bool hasFollowup = present(m.followupResponse());
        const QString trigger = m.scrollTrigger();
        return ScrollViewReader([content, barSlot, scrollAnimation, hasFollowup, contentHeight, trigger](const ScrollViewProxy& proxy) {
                   return View(ScrollView(content, true).safeAreaBar(barSlot, HorizontalAlignment::center(), 0)
                                   .scrollEdgeEffect(ScrollEdgeEffect::soft))
                       .onPreferenceChange<ContentSizeKey>([contentHeight](const double& h) { contentHeight.set(h); })
                       .onChange(trigger, [proxy, scrollAnimation, hasFollowup] {
                           withAnimation(scrollAnimation, [&] {
                               if (hasFollowup) proxy.scrollTo(QStringLiteral("followup"), UnitPoint::top());
                               else proxy.scrollTo(QStringLiteral("bottom"), UnitPoint::bottom());
                           });
                       });
               })
            .frame(std::nullopt, scrollMaxHeight(m, *contentHeight) + (withBar ? barReserve : 0))
            .accessibilityIdentifier(QStringLiteral("answerScroll"));
    };

    // MARK: State area
    View area;
    switch (m.state().kind) {
    case ExplanationState::Kind::idle:
        break;
    case ExplanationState::Kind::loading: {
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
        area = loading.id(QStringLiteral("loading")).transition(Transition::opacity());
        break;
    }
    case ExplanationState::Kind::error:
        area = View(CenteredErrorView{m.state().text, m.errorKind(), onRetry, onDismiss})
                   .id(QStringLiteral("error"))
                   .transition(Transition::opacity());
        break;
    case ExplanationState::Kind::content:
        area = answerScroll().id(QStringLiteral("content")).transition(Transition::opacity());
        break;
    }
    const View stateArea = ZStack(Alignment::topLeading(), {area})
                               .animation(reduceMotion ? std::nullopt : std::optional(DSMotion::fade),
                                          std::uint64_t(stateCaseIndex(m.state())))
                               .accessibilityIdentifier(QStringLiteral("stateArea"));

    // MARK: Card
    const ShapeGeometry cardShape = ShapeGeometry::roundedRectangle(cornerRadius, RoundedCornerStyle::continuous);
    const PanelGrowthDirection growth = m.growthDirection();
    const UnitPoint anchor = scaleAnchor(growth);
    auto onHeight = onVisibleHeightChange;
    View card =
        VStack(0, HorizontalAlignment::leading(), {stateArea, showsRecordingBar(m) ? wrappedBar() : View()})
            .frame(cardWidth, std::nullopt, Alignment::topLeading())
            .background(GeometryReader([](const GeometryProxy& g) {
                return View(Color::clear()).preference<CardHeightKey>(g.size.height());
            }))
            .frame(cardWidth, *cardHeight, Alignment::top())
            .background(GeometryReader([](const GeometryProxy& g) {
                return View(Color::clear()).preference<RenderedHeightKey>(g.size.height());
            }))
            .background(PanelBackground{cornerRadius})
            .clipShape(cardShape)
            .contentShape(cardShape)
            .modifier(PanelShadowModifier{})
            // The rim only draws: clicks pass through it to the card.
            .overlay(View(AuroraRim{m.rimState(), m.chunkTick(), cornerRadius}).allowsHitTesting(false))
            .overlay(View(HoverControls{*isHoveringPanel, m.isPinned(), copy,
                                        [onTogglePin = onTogglePin] { if (onTogglePin) onTogglePin(); }, onDismiss})
                         .padding(18),
                     Alignment::topTrailing())
            .opacity(*appeared ? 1 : 0)
            .scaleEffect(*appeared || reduceMotion ? 1 : 0.97, anchor)
            .animation(reduceMotion ? Animation::easeOut(0.15) : DSMotion::spring, *appeared ? 1 : 0)
            .onAppear([appeared, cardHeight, onHeight] {
                appeared.set(true);
                if (onHeight) onHeight(*cardHeight);
            })
            .onHover([isHoveringPanel](bool inside) { isHoveringPanel.set(inside); })
            .onPreferenceChange<CardHeightKey>([weakLocals, cardHeight, model](const double& measured) {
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
                if (!was || now) return;
                if (const auto locals = weakLocals.lock(); locals && locals->heights) locals->heights->flushPendingHeight();
                if (!motion.reduceMotion() && model->state().isContent()) shineCounter.set(*shineCounter + 1);
            })
            .accessibilityIdentifier(QStringLiteral("card"));

    const Alignment alignment = rootAlignment(growth);
    return ZStack(alignment, {card.offset(cardInset, cardOffsetY(growth))})
        .frame(windowWidth, windowHeight, alignment)
        .accessibilityIdentifier(QStringLiteral("explanationRoot"));
}

} // namespace lq
