#pragma once
// One synchronous AT-SPI read of an element's attribute (or a write), on the calling thread.
// Internal to the AT-SPI implementation.

#include "platform/linux/atspi/AtspiBus.h"
#include "platform/linux/atspi/AtspiSheet.h"
#include "platform/linux/atspi/CodePointOffsets.h"

#include <memory>
#include <optional>
#include <vector>

namespace lq::atspi {

class EmbeddedText;

/// Whether elements of this role hold only an application's commands (menus, toolbars, a status bar).
bool holdsCommandsOnly(std::uint32_t role);

// One read: its messages, on the calling thread, sharing the read's deadline.
class Reader {
public:
    Reader(AtspiAccessibility::Bus& bus, double timeout) : bus_(bus), deadline_(timeout) {}

    AXResult read(const Obj& obj, QStringView name);
    AXResult readParameterized(const Obj& obj, QStringView name, const AXValue& parameter);
    AXError write(const Obj& obj, QStringView name, const AXValue& value);
    AXResult readSystemWide(QStringView name);

    std::optional<Obj> application(std::int32_t pid);
    std::int32_t pidOf(const std::string& bus);
    /// How far `obj` is drawn from where its application reports it (AtspiReaderPane.cpp): nothing
    /// but for LibreOffice's elements while it places them from its window's corner.
    QPoint paneShift(const Obj& obj);
    /// The toolkit of the application on `bus`: its name and version (empty where it tells none).
    std::pair<std::string, std::string> toolkitOf(const std::string& bus);

private:
    struct TextSnapshot {
        QString text;
        codepoints::TextUnits units;
        qsizetype count = 0; ///< in the application's units
    };

    AXResult fail() const { return error_ ? errorFrom(error_.error) : AXError::noValue; }
    AXResult element(const Obj& obj)
    {
        if (obj.isNull()) return fail();
        return AXValue(bus_.handle(obj, pidOf(obj.bus)));
    }
    AXResult elements(const std::vector<Obj>& objs)
    {
        std::vector<AXElement> handles;
        handles.reserve(objs.size());
        for (const auto& obj : objs) handles.push_back(bus_.handle(obj, pidOf(obj.bus)));
        return AXValue(std::move(handles));
    }

    // `params` is consumed (floating references are sunk by GDBus).
    Variant call(const Obj& obj, const char* iface, const char* method, GVariant* params, const char* replyType,
                 Error& error);
    Variant call(const Obj& obj, const char* iface, const char* method, GVariant* params, const char* replyType)
    {
        return call(obj, iface, method, params, replyType, error_);
    }
    Variant property(const Obj& obj, const char* iface, const char* name, Error& error);
    Variant property(const Obj& obj, const char* iface, const char* name) { return property(obj, iface, name, error_); }

