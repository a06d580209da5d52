/*
 * Provides a single-line editable text field bound to a QString binding. TextField builds a node
 * holding the placeholder and binding, and resolving it touches the field's edit record in the
 * graph, registers it as focusable and creates the element. At construction the element lays out
 * the bound text, with line breaks shown as spaces and any input-method composition spliced in
 * underlined at the caret, plus a placeholder layout. Key and input-method events edit a fresh
 * copy of the bound text, clamp the anchor and cursor kept in the graph's record, write the result
 * back through the binding and ask for invalidation. Placement scrolls horizontally to keep the
 * caret in view. Two index spaces exist, the bound text and the laid-out text with the
 * composition, and displayIndex maps between them.
 */
#include "ui/TextField.h"

#include "ui/Interaction.h"
#include "ui/TextLayout.h"
#include "ui/ViewNodes.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lq::ui {

using namespace internal;

namespace {

// The caret width is added to the natural width and left out of the scroll room, so a caret after
// the last character fits inside the field.
constexpr double kCaretWidth = 1;

struct TextFieldNode final : ViewNode {
    QString placeholder;
    Binding<QString> text{{}, {}};
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

// Grapheme boundaries make a surrogate pair or a combining sequence move and delete as one unit. A
// position at or before 0, or a finder result of -1, gives 0.
qsizetype previousGrapheme(const QString& s, qsizetype at)
{
    if (at <= 0) return 0;
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    f.setPosition(at);
    const qsizetype p = f.toPreviousBoundary();
    return p < 0 ? 0 : p;
}

// At or past the end, or when the finder finds no boundary, the result is the string's length.
qsizetype nextGrapheme(const QString& s, qsizetype at)
{
    if (at >= s.size()) return s.size();
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    f.setPosition(at);
    const qsizetype p = f.toNextBoundary();
    return p < 0 ? s.size() : p;
}

// One line: line breaks typed or pasted become spaces; other control characters except tabs are
// dropped.
QString oneLine(const QString& typed)
{
    // For example, "a\r\nb" becomes "a  b", with one space for each break character. A tab is kept
    // and other control characters are removed.
    QString out;
    out.reserve(typed.size());
    for (QChar c : typed) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) out += u' ';
        else if (c.category() != QChar::Other_Control || c == u'\t') out += c;
    }
    return out;
}

class TextFieldElement final : public Element, public PointerTarget, public KeyTarget {
public:
    // The bound text is read once here. textLength_ keeps its length, and the composition is
    // placed at the record's cursor clamped to that length.
    TextFieldElement(std::shared_ptr<const Environment> env, std::uint64_t identity, const TextFieldNode& node,
                     ViewGraph* graph)
        : Element(std::move(env)), identity_(identity), placeholder_(node.placeholder), binding_(node.text),
          graph_(graph), submit_(environment().get<SubmitActionKey>())
    {
        const QString text = binding_.get();
        TextStyle style;
        style.font = environment().font;
        style.foreground = environment().foreground();
        style.tracking = environment().tracking;
        // Shown on one line: line breaks in the bound text show as spaces.
        QString shown = text;
        // Breaks are replaced in place rather than removed, so offsets in the shown string equal
        // offsets in the bound text.
        for (QChar& c : shown)
            if (c == u'\n' || c == u'\r') c = u' ';
        // An input method's composition shows underlined at the caret, laid out with the text.
        AttributedText displayed(shown);
        // With text "abcd", cursor 2 and composition "xy", the layout holds "ab", underlined "xy",
        // then "cd"; laid-out offsets 2 to 4 belong to the composition.
        if (const Composition* composing = composition()) {
            const TextEditRecord* r = graph_->textEdits.find(identity_);
            compositionStart_ = std::clamp<qsizetype>(r ? r->cursor : 0, 0, text.size());
            composed_ = composing->text;
            compositionCaret_ = composing->cursor;
            TextAttributes underlined;
            underlined.underline = true;
            displayed = AttributedText(shown.left(compositionStart_));
            displayed.append(composed_, underlined).append(shown.mid(compositionStart_));
        }
        // The text is laid out unwrapped and limited to one line; horizontal overflow is handled
        // by scrolling.
        layout_ = std::make_unique<TextLayout>(displayed, style, environment().colorScheme, std::nullopt, 1);
        TextStyle placeholderStyle = style;
        placeholderStyle.foreground = Color::tertiaryLabel();
        // An empty placeholder is laid out as one space, so the placeholder layout still has a
        // line to measure for the field's height.
        placeholderLayout_ = std::make_unique<TextLayout>(AttributedText(placeholder_.isEmpty() ? QStringLiteral(" ") : placeholder_),
                                                          placeholderStyle, environment().colorScheme, std::nullopt, 1);
        textLength_ = text.size();
    }

