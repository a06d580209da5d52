#pragma once
// Descriptions of what the simulated desktop holds: elements, windows, text, scrollable
// documents, browsers and the behaviour of applications. Tests build them in C++; the scenario
// loader builds them from JSON (resources/scenarios/README.md documents both).

#include "base/Clock.h"
#include "base/Text.h"
#include "platform/Accessibility.h"
#include "platform/AccessibilityNames.h"
#include "platform/Workspace.h"

#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace lq {

/// Id of an element inside one simulated application; 0 is the application element itself.
using SimElementId = std::uint64_t;
inline constexpr SimElementId kSimApplicationElement = 0;

/// Which accessibility routes reveal a text element's content and selection (bit set).
namespace SimTextExposure {
inline constexpr unsigned value = 1 << 0;             ///< "AXValue" is the text
inline constexpr unsigned selectedText = 1 << 1;      ///< "AXSelectedText"
inline constexpr unsigned selectedTextRange = 1 << 2; ///< "AXSelectedTextRange"
inline constexpr unsigned textMarkers = 1 << 3;       ///< "AXSelectedTextMarkerRange" + "AXStringForTextMarkerRange"
inline constexpr unsigned attributedString = 1 << 4;  ///< "AXAttributedStringForRange"
inline constexpr unsigned stringForRange = 1 << 5;    ///< "AXStringForRange", "AXNumberOfCharacters", "AXVisibleCharacterRange"
inline constexpr unsigned bounds = 1 << 6;            ///< "AXBoundsForRange" (needs a frame)
inline constexpr unsigned all = (1 << 7) - 1;
} // namespace SimTextExposure

/// An editable or static text held by one element.
struct SimTextSetup {
    QString value{};
    /// The selection in UTF-16 units; length 0 is a caret; none is no selection at all.
    std::optional<text::Utf16Range> selection{};
    /// What is on screen (UTF-16); none means the whole text.
    std::optional<text::Utf16Range> visibleRange{};
    unsigned exposure = SimTextExposure::all;
};

/// A document taller than its view: only `viewportLines` lines starting at `topLine` are on
/// screen and exposed (as "AXStaticText" children, "AXVisibleCharacterRange" and the visible part
/// of "AXStringForRange"). A vertical scroll bar ("AXVerticalScrollBar", "AXValue" 0…1) moves it,
/// as do wheel events over the element's frame.
struct SimScrollSetup {
    QStringList lines;
    int viewportLines = 20;
    int topLine = 0;
    /// How the application treats a write to its scroll bar's "AXValue".
    enum class BarWrites { move, refuse, ignore } barWrites = BarWrites::move;
    /// Whether wheel events over the element scroll it.
    bool wheelScrolls = true;
    /// The scroll bar belongs to the enclosing "AXScrollArea" (the parent) instead of the element.
    bool barOnParent = false;
    /// How long a scroll (bar write or wheel event) takes to land: until then the document, its
    /// bar and its visible range stay where they were. A later scroll replaces a pending one.
    Duration settleTime{0};
    /// A document that loads more lines when the view nears its end (infinite scrolling).
    struct Growth {
        /// Time from the view nearing the end to the new lines being there.
        Duration loadDelay{0.1};
        /// Lines appended per load, made from `lineTemplate` with the line's index for %1.
        int batchLines = 20;
        QString lineTemplate = QStringLiteral("Line %1");
        /// Loads stop once the document has this many lines; 0: it never ends.
        int maxLines = 0;
        /// The view nears the end when it shows one of the document's last `nearEndLines` lines
        /// or would if it were this many lines taller.
        int nearEndLines = 5;
    };
    std::optional<Growth> growth;
    /// Whether the scroll bar answers reads of its "AXValue" (some only take writes).
    bool barValueReadable = true;
};

/// One element and its subtree.
struct SimElementSetup {
    /// Optional handle for lookups (SimApplication::element); unique per application.
    QString name{};
    QString role = AXRole::group;
    /// Other attributes as stored ("AXSubrole", "AXTitle", "AXHidden", "AXURL", mistyped values...).
    std::vector<std::pair<QString, AXValue>> attributes{};
    /// "AXPosition" / "AXSize", window-server space.
    std::optional<QRectF> frame;
    std::optional<SimTextSetup> text;
    std::optional<SimScrollSetup> scroll;
    /// Present only once the application's tree was enhanced (Chromium / Electron stub trees).
    bool enhancedOnly = false;
    /// Attributes a write may change (beyond the scroll bar and the enhancement attributes).
    QStringList writableAttributes;
    /// The element becomes the application's "AXFocusedUIElement".
    bool focused = false;
    /// Added this many times (large trees from a small description).
    int repeat = 1;
    std::vector<SimElementSetup> children;
};