    std::optional<std::uint32_t> role(const Obj& obj, Error& error);
    std::optional<std::uint32_t> role(const Obj& obj) { return role(obj, error_); }
    std::optional<States> states(const Obj& obj);
    bool hasState(const Obj& obj, AtspiStateType state)
    {
        auto set = states(obj);
        return set && set->has(state);
    }
    unsigned interfaces(const Obj& obj);
    std::optional<QString> stringProperty(const Obj& obj, const char* name);
    Obj parent(const Obj& obj, Error& error);
    std::vector<Obj> children(const Obj& obj);
    /// Whether `obj` holds more children than are asked for at once (mayHoldCountlessChildren).
    bool isCountless(const Obj& obj, Error& error);
    /// How many of such an element's children are read.
    static constexpr std::int32_t kCountlessChildrenRead = 100;
    /// Whether `obj` is a sheet: a table of more cells than are asked for, read through its table.
    bool isSheet(const Obj& obj, std::uint32_t role);
    /// A sheet's selected cells, read with the messages of a tree read (several out at once).
    std::optional<SheetSelection> sheetSelection(const Obj& sheet);
    Obj activeWindow(const Obj& app);
    Obj focusedElement(const Obj& app);
    /// Whether the toolkit of `obj`'s application answers a Collection search by visiting every
    /// element, children made on demand included (LibreOffice's: a sheet's 2^31 cells).
    bool searchesWholeTrees(const Obj& obj);
    /// Whether `obj`'s application hosts its own widgets in its toolkit's (AtspiReaderPane.cpp).
    bool hostsOwnWidgets(const Obj& obj);
    /// The root pane above `obj`; null when none is.
    Obj rootPaneOf(const Obj& obj);
    /// The element hosting a root pane below its window; null when none does.
    Obj paneHost(const Obj& pane);
    /// The element a few levels below `element` (a window at `depth` 0) that holds `pane`; null
    /// when none does or the window itself does.
    Obj childHolding(const Obj& element, const Obj& pane, int depth);
    /// The shown text element below `focused`, a document with no text of its own, that holds a
    /// selection (AtspiDocumentSelection.cpp); `focused` itself for any other element or none found.
    Obj documentSelectionHolder(const Obj& focused);
    /// Whether `obj`'s text has a selection of at least one character.
    bool holdsSelection(const Obj& obj);
    Obj focusedByCollection(const Obj& root);
    Obj focusedBySearch(const Obj& root);
    /// Whether the elements below the showing window `root` say nothing of being shown: GTK 4 marks
    /// only its windows showing, so there an element that is visible counts as shown.
    bool showingUntoldBelow(const Obj& root);
    // Reads of one attribute, or of a family read alike (AtspiReader.cpp's table); `role` is
    // `obj`'s, read first.
    struct AttributeRead {
        AXResult (Reader::*read)(const Obj& obj, std::uint32_t role, QStringView name);
        bool needsRole = true;
    };
    /// The reader of attribute `name`; none for an attribute no element supports.
    static const AttributeRead* attributeRead(QStringView name);
    AXResult readTreeAwake(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readRoleName(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readRoleDescription(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readLabel(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readParent(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readChildren(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readActiveWindow(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readFocusedElement(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readWindow(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readFrame(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readStateFlag(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readHidden(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readMinimized(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readWebDocument(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readDocumentContent(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readAddress(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readPlaceholder(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readValue(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult readSelection(const Obj& obj, std::uint32_t role, QStringView name);
    AXResult textRead(const Obj& obj, std::uint32_t role, QStringView name);
    std::optional<TextSnapshot> fullText(const Obj& obj);
    /// fullText in one ask where the text alone tells its units (no surrogate pairs): browsers'
    /// pages are read element by element, and each ask costs a slow application a few ms.
    std::optional<TextSnapshot> wholeText(const Obj& obj);
    std::optional<int> intCall(const Obj& obj, const char* iface, const char* method, GVariant* params);
    std::optional<bool> boolCall(const Obj& obj, const char* iface, const char* method, GVariant* params, Error& error);
    std::optional<QRectF> extents(const Obj& obj);
    AXResult documentUrl(const Obj& obj, bool asUrl);

    // Browsers (AtspiReaderBrowser.cpp): the page a window shows, and a tree kept asleep until asked.
    /// The showing document element under a window; null when it has none.
    Obj pageDocument(const Obj& window);
    /// The showing document element of another process embedded in `window` (a WebKitGTK view's
    /// page lives in its web process); null when none is.
    Obj embeddedPage(const Obj& window);
    /// The elements holding the document read in the page `obj` is or lies in (AtspiDocumentContent.h),
    /// found from the selection; none when the page is the document.
    std::vector<Obj> documentContent(const Obj& obj);
    /// The elements with a text of their own below a page without one, outermost first, in order.
    std::vector<Obj> textsBelow(const Obj& page);
    /// Whether every window of the application holds a tree (a sleeping Chromium's hold a null child).
    bool treeAwake(const Obj& app);
    /// Asks the application and its windows for their attributes, which wakes a sleeping tree.
    void wakeTree(const Obj& app);

    // Texts with embedded objects (AtspiReaderEmbedded.cpp): browsers report a document's text and
    // selection as object characters standing for its paragraphs and links.
    class Hypertext;
    /// `obj`'s text (`all`, read now) with its objects expanded through `embedded` (`variant`: which
    /// controls it leaves out): as a read of this press left it when its own text is the same,
    /// else expanded now and, when the read had the time for all of it, remembered.
    std::shared_ptr<const ExpandedText> expansion(const Obj& obj, const TextSnapshot& all, Hypertext& source,
                                                  EmbeddedText& embedded, int variant);
    /// The element holding the selection that `obj` reports as one object character.
    Obj selectionHolder(const Obj& obj);
    /// The element's whole text, its object characters expanded and its controls left out; none
    /// when it offers no text.
    std::optional<QString> expandedText(const Obj& obj);
    /// A text read of an element whose text holds object characters; none for any other element.
    std::optional<AXResult> embeddedTextRead(const Obj& obj, const TextSnapshot& all, QStringView name);
    /// A ranged read (string, bounds) of such an element, the range counted in its expanded text.
    std::optional<AXResult> embeddedRangeRead(const Obj& obj, const TextSnapshot& all, QStringView name,
                                              text::Utf16Range range);

    AtspiAccessibility::Bus& bus_;
    ReadDeadline deadline_;
    Error error_;
};

// The AT-SPI object behind a handle; none (with the reason) when it is gone.
std::optional<Obj> resolve(AtspiAccessibility::Bus& bus, Reader& reader, const AXElement& element, AXError& reason);

} // namespace lq::atspi