    // Pointer.
    std::uint64_t targetIdentity() const override { return identity_; }
    bool targetEnabled() const override { return environment().isEnabled; }
    bool takesFocus() const override { return environment().isEnabled; }
    // After a commit the bound text matches the laid-out text, whose length is textLength_ plus
    // the composition. The point's y is replaced by the line's top, so a press anywhere in the
    // field hits the single line, and x is shifted by the scroll offset.
    void pointerPressed(QPointF p, ViewGraph& graph) override
    {
        if (!targetEnabled()) return;
        TextEditRecord& r = record(graph);
        // A press while composing keeps the composed text as it shows, so that positions in the
        // laid-out text are positions in the field's text.
        if (!composed_.isEmpty()) commitComposition(graph);
        r.anchor = r.cursor = std::clamp<qsizetype>(layout_->cursorAt(QPointF(p.x() + r.scrollX, lineTop())), 0,
                                                    textLength_ + composed_.size());
        graph.dragging = identity_;
        if (graph.invalidate) graph.invalidate();
    }
    void pointerDragged(QPointF p, ViewGraph& graph) override
    {
        if (!targetEnabled()) return;
        TextEditRecord& r = record(graph);
        r.cursor = std::clamp<qsizetype>(layout_->cursorAt(QPointF(p.x() + r.scrollX, lineTop())), 0,
                                         textLength_ + composed_.size());
        if (graph.invalidate) graph.invalidate();
    }

