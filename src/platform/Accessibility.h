#pragma once
// The accessibility interface of other applications: elements, their attributes ("AXRole",
// "AXSelectedText", "AXChildren", ...), parameterised attributes ("AXStringForRange", ...),
// attribute writes ("AXEnhancedUserInterface", a scroll bar's "AXValue") and messaging time-outs.
// Their names are the constants of AccessibilityNames.h.
//
// Every call is a synchronous message to another process: it blocks the calling thread until the
// application answers or the element's messaging time-out passes, so it is never made on the main
// thread. Nothing throws: a read yields an AXResult whose value is absent when the attribute is
// missing, refused or timed out (the error says which), and whose typed accessors also give
// nothing when the value has another type. Ranges are UTF-16 code units; positions, sizes and
// rectangles are in window-server space (origin at the upper left of the primary screen, y down).

#include "base/Clock.h"
#include "base/Text.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace lq {

/// The accessibility API's error codes.
enum class AXError : std::int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202, ///< the element no longer exists (its application quit, the view went away)
    cannotComplete = -25204,   ///< the application did not answer within the messaging time-out
    attributeUnsupported = -25205,
    notImplemented = -25208,   ///< the application runs but takes no part in accessibility
    apiDisabled = -25211,      ///< this process is not trusted for accessibility
    noValue = -25212,          ///< the attribute exists but has no value now
    parameterizedAttributeUnsupported = -25213,
};

namespace detail {
/// The shared state behind one element handle; copies of a handle share it, as references to
/// the same platform object do (a messaging time-out set through one copy applies to all).
struct AXElementRef {
    AXElementRef(std::int32_t pid, std::uint64_t node) : pid(pid), node(node) {}
    const std::int32_t pid;
    const std::uint64_t node;
    /// Seconds; 0 means "not set" (the process-wide time-out applies).
    std::atomic<double> messagingTimeout{0};
};
} // namespace detail

/// A reference to one element of one application (or the system-wide element). Two handles are
/// equal when they refer to the same element, even when created separately.
class AXElement {
public:
    /// The node id implementations give the application element itself.
    static constexpr std::uint64_t kApplicationNode = 0;
    /// The node id of the system-wide element (whose pid is 0).
    static constexpr std::uint64_t kSystemWideNode = ~std::uint64_t(0);

    AXElement() = default;
    /// For implementations: a new reference to element `node` of process `pid`.
    static AXElement make(std::int32_t pid, std::uint64_t node)
    {
        AXElement e;
        e.ref_ = std::make_shared<detail::AXElementRef>(pid, node);
        return e;
    }

    bool isNull() const { return !ref_; }
    /// For implementations: the identity the handle was created with.
    std::int32_t ownerPid() const { return ref_ ? ref_->pid : 0; }
    std::uint64_t node() const { return ref_ ? ref_->node : 0; }
    bool isSystemWide() const { return ref_ && ref_->node == kSystemWideNode; }
    /// For implementations: the time-out set on this reference (0: none).
    double messagingTimeout() const { return ref_ ? ref_->messagingTimeout.load() : 0; }
    void storeMessagingTimeout(double seconds) const
    {
        if (ref_) ref_->messagingTimeout.store(seconds);
    }

    friend bool operator==(const AXElement& a, const AXElement& b)
    {
        if (!a.ref_ || !b.ref_) return !a.ref_ && !b.ref_;
        return a.ref_->pid == b.ref_->pid && a.ref_->node == b.ref_->node;
    }

private:
    std::shared_ptr<detail::AXElementRef> ref_;
};

} // namespace lq

template<>
struct std::hash<lq::AXElement> {
    std::size_t operator()(const lq::AXElement& e) const noexcept
    {
        return std::hash<std::uint64_t>()(e.node()) ^ (std::hash<std::int32_t>()(e.ownerPid()) << 1);
    }
};