/// A window: its accessibility element (role "AXWindow") and its window-server record.
struct SimWindowSetup {
    QString name{};
    std::optional<QString> title;
    /// Window-server space, points.
    QRectF bounds{100, 100, 800, 600};
    int layer = 0;
    double alpha = 1.0;
    /// The window number; 0 picks the next free one.
    std::uint32_t number = 0;
    bool focused = false;
    bool main = false;
    bool onScreen = true;
    /// No accessibility element: the window exists only for the window server.
    bool hasElement = true;
    /// Entries that replace (or, with an invalid QVariant, remove) keys of its window-list entry.
    QVariantMap windowListOverrides;
    /// What text recognition reads in its screenshot; none derives it from the visible elements.
    std::optional<QStringList> screenText;
    Duration captureLatency{0};
    bool captureFails = false;
    bool recognitionFails = false;
    /// Virtual time text recognition of its screenshot takes.
    Duration recognitionLatency{0};
    std::vector<SimElementSetup> children;
};

/// What the application does on Command+C.
struct SimCopyBehavior {
    enum class Source {
        selection,       ///< the selected text of the focused element; nothing when none is selected
        lineWhenEmpty,   ///< the selection, or the caret's line when nothing is selected
        fixedText,       ///< `fixedText`, whatever is selected
        nothing,         ///< never copies
    } source = Source::selection;
    enum class Format { plain, plainAndRtf, rtfOnly, htmlOnly } format = Format::plain;
    /// Time from the key-down to the pasteboard write.
    Duration delay{0};
    QString fixedText;
};

/// What the application does on Command+V.
struct SimPasteBehavior {
    /// Time from the key-down to the moment it reads the pasteboard.
    Duration readDelay{0};
    /// Whether the pasted text replaces the focused text element's selection.
    bool insertsIntoFocusedText = true;
};

/// A browser's answer to scripts whose JavaScript contains `contains`.
struct SimScriptAnswer {
    QString contains;
    enum class Kind { string, other, error } kind = Kind::string;
    QString value{};
    std::int32_t errorNumber = 0;
    QString errorMessage{};
    /// Virtual time the page takes to run the script, beyond the browser's event latency.
    Duration latency{0};
};

struct SimTabSetup {
    QString url;
    QString title;
    /// What a page-text script returns.
    QString pageText;
    std::vector<SimScriptAnswer> scriptAnswers;
};

struct SimBrowserWindowSetup {
    std::vector<SimTabSetup> tabs;
    int activeTab = 0;
};

/// The Apple Events side of a browser.
struct SimBrowserSetup {
    /// Which script vocabulary it understands.
    enum class Dialect { safari, chrome, firefox } dialect = Dialect::safari;
    /// Front window first.
    std::vector<SimBrowserWindowSetup> windows{};
    bool javaScriptFromAppleEvents = true;
    /// Virtual time each Apple Event takes.
    Duration eventLatency{0};
    /// A hung browser answers no event; each one fails after `hangTimeout` (the Apple Event default).
    bool hung = false;
    Duration hangTimeout{120};
};

/// The Automation consent of this program towards one application, and the user's answer when
/// the system's prompt is shown.
struct SimAutomationConsent {
    enum class State { granted, denied, undetermined } state = State::granted;
    enum class Answer { allow, deny } promptAnswer = Answer::allow;
    /// How long the prompt stays on screen before the user answers.
    Duration promptDuration{1};
    /// A status the permission query answers instead of the above (e.g. -1701, a failed query).
    std::optional<std::int32_t> queryStatus{};
};

struct SimApplicationSetup {
    /// 0 picks the next free process id.
    std::int32_t pid = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> name{};
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    std::optional<QString> bundlePath{};
    std::optional<QString> executableName{};
    /// Virtual time every accessibility message takes.
    Duration latency{0};
    /// The application answers no accessibility message (each costs the messaging time-out).
    bool hung = false;
    /// The application runs but takes no part in accessibility (a browser started while it was
    /// switched off): every message answers at once that it is not implemented.
    bool outsideAccessibility = false;
    /// Attributes whose write (true) makes "enhancedOnly" elements appear, in Chromium
    /// ("AXEnhancedUserInterface") or Electron ("AXManualAccessibility") fashion.
    QStringList enhancementAttributes{};
    /// Enhancement attributes that are already on at launch.
    QStringList enhancementAttributesInitiallyOn{};
    bool refusesEnhancementWrites = false;
    /// Attributes of the application element itself.
    std::vector<std::pair<QString, AXValue>> attributes{};
    SimCopyBehavior copy{};
    SimPasteBehavior paste{};
    std::vector<SimWindowSetup> windows{};
    std::vector<SimElementSetup> menuBar{};
    std::optional<SimBrowserSetup> browser{};
};

} // namespace lq