    // Keys.
    std::uint64_t keyIdentity() const override { return identity_; }
    // Anchor and cursor are clamped to the freshly read text, since the record may hold offsets
    // past the current end. selStart and selEnd are fixed before the switch, so the helpers act on
    // the selection as it was when the key arrived.
    bool keyPressed(const KeyEvent& event, ViewGraph& graph) override
    {
        if (!targetEnabled()) return false;
        // The bound text is read afresh: several keys may arrive between evaluations.
        QString text = binding_.get();
        TextEditRecord& r = record(graph);
        r.cursor = std::clamp<qsizetype>(r.cursor, 0, text.size());
        r.anchor = std::clamp<qsizetype>(r.anchor, 0, text.size());
        const bool command = event.modifiers & Qt::ControlModifier;
        const bool shift = event.modifiers & Qt::ShiftModifier;
        const qsizetype selStart = std::min(r.anchor, r.cursor), selEnd = std::max(r.anchor, r.cursor);
        // With "hello", anchor 1 and cursor 4, typing "X" gives "hXo" with both cursor and anchor
        // at 2.
        auto replaceSelection = [&](const QString& with) {
            text.replace(selStart, selEnd - selStart, with);
            r.cursor = r.anchor = selStart + with.size();
        };
        // With Shift the anchor stays, extending the selection; without it the selection collapses
        // at the new position.
        auto moveTo = [&](qsizetype to) {
            r.cursor = to;
            if (!shift) r.anchor = to;
        };
        bool edited = false;
        switch (event.key) {
        // Return and Enter are always consumed, even when there is no submit action.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return while composing belongs to the input method; only committed text submits.
            if (!isComposing(graph) && submit_) submit_();
            return true;
        // Escape and the tab keys are left unhandled so that other targets can take them.
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return false;
        case Qt::Key_Backspace:
            if (selStart != selEnd) replaceSelection({});
            else if (r.cursor > 0) {
                const qsizetype from = previousGrapheme(text, r.cursor);
                text.remove(from, r.cursor - from);
                r.cursor = r.anchor = from;
            }
            edited = true;
            break;
        case Qt::Key_Delete:
            if (selStart != selEnd) replaceSelection({});
            else if (r.cursor < text.size()) text.remove(r.cursor, nextGrapheme(text, r.cursor) - r.cursor);
            edited = true;
            break;
        // Without Shift, a selection collapses to its start; otherwise the cursor steps one
        // grapheme back.
        case Qt::Key_Left:
            moveTo(!shift && selStart != selEnd ? selStart : previousGrapheme(text, r.cursor));
            break;
        case Qt::Key_Right:
            moveTo(!shift && selStart != selEnd ? selEnd : nextGrapheme(text, r.cursor));
            break;
        // The field has one line, so Up and Down behave like Home and End.
        case Qt::Key_Home:
        case Qt::Key_Up: moveTo(0); break;
        case Qt::Key_End:
        case Qt::Key_Down: moveTo(text.size()); break;
        default:
            // Copy and cut return false when nothing is selected. A paste with no pasteboard
            // content is consumed without change, and pasted text is flattened to one line first.
            // Any other Control key is left unhandled.
            if (command) {
                if (event.key == Qt::Key_A) {
                    r.anchor = 0;
                    r.cursor = text.size();
                } else if (event.key == Qt::Key_C || event.key == Qt::Key_X) {
                    if (selStart == selEnd) return false;
                    if (graph.writePasteboard) graph.writePasteboard(text.mid(selStart, selEnd - selStart));
                    if (event.key == Qt::Key_X) {
                        replaceSelection({});
                        edited = true;
                    }
                } else if (event.key == Qt::Key_V) {
                    const auto pasted = graph.readPasteboard ? graph.readPasteboard() : std::nullopt;
                    if (!pasted) return true;
                    replaceSelection(oneLine(*pasted));
                    edited = true;
                } else {
                    return false;
                }
                break;
            }
            {
                // Keys that produce no text, such as a lone modifier, return false.
                const QString typed = oneLine(event.text);
                if (typed.isEmpty()) return false;
                replaceSelection(typed);
                edited = true;
            }
        }
        // The binding is written only for edits, but every handled key invalidates so caret or
        // selection changes redraw.
        if (edited) binding_.set(text);
        if (graph.invalidate) graph.invalidate();
        return true;
    }
    std::optional<QString> selectedText() const override
    {
        const TextEditRecord* r = graph_ ? graph_->textEdits.find(identity_) : nullptr;
        if (!r || r->anchor == r->cursor) return std::nullopt;
        const QString text = binding_.get();
        const qsizetype s = std::clamp<qsizetype>(std::min(r->anchor, r->cursor), 0, text.size());
        const qsizetype e = std::clamp<qsizetype>(std::max(r->anchor, r->cursor), 0, text.size());
        if (s >= e) return std::nullopt;
        return text.mid(s, e - s);
    }