namespace lq {

/// A number or Boolean value (the platform reports Booleans as numbers).
struct AXNumber {
    double value = 0;
    friend bool operator==(const AXNumber&, const AXNumber&) = default;
};
/// A URL value, kept as its absolute string.
struct AXURL {
    QString absoluteString;
    friend bool operator==(const AXURL&, const AXURL&) = default;
};
/// An opaque text-marker range; only the application that issued it can interpret it.
struct AXTextMarkerRange {
    QByteArray data;
    friend bool operator==(const AXTextMarkerRange&, const AXTextMarkerRange&) = default;
};
/// An attributed string; its attributes are never read here, only its plain string.
struct AXAttributedString {
    QString string;
    friend bool operator==(const AXAttributedString&, const AXAttributedString&) = default;
};
/// A value of a type this layer does not model (an array of non-elements, an unknown value kind).
struct AXOtherValue {
    QString typeDescription;
    friend bool operator==(const AXOtherValue&, const AXOtherValue&) = default;
};

/// One attribute value with typed accessors; each accessor gives nothing for another type.
class AXValue {
public:
    using Data = std::variant<QString, AXURL, AXNumber, AXElement, std::vector<AXElement>, text::Utf16Range, QPointF,
                              QSizeF, QRectF, AXTextMarkerRange, AXAttributedString, AXOtherValue>;
    template<typename T>
    static constexpr bool isAlternative = []<std::size_t... I>(std::index_sequence<I...>) {
        return (std::is_same_v<T, std::variant_alternative_t<I, Data>> || ...);
    }(std::make_index_sequence<std::variant_size_v<Data>>());

    /// From any one of the alternatives, exactly as given (no conversions between them).
    template<typename T>
        requires isAlternative<std::remove_cvref_t<T>>
    AXValue(T&& value) : data_(std::forward<T>(value))
    {
    }
    AXValue(Data data) : data_(std::move(data)) {}
    AXValue(const char16_t* string) : data_(QString::fromUtf16(string)) {}
    static AXValue boolean(bool value) { return AXNumber{value ? 1.0 : 0.0}; }
    static AXValue number(double value) { return AXNumber{value}; }

    const Data& data() const { return data_; }

    std::optional<QString> string() const { return get<QString>(); }
    std::optional<QString> urlString() const;
    std::optional<double> number() const;
    /// A number read as a Boolean (non-zero is true).
    std::optional<bool> boolean() const;
    /// A number that is a whole value within 64 bits.
    std::optional<std::int64_t> integer() const;
    std::optional<AXElement> element() const { return get<AXElement>(); }
    std::optional<std::vector<AXElement>> elements() const { return get<std::vector<AXElement>>(); }
    std::optional<text::Utf16Range> range() const { return get<text::Utf16Range>(); }
    std::optional<QPointF> point() const { return get<QPointF>(); }
    std::optional<QSizeF> size() const { return get<QSizeF>(); }
    std::optional<QRectF> rect() const { return get<QRectF>(); }
    std::optional<AXTextMarkerRange> textMarkerRange() const { return get<AXTextMarkerRange>(); }
    std::optional<AXAttributedString> attributedString() const { return get<AXAttributedString>(); }

    friend bool operator==(const AXValue&, const AXValue&) = default;

private:
    template<typename T>
    std::optional<T> get() const
    {
        if (auto* v = std::get_if<T>(&data_)) return *v;
        return std::nullopt;
    }

    Data data_;
};

/// The outcome of one read: a value, or the error that explains its absence.
class AXResult {
public:
    AXResult(AXError error) : error_(error == AXError::success ? AXError::noValue : error) {}
    AXResult(AXValue value) : error_(AXError::success), value_(std::move(value)) {}

    AXError error() const { return error_; }
    bool succeeded() const { return value_.has_value(); }
    const std::optional<AXValue>& value() const { return value_; }