    // The steps run in a fixed order. A selection is removed when any input arrives, then the
    // replacement is applied relative to the caret, then the event's selection is applied, and
    // finally the composition is stored or cleared in the graph.
    bool inputMethodEvent(const InputMethodEvent& event, ViewGraph& graph) override
    {
        if (!targetEnabled()) return false;
        QString text = binding_.get();
        TextEditRecord& r = record(graph);
        r.cursor = std::clamp<qsizetype>(r.cursor, 0, text.size());
        r.anchor = std::clamp<qsizetype>(r.anchor, 0, text.size());
        const QString committed = oneLine(event.commitString);
        const QString composing = isComposing(graph) ? graph.composition->text : QString();
        const QString preedit = shownComposition(event.preedit);
        bool edited = false;
        // Input of any kind replaces the selection, as typing does.
        const bool input = !committed.isEmpty() || event.replacementLength > 0 || preedit != composing;
        if (input && r.anchor != r.cursor) {
            const qsizetype s = std::min(r.anchor, r.cursor), e = std::max(r.anchor, r.cursor);
            text.remove(s, e - s);
            r.cursor = r.anchor = s;
            edited = true;
        }
        const qsizetype caret = r.cursor;
        // replacementStart is relative to the caret and may be negative. With "hello", caret 5,
        // start -2, length 2 and commit "p!", the range 3 to 5 is replaced, giving "help!" with
        // the cursor at 5.
        const qsizetype start = std::clamp<qsizetype>(caret + event.replacementStart, 0, text.size());
        const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(0, event.replacementLength), start, text.size());
        if (end > start || !committed.isEmpty()) {
            text.replace(start, end - start, committed);
            // After a commit the caret follows it; a removal alone keeps the caret where it was.
            if (!committed.isEmpty()) r.cursor = start + committed.size();
            else if (caret >= end) r.cursor = caret - (end - start);
            else if (caret > start) r.cursor = start;
            r.anchor = r.cursor;
            edited = true;
        }
        if (event.selection) {
            const auto [from, length] = *event.selection;
            r.anchor = std::clamp<qsizetype>(from, 0, text.size());
            r.cursor = std::clamp<qsizetype>(from + length, 0, text.size());
        }
        // An empty preedit ends the composition. Otherwise the composition is stored for this
        // field with its caret clamped to the preedit's length.
        if (preedit.isEmpty()) graph.composition.reset();
        else {
            std::optional<qsizetype> cursor;
            if (event.preeditCursor) cursor = std::clamp<qsizetype>(*event.preeditCursor, 0, preedit.size());
            graph.composition = Composition{identity_, preedit, cursor};
        }
        if (edited) binding_.set(text);
        if (graph.invalidate) graph.invalidate();
        return true;
    }
    // Cursor and anchor are offsets in the bound text, but the rectangles are measured in the
    // laid-out text, so they pass through displayIndex. While composing, both rectangles sit at
    // the composition caret.
    std::optional<InputMethodState> inputMethodState(const ViewGraph& graph) const override
    {
        if (!targetEnabled()) return std::nullopt;
        InputMethodState state;
        state.surroundingText = binding_.get();
        const TextEditRecord* r = graph.textEdits.find(identity_);
        const qsizetype size = state.surroundingText.size();
        state.cursor = std::clamp<qsizetype>(r ? r->cursor : 0, 0, size);
        state.anchor = std::clamp<qsizetype>(r ? r->anchor : 0, 0, size);
        state.selection = state.surroundingText.mid(std::min(state.cursor, state.anchor), std::abs(state.cursor - state.anchor));
        const double scrollX = r ? r->scrollX : 0;
        // The caret as drawn: inside the composition while there is one.
        const qsizetype caret = composed_.isEmpty() ? displayIndex(state.cursor)
                                                    : compositionStart_ + compositionCaret_.value_or(composed_.size());
        state.cursorRectangle = caretRect(caret, scrollX);
        state.anchorRectangle = composed_.isEmpty() ? caretRect(displayIndex(state.anchor), scrollX) : state.cursorRectangle;
        state.fieldRectangle = localRect(*this);
        state.font = environment().font.toQFont();
        return state;
    }

    QString accessibilityRole() const override { return QStringLiteral("textField"); }
    /// What the field shows: its text with a composition at the caret.
    QString accessibilityValue() const override
    {
        // The composition comes from construction, so its start is clamped in case the bound text
        // has since become shorter.
        const QString text = binding_.get();
        if (composed_.isEmpty()) return text;
        const qsizetype at = std::min(compositionStart_, text.size());
        return text.left(at) + composed_ + text.mid(at);
    }
    QString accessibilityLabel() const override { return placeholder_; }

    // The field takes any offered width but keeps the height of one line.
    double flexibility(Axis axis, const ProposedSize&) override { return axis == Axis::horizontal ? infinity : 0; }

protected:
    // When no finite width is offered, the natural width is the wider of text and placeholder plus
    // the caret width: text 80 and placeholder 120 give 121.
    QSizeF computeSize(const ProposedSize& p) override
    {
        const double natural = std::max(layout_->size().width(), placeholderLayout_->size().width()) + kCaretWidth;
        const double width = p.width && !std::isinf(*p.width) ? std::max(0.0, *p.width) : natural;
        return {width, lineHeight()};
    }

    // Without a graph there is no record to scroll. With room 100, a caret at x 150 and scroll 0,
    // reveal sets the scroll to 50. The composition's end is revealed first, then its start, and
    // the caret last, so on conflict the caret wins.
    void placeChildren(QSizeF size) override
    {
        if (!graph_) return;
        // Keep the cursor in view.
        TextEditRecord& r = record(*graph_);
        r.cursor = std::clamp<qsizetype>(r.cursor, 0, textLength_);
        r.anchor = std::clamp<qsizetype>(r.anchor, 0, textLength_);
        const double room = std::max(0.0, size.width() - kCaretWidth);
        auto reveal = [&](qsizetype index) {
            const double x = layout_->cursorX(index);
            if (x - r.scrollX > room) r.scrollX = x - room;
            if (x - r.scrollX < 0) r.scrollX = x;
        };
        // A composition shows whole where it fits; the caret shows in any case.
        if (!composed_.isEmpty()) {
            reveal(compositionStart_ + composed_.size());
            reveal(compositionStart_);
        }
        reveal(caretIndex(r));
        // The final clamp stops scrolling past the end of the text: a layout 150 wide in a field
        // 101 wide scrolls at most 50.
        r.scrollX = std::clamp(r.scrollX, 0.0, std::max(0.0, layout_->size().width() + kCaretWidth - size.width()));
    }

    bool hitsSelf(QPointF p) const override { return localRect(*this).contains(p); }

    // Clipping extends two points above and below the frame. The placeholder shows only when there
    // is neither bound text nor a composition.
    void draw(PaintContext& ctx) override
    {
        QPainter& p = ctx.painter;
        const QRectF rect = localRect(*this);
        const double top = lineTop();
        const TextEditRecord* r = graph_ ? graph_->textEdits.find(identity_) : nullptr;
        const double scrollX = r ? r->scrollX : 0;
        // The caret and selection show only for the focused, enabled field in the key window.
        const bool focused =
            graph_ && graph_->focused == identity_ && targetEnabled() && environment().get<WindowIsKey>();
        p.save();
        p.setClipRect(rect.adjusted(0, -2, 0, 2), Qt::IntersectClip);
        if (textLength_ == 0 && composed_.isEmpty()) {
            placeholderLayout_->draw(p, QPointF(0, top));
        } else {
            if (focused && r && r->anchor != r->cursor) {
                const QColor highlight = Color::sRGB(0.0, 0.478, 1.0, 0.28).toQColor(environment().colorScheme);
                for (const QRectF& s : layout_->selectionRects(displayIndex(r->anchor), displayIndex(r->cursor)))
                    p.fillRect(s.translated(-scrollX, top), highlight);
            }
            layout_->draw(p, QPointF(-scrollX, top));
        }
        // An input method may hide the caret while it composes.
        const bool caretShown = composed_.isEmpty() || compositionCaret_.has_value();
        if (focused && r && caretShown) {
            const QRectF caret = caretRect(caretIndex(*r), scrollX);
            // The caret's x is snapped to the nearest half point, so an x of 10.3 is drawn at
            // 10.5.
            p.fillRect(caret.translated(std::round(caret.x() * 2) / 2 - caret.x(), 0),
                       environment().foreground().toQColor(environment().colorScheme));
        }
        p.restore();
    }