    std::optional<QString> string() const { return value_ ? value_->string() : std::nullopt; }
    std::optional<QString> urlString() const { return value_ ? value_->urlString() : std::nullopt; }
    std::optional<double> number() const { return value_ ? value_->number() : std::nullopt; }
    std::optional<bool> boolean() const { return value_ ? value_->boolean() : std::nullopt; }
    std::optional<std::int64_t> integer() const { return value_ ? value_->integer() : std::nullopt; }
    std::optional<AXElement> element() const { return value_ ? value_->element() : std::nullopt; }
    std::optional<std::vector<AXElement>> elements() const { return value_ ? value_->elements() : std::nullopt; }
    std::optional<text::Utf16Range> range() const { return value_ ? value_->range() : std::nullopt; }
    std::optional<QPointF> point() const { return value_ ? value_->point() : std::nullopt; }
    std::optional<QSizeF> size() const { return value_ ? value_->size() : std::nullopt; }
    std::optional<QRectF> rect() const { return value_ ? value_->rect() : std::nullopt; }
    std::optional<AXTextMarkerRange> textMarkerRange() const
    {
        return value_ ? value_->textMarkerRange() : std::nullopt;
    }
    std::optional<AXAttributedString> attributedString() const
    {
        return value_ ? value_->attributedString() : std::nullopt;
    }

private:
    AXError error_;
    std::optional<AXValue> value_;
};

/// What a tree read fetches ahead of a walk: the subtree of one element, `maxDepth` levels below
/// it and the first `maxChildren` children of each element. Of every element it reaches it reads
/// "AXHidden", "AXRole" and "AXSubrole"; of the elements the walk `enters`, also their
/// `attributesFor` their role and, above `maxDepth`, their "AXChildren".
struct AXTreeRequest {
    int maxDepth = 0;
    int maxChildren = 0;
    /// Whether the walk goes into an element (its texts and children), from its first three values.
    std::function<bool(const AXResult& hidden, const AXResult& role, const AXResult& subrole)> enters;
    std::function<QStringList(QStringView role)> attributesFor;
};

/// The values a tree read collected: what `attribute` answered for each element and name at the
/// time of the read. A value it does not hold is read from the application as usual.
class AXTreeSnapshot {
public:
    const AXResult* find(const AXElement& element, QStringView name) const;
    void store(const AXElement& element, const QString& name, AXResult result);
    /// Lets `change` rewrite every value held (a decorator adjusting what its platform read).
    void transform(const std::function<void(const AXElement& element, QStringView name, AXResult& result)>& change);
    bool isEmpty() const { return values_.empty(); }
    std::size_t elementCount() const { return values_.size(); }

private:
    std::unordered_map<AXElement, std::vector<std::pair<QString, AXResult>>> values_;
};

class Accessibility {
public:
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;
    /// The platform's default messaging time-out, used when neither the element nor the
    /// system-wide element has one.
    static constexpr Duration kDefaultMessagingTimeout{6.0};

    virtual ~Accessibility() = default;

    /// Whether this process may use the accessibility interface of other applications.
    virtual bool isProcessTrusted() const = 0;
    /// The same check; with `prompt` the system asks the user to grant trust (once per call)
    /// when it is missing. The answer is the state at the time of the call.
    virtual bool isProcessTrustedWithOptions(bool prompt) = 0;

    /// The element that stands for the whole system ("AXFocusedApplication", "AXFocusedUIElement").
    virtual AXElement systemWideElement() = 0;
    /// The application element of a process; made even when no such process runs (reads then fail).
    virtual AXElement applicationElement(std::int32_t processIdentifier) = 0;

    virtual AXResult attribute(const AXElement& element, QStringView name) = 0;
    virtual AXResult parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter) = 0;
    /// Writes an attribute; success or the reason of the refusal.
    virtual AXError setAttribute(const AXElement& element, QStringView name, const AXValue& value) = 0;

    /// Sets the time after which messages sent through this reference give up (cannotComplete).
    /// On the system-wide element it sets the process-wide default for every element without a
    /// time-out of its own. Zero or less removes the time-out.
    virtual AXError setMessagingTimeout(const AXElement& element, double seconds) = 0;
    /// The process the element belongs to; none for the system-wide element.
    virtual std::optional<std::int32_t> processIdentifier(const AXElement& element) = 0;

    /// Reads a subtree in bulk (few messages, answered together) within `timeoutSeconds`; what
    /// it could not read in time is left out. Implementations that cannot give an empty snapshot,
    /// and their callers read element by element.
    virtual AXTreeSnapshot readTree(const AXElement& root, const AXTreeRequest& request, double timeoutSeconds);

    /// The system-wide "AXFocusedApplication", when it is an element.
    std::optional<AXElement> focusedApplication();

protected:
    Accessibility() = default;
};

} // namespace lq