private:
    /// The composition of this field, when it has the focus and takes input.
    const Composition* composition() const
    {
        if (!graph_ || !graph_->composition || graph_->composition->field != identity_) return nullptr;
        if (graph_->focused != identity_ || !environment().isEnabled || graph_->composition->text.isEmpty()) return nullptr;
        return &*graph_->composition;
    }
    // Unlike composition(), this check ignores focus and enabled state; it only asks whether the
    // graph's composition is this field's and non-empty.
    bool isComposing(const ViewGraph& graph) const
    {
        return graph.composition && graph.composition->field == identity_ && !graph.composition->text.isEmpty();
    }
    /// The composed text becomes the field's text as shown, and the input method forgets it.
    void commitComposition(ViewGraph& graph)
    {
        QString text = binding_.get();
        const qsizetype at = std::min(compositionStart_, text.size());
        text.insert(at, composed_);
        graph.composition.reset();
        binding_.set(text);
        if (graph.resetInputMethod) graph.resetInputMethod();
    }
    /// A composition shows on one line; characters keep their places so that its caret does.
    static QString shownComposition(const QString& preedit)
    {
        QString out = preedit;
        for (QChar& c : out)
            if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = u' ';
        return out;
    }
    /// A position in the field's text as a position in the laid-out text (composition included).
    qsizetype displayIndex(qsizetype index) const
    {
        return !composed_.isEmpty() && index > compositionStart_ ? index + composed_.size() : index;
    }
    /// Where the caret is drawn, in the laid-out text.
    qsizetype caretIndex(const TextEditRecord& r) const
    {
        if (composed_.isEmpty()) return r.cursor;
        return compositionStart_ + compositionCaret_.value_or(composed_.size());
    }
    // The index is clamped to the laid-out length, and the caret spans the text layout's full
    // height.
    QRectF caretRect(qsizetype index, double scrollX) const
    {
        const qsizetype at = std::clamp<qsizetype>(index, 0, textLength_ + composed_.size());
        return QRectF(layout_->cursorX(at) - scrollX, lineTop(), kCaretWidth, layout_->size().height());
    }
    double lineHeight() const { return std::max(layout_->size().height(), placeholderLayout_->size().height()); }
    // The text line is centred vertically in the frame.
    double lineTop() const { return (frame().height() - layout_->size().height()) / 2; }
    TextEditRecord& record(ViewGraph& graph) { return graph.textEdits.touch(identity_, graph.generation); }

    std::uint64_t identity_;
    QString placeholder_;
    Binding<QString> binding_;
    ViewGraph* graph_;
    std::function<void()> submit_;
    std::unique_ptr<TextLayout> layout_;
    std::unique_ptr<TextLayout> placeholderLayout_;
    // Length of the bound text at construction, without the composition.
    qsizetype textLength_ = 0;
    // The composition shown at the caret (in the laid-out text from compositionStart_).
    QString composed_;
    // The composition's offset, which is the same in the bound text and the laid-out text.
    qsizetype compositionStart_ = 0;
    std::optional<qsizetype> compositionCaret_;
};

} // namespace

// The edit record is touched whenever there is a graph, but the field is registered as focusable
// only while enabled.
std::unique_ptr<Element> TextFieldNode::resolve(ResolveContext& ctx) const
{
    ViewGraph* graph = ctx.graph();
    if (graph) {
        graph->textEdits.touch(ctx.identity(), graph->generation);
        registerFocusable(ctx, ctx.environment()->isEnabled);
    }
    return std::make_unique<TextFieldElement>(ctx.environment(), ctx.identity(), *this, graph);
}

TextField::TextField(const QString& placeholder, Binding<QString> text)
    : View([&] {
          auto node = std::make_shared<TextFieldNode>();
          node->placeholder = placeholder;
          node->text = std::move(text);
          return std::shared_ptr<const ViewNode>(std::move(node));
      }())
{
}

} // namespace lq::ui
