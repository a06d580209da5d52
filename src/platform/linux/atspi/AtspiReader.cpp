#include "platform/linux/atspi/AtspiReader.h"

#include "platform/AccessibilityNames.h"
#include "platform/linux/atspi/AtspiEmbeddedText.h"
#include "platform/linux/atspi/AtspiRoles.h"
#include "platform/linux/atspi/AtspiTreeReader.h"

#include <QHash>

#include <algorithm>

#include <signal.h>
#include <unistd.h>

namespace lq::atspi {
namespace {

// How many elements a search for the focused element visits before it gives up.
constexpr int kFocusSearchBudget = 4000;
// A socket embeds one tree (a page); a few more are read should one hold several.
constexpr std::int32_t kSocketChildrenRead = 4;
// How far below a page without text of its own its texts are looked for, and how many elements.
constexpr int kPageTextDepth = 12;
constexpr int kPageTextBudget = 3000;

bool isWindowRole(std::uint32_t role)
{
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG
        || role == ATSPI_ROLE_FILE_CHOOSER || role == ATSPI_ROLE_ALERT;
}

} // namespace

Variant Reader::call(const Obj& obj, const char* iface, const char* method, GVariant* params, const char* replyType,
                     Error& error)
{
    GDBusConnection* connection = bus_.connection();
    const int ms = deadline_.remainingMs();
    if (!connection || ms <= 0 || obj.isNull()) {
        if (params) g_variant_unref(g_variant_ref_sink(params));
        g_set_error_literal(error.out(), G_IO_ERROR, ms <= 0 ? G_IO_ERROR_TIMED_OUT : G_IO_ERROR_NOT_CONNECTED,
                            ms <= 0 ? "the read's time-out passed" : "no such object");
        return Variant();
    }
    const bool toApplication = obj.bus != kRegistry;
    if (toApplication && !bus_.mayCall(obj.bus)) {
        if (params) g_variant_unref(g_variant_ref_sink(params));
        g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "the application is not answering");
        return Variant();
    }
    if (toApplication) bus_.singleReadSent(obj.bus);
    GVariant* reply = g_dbus_connection_call_sync(connection, obj.bus.c_str(), obj.path.c_str(), iface, method, params,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, ms, nullptr, error.out());
    if (toApplication) {
        bus_.singleReadAnswered(obj.bus);
        // Any reply (an error one too) shows the application answers; only silence counts against it.
        bus_.answered(obj.bus, !reply && errorFrom(error.error) == AXError::cannotComplete);
    }
    return Variant(reply);
}

Variant Reader::property(const Obj& obj, const char* iface, const char* name, Error& error)
{
    Variant reply = call(obj, kPropertiesIface, "Get", g_variant_new("(ss)", iface, name), "(v)", error);
    if (!reply) return reply;
    GVariant* inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    return Variant(inner);
}

std::optional<std::uint32_t> Reader::role(const Obj& obj, Error& error)
{
    // Every read of an attribute starts from the role: one message per object and press.
    if (auto known = bus_.recentRole(obj)) return known;
    Variant reply = call(obj, kAccessibleIface, "GetRole", nullptr, "(u)", error);
    if (!reply) return std::nullopt;
    guint32 value = 0;
    g_variant_get(reply.get(), "(u)", &value);
    bus_.rememberRole(obj, value);
    return value;
}

std::optional<States> Reader::states(const Obj& obj)
{
    Error error;
    Variant reply = call(obj, kAccessibleIface, "GetState", nullptr, "(au)", error);
    if (!reply) return std::nullopt;
    return statesFrom(reply.get());
}

unsigned Reader::interfaces(const Obj& obj)
{
    if (auto known = bus_.knownInterfaces(obj)) return *known;
    Error error;
    Variant reply = call(obj, kAccessibleIface, "GetInterfaces", nullptr, "(as)", error);
    if (!reply) return 0; // not remembered: the next read asks again
    const unsigned bits = interfacesFrom(reply.get());
    bus_.rememberInterfaces(obj, bits);
    return bits;
}

std::optional<QString> Reader::stringProperty(const Obj& obj, const char* name)
{
    Variant value = property(obj, kAccessibleIface, name);
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
    return QString::fromUtf8(g_variant_get_string(value.get(), nullptr));
}

Obj Reader::parent(const Obj& obj, Error& error)
{
    Variant value = property(obj, kAccessibleIface, "Parent", error);
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(so)"))) return {};
    return objFrom(value.get());
}

std::vector<Obj> Reader::children(const Obj& obj)
{
    std::vector<Obj> result;
    if (Error error; isCountless(obj, error)) {
        // A sheet's cells are made as they are asked for: only the first ones, one by one.
        for (std::int32_t i = 0; i < kCountlessChildrenRead; ++i) {
            Variant kid = call(obj, kAccessibleIface, "GetChildAtIndex", g_variant_new("(i)", i), "((so))");
            if (!kid) break;
            Variant inner(g_variant_get_child_value(kid.get(), 0));
            Obj child = objFrom(inner.get());
            if (!child.isNull()) result.push_back(std::move(child));
        }
        return result;
    }
    Variant reply = call(obj, kAccessibleIface, "GetChildren", nullptr, "(a(so))");
    if (reply) result = objsFrom(reply.get());
    // A GTK socket lists no children, but counts and gives the tree another process embeds in it
    // (WebKitGTK's page) one by one. It says nothing of itself (no state at all); other toolkits'
    // empty fillers count children they do not list either (GTK 4's hidden ones), never entered.
    Error ignored;
    const auto stateless = [&] {
        const auto set = states(obj);
        return set && set->bits == 0;
    };
    if (result.empty() && reply && role(obj, ignored) == std::uint32_t(ATSPI_ROLE_FILLER) && stateless()) {
        Variant count = property(obj, kAccessibleIface, "ChildCount", ignored);
        const std::int32_t n = count && g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)
            ? std::min(g_variant_get_int32(count.get()), kSocketChildrenRead)
            : 0;
        for (std::int32_t i = 0; i < n; ++i) {
            Variant kid = call(obj, kAccessibleIface, "GetChildAtIndex", g_variant_new("(i)", i), "((so))");
            if (!kid) break;
            Variant inner(g_variant_get_child_value(kid.get(), 0));
            Obj child = objFrom(inner.get());
            if (!child.isNull()) result.push_back(std::move(child));
        }
    }
    return result;
}

bool Reader::isCountless(const Obj& obj, Error& error)
{
    const auto r = role(obj, error);
    if (!r || !mayHoldCountlessChildren(*r)) return false;
    Variant count = property(obj, kAccessibleIface, "ChildCount", error);
    return count && g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)
        && g_variant_get_int32(count.get()) > kChildrenAskedAtOnce;
}

bool Reader::isSheet(const Obj& obj, std::uint32_t role)
{
    if (!mayHoldCountlessChildren(role) || !(interfaces(obj) & kTable)) return false;
    Error error;
    return isCountless(obj, error);
}

std::optional<SheetSelection> Reader::sheetSelection(const Obj& sheet)
{
    if (auto known = bus_.recentSheetSelection(sheet)) return *known;
    const double seconds = deadline_.remainingMs() / 1000.0;
    if (seconds <= 0) return std::nullopt;
    static const AXTreeRequest nothingMore;
    auto selection = TreeReader(bus_, nothingMore, seconds, seconds).sheetSelection(sheet);
    bus_.rememberSheetSelection(sheet, selection);
    return selection;
}

std::int32_t Reader::pidOf(const std::string& bus)
{
    if (auto known = bus_.knownPid(bus)) return *known;
    GDBusConnection* connection = bus_.connection();
    const int ms = deadline_.remainingMs();
    if (!connection || ms <= 0) return 0;
    // The bus daemon answers this, not the application: a hung application costs nothing here.
    Error error;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", bus.c_str()), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, ms, nullptr, error.out());
    if (!reply) return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    bus_.rememberPid(bus, std::int32_t(pid));
    return std::int32_t(pid);
}

std::optional<Obj> Reader::application(std::int32_t pid)
{
    if (pid <= 0) return std::nullopt;
    // Each read of an application's attribute starts here: the registry is asked once a press.
    if (auto known = bus_.recentApplicationBus(pid)) return Obj{std::move(*known), kRootPath};
    // The registry lists the applications; only the bus daemon is asked for their processes.
    for (auto& app : children(kDesktop)) {
        if (pidOf(app.bus) != pid) continue;
        bus_.rememberApplicationBus(pid, app.bus);
        return Obj{app.bus, kRootPath};
    }
    return std::nullopt;
}

Obj Reader::activeWindow(const Obj& app)
{
    std::vector<Obj> windows = children(app);
    if (windows.size() <= 1) return windows.empty() ? Obj{} : windows.front();
    // An office suite's documents are windows of one process, and it may leave another document's
    // window marked active: the window system's front window, when it is this application's, says.
    std::optional<FrontWindow> front = bus_.frontWindow();
    if (front && front->processIdentifier != pidOf(app.bus)) front.reset();
    std::vector<WindowFacts> facts;
    facts.reserve(windows.size());
    for (const Obj& window : windows) {
        WindowFacts fact;
        fact.active = hasState(window, ATSPI_STATE_ACTIVE);
        if (front) {
            fact.name = stringProperty(window, "Name").value_or(QString());
            if (const auto frame = extents(window)) fact.extents = frame->toRect();
        }
        facts.push_back(std::move(fact));
    }
    const auto chosen = frontWindowIndex(facts, front);
    return chosen ? windows[*chosen] : Obj{};
}

Obj Reader::focusedByCollection(const Obj& root)
{
    if (!(interfaces(root) & kCollection)) return {};
    // A match rule (states, attributes, roles, interfaces, invert): every element focused now.
    GVariantBuilder stateWords;
    g_variant_builder_init(&stateWords, G_VARIANT_TYPE("ai"));
    g_variant_builder_add(&stateWords, "i", gint32(1u << ATSPI_STATE_FOCUSED));
    g_variant_builder_add(&stateWords, "i", gint32(0));
    GVariantBuilder roleWords;
    g_variant_builder_init(&roleWords, G_VARIANT_TYPE("ai"));
    for (int i = 0; i < 4; ++i) g_variant_builder_add(&roleWords, "i", gint32(0));
    GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &stateWords, gint32(ATSPI_Collection_MATCH_ALL), nullptr,
                                   gint32(ATSPI_Collection_MATCH_NONE), &roleWords, gint32(ATSPI_Collection_MATCH_NONE),
                                   nullptr, gint32(ATSPI_Collection_MATCH_NONE), FALSE);
    Error error;
    Variant reply = call(root, kCollectionIface, "GetMatches",
                         g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, guint32(ATSPI_Collection_SORT_ORDER_CANONICAL),
                                       gint32(1), TRUE),
                         "(a(so))", error);
    if (!reply) return {};
    Variant list(g_variant_get_child_value(reply.get(), 0));
    if (g_variant_n_children(list.get()) == 0) return {};
    Variant first(g_variant_get_child_value(list.get(), 0));
    return objFrom(first.get());
}

Obj Reader::focusedBySearch(const Obj& root)
{
    // Depth first through showing elements only: hidden pages hold no focus.
    std::vector<Obj> stack{root};
    Obj focused;
    const bool showingUntold = showingUntoldBelow(root);
    for (int visited = 0; !stack.empty() && visited < kFocusSearchBudget && deadline_.remainingMs() > 0; ++visited) {
        Obj obj = std::move(stack.back());
        stack.pop_back();
        auto set = states(obj);
        if (!set) continue;
        if (set->has(ATSPI_STATE_FOCUSED)) {
            if (interfaces(obj) & kText) return obj;
            // A focused container (LibreOffice's root pane) holds the focused element: the
            // search goes on inside it alone.
            focused = obj;
            stack.clear();
        }
        if (!(obj == root) && !set->has(ATSPI_STATE_SHOWING) && !(showingUntold && set->has(ATSPI_STATE_VISIBLE)))
            continue;
        const auto r = role(obj);
        // What manages its descendants makes them as they are asked for (a sheet's cells), but a
        // word processor's document lists only its shown paragraphs, one of which holds the caret.
        if (set->has(ATSPI_STATE_MANAGES_DESCENDANTS) && !(r && isDocumentRole(*r))) continue;
        // Menus, toolbars and status bars hold the focus only while the user is in them, and an
        // office suite's hold hundreds of elements.
        if (r && holdsCommandsOnly(*r)) continue;
        auto kids = children(obj);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(std::move(*it));
    }
    return focused;
}

bool Reader::showingUntoldBelow(const Obj& root)
{
    const auto own = states(root);
    if (!own || !own->has(ATSPI_STATE_SHOWING)) return false;
    bool visible = false;
    for (const Obj& kid : children(root)) {
        const auto set = states(kid);
        if (!set) continue;
        if (set->has(ATSPI_STATE_SHOWING)) return false;
        visible = visible || set->has(ATSPI_STATE_VISIBLE);
    }
    return visible;
}

std::pair<std::string, std::string> Reader::toolkitOf(const std::string& bus)
{
    const Obj app{bus, kRootPath};
    Error error;
    Variant toolkit = property(app, kApplicationIface, "ToolkitName", error);
    Variant version = toolkit ? property(app, kApplicationIface, "Version", error) : Variant();
    const auto text = [](const Variant& v) {
        return v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING) ? std::string(g_variant_get_string(v.get(), nullptr))
                                                                         : std::string();
    };
    return {text(toolkit), text(version)};
}

bool holdsCommandsOnly(std::uint32_t role)
{
    return role == ATSPI_ROLE_MENU_BAR || role == ATSPI_ROLE_TOOL_BAR || role == ATSPI_ROLE_STATUS_BAR;
}

bool Reader::searchesWholeTrees(const Obj& obj)
{
    const Obj app{obj.bus, kRootPath};
    // LibreOffice answers a search by going through every child, a sheet's 2^31 cells too: one
    // search for the focused element kept it busy for minutes. The search by hand does not enter
    // elements that manage their descendants. Its own toolkit names itself; with its GTK face it
    // reports GTK's name, and the office is known by the program's ("soffice").
    Error error;
    Variant toolkit = property(app, kApplicationIface, "ToolkitName", error);
    if (toolkit && g_variant_is_of_type(toolkit.get(), G_VARIANT_TYPE_STRING)
        && std::string_view(g_variant_get_string(toolkit.get(), nullptr)) == "VCL")
        return true;
    return stringProperty(app, "Name") == QStringLiteral("soffice");
}

Obj Reader::focusedElement(const Obj& app)
{
    const Obj window = activeWindow(app);
    if (window.isNull()) return {};
    Obj found = searchesWholeTrees(window) ? Obj{} : focusedByCollection(window);
    // A page that marks nothing focused (WebKitGTK's, after a click into it) stands for the focus:
    // its selection is the user's, and with none it says nothing is selected. Where the window's
    // own search found no focus, its page is found in a few asks, before a search by hand of the
    // browser's whole interface.
    if (found.isNull() && (interfaces(window) & kCollection) && !searchesWholeTrees(window)) found = pageDocument(window);
    if (found.isNull()) found = focusedBySearch(window);
    if (!found.isNull()) found = documentSelectionHolder(found);
    // A browser's document reports a selection inside a paragraph or link as that element's object
    // character: the element holding it is the one the selection is read on.
    if (!found.isNull()) found = selectionHolder(found);
    // A sheet's focused cell is one of its selected cells: the sheet holds the selection.
    if (!found.isNull() && role(found) == std::uint32_t(ATSPI_ROLE_TABLE_CELL)) {
        Error error;
        const Obj up = parent(found, error);
        if (const auto upRole = up.isNull() ? std::nullopt : role(up); upRole && isSheet(up, *upRole)) return up;
    }
    return found;
}

std::optional<int> Reader::intCall(const Obj& obj, const char* iface, const char* method, GVariant* params)
{
    Variant reply = call(obj, iface, method, params, "(i)");
    if (!reply) return std::nullopt;
    gint32 value = 0;
    g_variant_get(reply.get(), "(i)", &value);
    return value;
}

std::optional<bool> Reader::boolCall(const Obj& obj, const char* iface, const char* method, GVariant* params,
                                     Error& error)
{
    Variant reply = call(obj, iface, method, params, "(b)", error);
    if (!reply) return std::nullopt;
    gboolean value = FALSE;
    g_variant_get(reply.get(), "(b)", &value);
    return value != FALSE;
}

std::optional<Reader::TextSnapshot> Reader::fullText(const Obj& obj)
{
    Variant countValue = property(obj, kTextIface, "CharacterCount");
    if (!countValue || !g_variant_is_of_type(countValue.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
    const int count = g_variant_get_int32(countValue.get());
    if (count < 0) return std::nullopt;
    Variant reply = call(obj, kTextIface, "GetText", g_variant_new("(ii)", gint32(0), gint32(count)), "(s)");
    if (!reply) return std::nullopt;
    const gchar* s = nullptr;
    g_variant_get(reply.get(), "(&s)", &s);
    TextSnapshot snapshot{QString::fromUtf8(s ? s : ""), {}, count};
    snapshot.units = codepoints::TextUnits::detect(snapshot.text, count);
    return snapshot;
}

std::optional<QRectF> Reader::extents(const Obj& obj)
{
    if (!(interfaces(obj) & kComponent)) return std::nullopt;
    Variant reply = call(obj, kComponentIface, "GetExtents", g_variant_new("(u)", guint32(ATSPI_COORD_TYPE_SCREEN)),
                         "((iiii))");
    if (!reply) return std::nullopt;
    gint32 x = 0, y = 0, w = 0, h = 0;
    g_variant_get(reply.get(), "((iiii))", &x, &y, &w, &h);
    return QRectF(x, y, w, h);
}

AXResult Reader::documentUrl(const Obj& obj, bool asUrl)
{
    if (!(interfaces(obj) & kDocument)) return AXError::attributeUnsupported;
    // Browsers name the address "DocURL"; some toolkits use "URI".
    for (const char* key : {"DocURL", "URI"}) {
        Error error;
        Variant reply = call(obj, kDocumentIface, "GetAttributeValue", g_variant_new("(s)", key), "(s)", error);
        // A browser too busy to answer has an address all the same: that is no "none".
        if (!reply && errorFrom(error.error) == AXError::cannotComplete) return AXError::cannotComplete;
        if (!reply) continue;
        const gchar* value = nullptr;
        g_variant_get(reply.get(), "(&s)", &value);
        const QString url = QString::fromUtf8(value ? value : "");
        if (!url.isEmpty()) return asUrl ? AXValue(AXURL{url}) : AXValue(url);
    }
    return AXError::noValue;
}

AXResult Reader::textRead(const Obj& obj, std::uint32_t role, QStringView name)
{
    if (!(interfaces(obj) & kText)) return AXError::attributeUnsupported;
    // A password field's text is never read out.
    if (role == ATSPI_ROLE_PASSWORD_TEXT) return AXError::noValue;

    // The element's text, read once for the whole read.
    std::optional<TextSnapshot> known;
    const auto text = [&]() -> std::optional<TextSnapshot> {
        if (!known) known = fullText(obj);
        return known;
    };
    if (interfaces(obj) & kHypertext) {
        // Object characters stand for the element's embedded children: read through them.
        auto all = text();
        if (!all) return fail();
        // A container whose text is only its children's objects has none of its own: a walk takes
        // it from the children, once, instead of expanding the whole subtree here (a browser's
        // window would give its whole page). A document is read whole.
        if (name == AXAttribute::value && !isDocumentRole(role) && EmbeddedText::isOnlyObjects(all->text))
            return AXError::noValue;
        // Nor a selection, unless it holds the focus (where a press reads its selection first): a
        // walk finds one in the children. Read through the objects, one ask of Chromium's root or
        // its panels went through the whole browser (0.3-0.6 s, twice an element), and a press with
        // nothing selected missed its wall and sent the stale primary selection.
        if ((name == AXAttribute::selectedText || name == AXAttribute::selectedTextRange) && !isDocumentRole(role)
            && EmbeddedText::isOnlyObjects(all->text) && !hasState(obj, ATSPI_STATE_FOCUSED))
            return name == AXAttribute::selectedText ? AXResult(AXValue(QString())) : AXResult(AXError::noValue);
        if (auto embedded = embeddedTextRead(obj, *all, name)) return *embedded;
    }
    if (name == AXAttribute::value) {
        auto all = text();
        return all ? AXResult(AXValue(all->text)) : fail();
    }
    if (name == AXAttribute::numberOfCharacters) {
        auto all = text();
        return all ? AXResult(AXValue::number(double(all->text.size()))) : fail();
    }
    if (name == AXAttribute::selectedText || name == AXAttribute::selectedTextRange) {
        const auto selections = intCall(obj, kTextIface, "GetNSelections", nullptr);
        if (!selections) return fail();
        int start = 0;
        int end = 0;
        if (*selections > 0) {
            Variant reply = call(obj, kTextIface, "GetSelection", g_variant_new("(i)", gint32(0)), "(ii)");
            if (!reply) return fail();
            gint32 a = 0, b = 0;
            g_variant_get(reply.get(), "(ii)", &a, &b);
            start = std::min(a, b);
            end = std::max(a, b);
        } else {
            if (name == AXAttribute::selectedText) return AXValue(QString());
            Variant caret = property(obj, kTextIface, "CaretOffset");
            if (!caret || !g_variant_is_of_type(caret.get(), G_VARIANT_TYPE_INT32)) return fail();
            start = end = g_variant_get_int32(caret.get());
            if (start < 0) return AXError::noValue;
        }
        auto all = text();
        if (!all) return fail();
        const text::Utf16Range range = all->units.toUtf16Range(all->text, start, end);
        if (name == AXAttribute::selectedTextRange) return AXValue(range);
        return AXValue(all->text.mid(range.location, range.length));
    }
    if (name == AXAttribute::visibleCharacterRange) {
        auto all = text();
        if (!all) return fail();
        const qsizetype count = all->count;
        qsizetype first = 0;
        qsizetype last = count;
        if (auto frame = extents(obj); frame && !frame->isEmpty()) {
            const auto offsetAt = [&](double x, double y) {
                return intCall(obj, kTextIface, "GetOffsetAtPoint",
                               g_variant_new("(iiu)", gint32(x), gint32(y), guint32(ATSPI_COORD_TYPE_SCREEN)));
            };
            const auto top = offsetAt(frame->left() + 1, frame->top() + 1);
            const auto bottom = offsetAt(frame->right() - 1, frame->bottom() - 1);
            if (top && *top >= 0) first = std::min<qsizetype>(*top, count);
            // The character under the lower right corner is the last one partly visible.
            if (bottom && *bottom >= 0) last = std::min<qsizetype>(*bottom + 1, count);
            if (last < first) last = first;
        }
        return AXValue(all->units.toUtf16Range(all->text, first, last));
    }
    return AXError::attributeUnsupported;
}

// Each attribute (or family of attributes read alike) has its reader; one not listed is unsupported.
const Reader::AttributeRead* Reader::attributeRead(QStringView name)
{
    static const QHash<QString, AttributeRead> table = [] {
        QHash<QString, AttributeRead> t;
        const auto add = [&t](std::initializer_list<QString> names, AttributeRead read) {
            for (const QString& n : names) t.insert(n, read);
        };
        add({AXAttribute::enhancedUserInterface, AXAttribute::manualAccessibility}, {&Reader::readTreeAwake, false});
        add({AXAttribute::role, AXAttribute::subrole}, {&Reader::readRoleName});
        add({AXAttribute::roleDescription}, {&Reader::readRoleDescription});
        add({AXAttribute::title, AXAttribute::description}, {&Reader::readLabel});
        add({AXAttribute::parent}, {&Reader::readParent});
        add({AXAttribute::children, AXAttribute::windows}, {&Reader::readChildren});
        add({AXAttribute::focusedWindow, AXAttribute::mainWindow}, {&Reader::readActiveWindow});
        add({AXAttribute::focusedUIElement}, {&Reader::readFocusedElement});
        add({AXAttribute::window, AXAttribute::topLevelUIElement}, {&Reader::readWindow});
        add({AXAttribute::position, AXAttribute::size, AXAttribute::frame}, {&Reader::readFrame});
        add({AXAttribute::focused, AXAttribute::enabled}, {&Reader::readStateFlag});
        add({AXAttribute::hidden}, {&Reader::readHidden});
        add({AXAttribute::minimized}, {&Reader::readMinimized});
        add({AXAttribute::webDocument}, {&Reader::readWebDocument});
        add({AXAttribute::documentContent}, {&Reader::readDocumentContent});
        add({AXAttribute::url, AXAttribute::document}, {&Reader::readAddress});
        add({AXAttribute::placeholderValue}, {&Reader::readPlaceholder});
        add({AXAttribute::value}, {&Reader::readValue});
        add({AXAttribute::selectedText, AXAttribute::selectedTextRange}, {&Reader::readSelection});
        add({AXAttribute::numberOfCharacters, AXAttribute::visibleCharacterRange}, {&Reader::textRead});
        return t;
    }();
    const auto found = table.constFind(name.toString());
    return found == table.constEnd() ? nullptr : &found.value();
}

AXResult Reader::read(const Obj& obj, QStringView name)
{
    const AttributeRead* reader = attributeRead(name);
    if (reader && !reader->needsRole) return (this->*reader->read)(obj, 0, name);
    const auto objRole = role(obj);
    if (!objRole) return fail();
    if (!reader) return AXError::attributeUnsupported;
    return (this->*reader->read)(obj, *objRole, name);
}

AXResult Reader::readTreeAwake(const Obj& obj, std::uint32_t, QStringView)
{
    // The enhanced interface is on once the application's windows hold their trees: most toolkits
    // expose theirs all the time, Chromium only once a client has asked for attributes.
    if (!obj.isApplication()) return AXValue::boolean(true);
    return AXValue::boolean(treeAwake(obj));
}

AXResult Reader::readRoleName(const Obj& obj, std::uint32_t r, QStringView name)
{
    const bool multiLine = hasState(obj, ATSPI_STATE_MULTI_LINE);
    const AXRoleNames names = axRoleNames(r, multiLine);
    const QString& value = name == AXAttribute::role ? names.role : names.subrole;
    if (value.isEmpty()) return AXError::noValue;
    return AXValue(value);
}

AXResult Reader::readRoleDescription(const Obj& obj, std::uint32_t, QStringView)
{
    Variant reply = call(obj, kAccessibleIface, "GetRoleName", nullptr, "(s)");
    if (!reply) return fail();
    const gchar* s = nullptr;
    g_variant_get(reply.get(), "(&s)", &s);
    return AXValue(QString::fromUtf8(s ? s : ""));
}

AXResult Reader::readLabel(const Obj& obj, std::uint32_t r, QStringView name)
{
    auto text = stringProperty(obj, name == AXAttribute::title ? "Name" : "Description");
    // Firefox answers the first ask for a page's name with an empty one: it is asked again.
    if (text && text->isEmpty() && name == AXAttribute::title && isDocumentRole(r)) text = stringProperty(obj, "Name");
    if (!text) return fail();
    return text->isEmpty() ? AXResult(AXError::noValue) : AXResult(AXValue(*text));
}

AXResult Reader::readParent(const Obj& obj, std::uint32_t r, QStringView)
{
    if (r == ATSPI_ROLE_APPLICATION) return AXError::noValue;
    const Obj up = parent(obj, error_);
    if (up.isNull() || up == kDesktop) return error_ ? fail() : AXResult(AXError::noValue);
    return element(up);
}

AXResult Reader::readChildren(const Obj& obj, std::uint32_t r, QStringView name)
{
    // An application's children are its windows; nothing else has windows.
    if (name == AXAttribute::windows && r != ATSPI_ROLE_APPLICATION) return AXError::attributeUnsupported;
    auto kids = children(obj);
    if (error_) return fail();
    return elements(kids);
}

AXResult Reader::readActiveWindow(const Obj& obj, std::uint32_t r, QStringView)
{
    if (r != ATSPI_ROLE_APPLICATION) return AXError::attributeUnsupported;
    return element(activeWindow(obj));
}

AXResult Reader::readFocusedElement(const Obj& obj, std::uint32_t r, QStringView)
{
    if (r != ATSPI_ROLE_APPLICATION) return AXError::attributeUnsupported;
    const Obj focused = focusedElement(obj);
    if (!focused.isNull()) return element(focused);
    return AXError::noValue;
}

AXResult Reader::readWindow(const Obj& obj, std::uint32_t, QStringView)
{
    Obj current = obj;
    for (int depth = 0; depth < 256; ++depth) {
        Error error;
        const auto currentRole = role(current, error);
        if (!currentRole) break;
        if (isWindowRole(*currentRole)) return element(current);
        Obj up = parent(current, error);
        if (up.isNull() || up == kDesktop) break;
        // A top-level element is a window whatever its role (a bare Qt widget shown alone).
        if (up.isApplication()) return element(current);
        current = std::move(up);
    }
    return AXError::noValue;
}

AXResult Reader::readFrame(const Obj& obj, std::uint32_t, QStringView name)
{
    auto frame = extents(obj);
    if (!frame) return error_ ? fail() : AXResult(AXError::attributeUnsupported);
    if (name == AXAttribute::position) return AXValue(frame->topLeft());
    if (name == AXAttribute::size) return AXValue(frame->size());
    return AXValue(*frame);
}

AXResult Reader::readStateFlag(const Obj& obj, std::uint32_t, QStringView name)
{
    return AXValue::boolean(hasState(obj, name == AXAttribute::focused ? ATSPI_STATE_FOCUSED : ATSPI_STATE_ENABLED));
}

AXResult Reader::readHidden(const Obj& obj, std::uint32_t r, QStringView)
{
    // What is not shown now (a closed menu's items, a page behind another tab) is hidden.
    auto set = states(obj);
    if (!set) return fail();
    return AXValue::boolean(r != ATSPI_ROLE_APPLICATION
                            && !(set->has(ATSPI_STATE_SHOWING) && set->has(ATSPI_STATE_VISIBLE)));
}

AXResult Reader::readMinimized(const Obj& obj, std::uint32_t r, QStringView)
{
    if (!isWindowRole(r)) return AXError::attributeUnsupported;
    return AXValue::boolean(hasState(obj, ATSPI_STATE_ICONIFIED));
}

AXResult Reader::readWebDocument(const Obj& obj, std::uint32_t r, QStringView)
{
    if (!isWindowRole(r)) return AXError::attributeUnsupported;
    const Obj page = pageDocument(obj);
    return page.isNull() ? AXResult(AXError::noValue) : element(page);
}

AXResult Reader::readDocumentContent(const Obj& obj, std::uint32_t r, QStringView)
{
    // Asked of a page, or of an element of one (where a click in a viewer leaves the focus).
    if (!isDocumentRole(r) && !(interfaces(obj) & kHypertext)) return AXError::attributeUnsupported;
    // Its parts read whole, by line: a page's region holding only others' text has none of
    // its own to a walk, which takes it from its children.
    std::vector<Obj> held = documentContent(obj);
    // A page with no text of its own (WebKitGTK's) is its elements' texts, in order.
    if (held.empty() && r == ATSPI_ROLE_DOCUMENT_WEB && !(interfaces(obj) & kText)) held = textsBelow(obj);
    QStringList parts;
    for (const Obj& part : held) {
        if (auto text = expandedText(part); text && !text->trimmed().isEmpty()) parts.append(*text);
    }
    if (parts.isEmpty()) return AXError::noValue;
    return AXValue(parts.join(QLatin1Char('\n')));
}

std::vector<Obj> Reader::textsBelow(const Obj& page)
{
    // Depth first, in the page's order: an element with a text holds its children's (as object
    // characters its expansion reads), so nothing below it is taken again.
    std::vector<Obj> texts;
    std::vector<std::pair<Obj, int>> stack;
    const auto push = [&](const Obj& obj, int depth) {
        auto kids = children(obj);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(std::move(*it), depth);
    };
    push(page, 1);
    for (int visited = 0; !stack.empty() && visited < kPageTextBudget && deadline_.remainingMs() > 0; ++visited) {
        auto [obj, depth] = std::move(stack.back());
        stack.pop_back();
        if (interfaces(obj) & kText) {
            texts.push_back(std::move(obj));
            continue;
        }
        if (depth < kPageTextDepth) push(obj, depth + 1);
    }
    return texts;
}

AXResult Reader::readAddress(const Obj& obj, std::uint32_t r, QStringView name)
{
    // A browser window's address is its page's: the document element carries it.
    if (isWindowRole(r)) {
        const Obj page = pageDocument(obj);
        return page.isNull() ? AXResult(AXError::noValue) : documentUrl(page, name == AXAttribute::url);
    }
    if (!isDocumentRole(r)) return AXError::attributeUnsupported;
    return documentUrl(obj, name == AXAttribute::url);
}

AXResult Reader::readPlaceholder(const Obj& obj, std::uint32_t, QStringView)
{
    Variant reply = call(obj, kAccessibleIface, "GetAttributes", nullptr, "(a{ss})");
    if (!reply) return fail();
    Variant attributes(g_variant_get_child_value(reply.get(), 0));
    const gchar* value = nullptr;
    if (!g_variant_lookup(attributes.get(), "placeholder-text", "&s", &value)) return AXError::noValue;
    return AXValue(QString::fromUtf8(value));
}

AXResult Reader::readValue(const Obj& obj, std::uint32_t r, QStringView name)
{
    // A slider's or spin box's value is its number; any other element's is its text.
    if (!(interfaces(obj) & kValue)) return textRead(obj, r, name);
    Variant current = property(obj, kValueIface, "CurrentValue");
    if (!current || !g_variant_is_of_type(current.get(), G_VARIANT_TYPE_DOUBLE)) return fail();
    return AXValue::number(g_variant_get_double(current.get()));
}

AXResult Reader::readSelection(const Obj& obj, std::uint32_t r, QStringView name)
{
    // A sheet's selection is its selected cells (else its cursor's), rows by line and cells by
    // tab: the text of the range is that text. Its text is the tree read's (readSheet).
    if (isSheet(obj, r)) {
        const auto selection = sheetSelection(obj);
        if (name == AXAttribute::selectedText) return AXValue(selection ? selection->text : QString());
        if (!selection) return AXError::noValue;
        return AXValue(text::Utf16Range{0, selection->text.size()});
    }
    if (!reportsTextSelection(r)) return AXError::attributeUnsupported;
    // A page whose text lives only in its paragraphs (WebKitGTK's) and that the focus search left
    // standing holds no selection in any of them (documentSelectionHolder): it says so.
    if (r == ATSPI_ROLE_DOCUMENT_WEB && !(interfaces(obj) & kText)) {
        if (name == AXAttribute::selectedText) return AXValue(QString());
        return AXError::noValue;
    }
    return textRead(obj, r, name);
}

AXResult Reader::readParameterized(const Obj& obj, QStringView name, const AXValue& parameter)
{
    const bool isString = name == AXParameterizedAttribute::stringForRange;
    const bool isAttributed = name == AXParameterizedAttribute::attributedStringForRange;
    const bool isBounds = name == AXParameterizedAttribute::boundsForRange;
    if (!isString && !isAttributed && !isBounds) return AXError::parameterizedAttributeUnsupported;
    const auto range = parameter.range();
    if (!range || range->location < 0 || range->length < 0) return AXError::illegalArgument;
    if (isBounds) {
        // A sheet's ranges are in its selection's text: their place is the selected cells'.
        if (const auto sheetRole = role(obj); sheetRole && isSheet(obj, *sheetRole)) {
            const auto selection = sheetSelection(obj);
            if (!selection || !selection->rect) return AXError::noValue;
            return AXValue(QRectF(*selection->rect));
        }
    }
    if (!(interfaces(obj) & kText)) return error_ ? fail() : AXResult(AXError::parameterizedAttributeUnsupported);
    const auto objRole = role(obj);
    if (objRole == std::uint32_t(ATSPI_ROLE_PASSWORD_TEXT) && !isBounds) return AXError::noValue;
    auto all = fullText(obj);
    if (!all) return fail();
    if (interfaces(obj) & kHypertext) {
        if (auto embedded = embeddedRangeRead(obj, *all, name, *range)) return *embedded;
    }
    if (range->end() > all->text.size()) return AXError::illegalArgument;
    if (isString) return AXValue(all->text.mid(range->location, range->length));
    if (isAttributed) return AXValue(AXAttributedString{all->text.mid(range->location, range->length)});

    const auto [start, end] = all->units.fromUtf16Range(all->text, *range);
    Variant reply = call(obj, kTextIface, "GetRangeExtents",
                         g_variant_new("(iiu)", gint32(start), gint32(end), guint32(ATSPI_COORD_TYPE_SCREEN)),
                         "(iiii)");
    if (!reply) return fail();
    gint32 x = 0, y = 0, w = 0, h = 0;
    g_variant_get(reply.get(), "(iiii)", &x, &y, &w, &h);
    return AXValue(QRectF(x, y, w, h));
}

AXError Reader::write(const Obj& obj, QStringView name, const AXValue& value)
{
    // Switching on wakes a sleeping tree (Chromium's); a tree once awake stays so, and switching
    // off has nothing to undo.
    if (name == AXAttribute::enhancedUserInterface || name == AXAttribute::manualAccessibility) {
        if (obj.isApplication() && value.boolean().value_or(false)) wakeTree(obj);
        return AXError::success;
    }
    if (name == AXAttribute::value) {
        auto number = value.number();
        if (!(interfaces(obj) & kValue) || !number) return AXError::attributeUnsupported;
        Variant reply = call(obj, kPropertiesIface, "Set",
                             g_variant_new("(ssv)", kValueIface, "CurrentValue", g_variant_new_double(*number)), nullptr);
        return reply ? AXError::success : errorFrom(error_.error);
    }
    if (name == AXAttribute::selectedTextRange) {
        auto range = value.range();
        if (!(interfaces(obj) & kText)) return AXError::attributeUnsupported;
        if (!range || range->location < 0 || range->length < 0) return AXError::illegalArgument;
        auto all = fullText(obj);
        if (!all) return errorFrom(error_.error);
        if (range->end() > all->text.size()) return AXError::illegalArgument;
        const auto [start, end] = all->units.fromUtf16Range(all->text, *range);
        const int selections = intCall(obj, kTextIface, "GetNSelections", nullptr).value_or(0);
        std::optional<bool> done;
        if (start == end) {
            for (int i = selections - 1; i >= 0; --i) {
                Error ignored;
                boolCall(obj, kTextIface, "RemoveSelection", g_variant_new("(i)", gint32(i)), ignored);
            }
            done = boolCall(obj, kTextIface, "SetCaretOffset", g_variant_new("(i)", gint32(start)), error_);
        } else if (selections > 0) {
            done = boolCall(obj, kTextIface, "SetSelection", g_variant_new("(iii)", gint32(0), gint32(start), gint32(end)),
                            error_);
        } else {
            done = boolCall(obj, kTextIface, "AddSelection", g_variant_new("(ii)", gint32(start), gint32(end)), error_);
        }
        if (!done) return errorFrom(error_.error);
        return *done ? AXError::success : AXError::failure;
    }
    if (name == AXAttribute::focused) {
        if (!(interfaces(obj) & kComponent)) return AXError::attributeUnsupported;
        if (!value.boolean().value_or(false)) return AXError::success;
        const auto done = boolCall(obj, kComponentIface, "GrabFocus", nullptr, error_);
        if (!done) return errorFrom(error_.error);
        return *done ? AXError::success : AXError::failure;
    }
    return AXError::attributeUnsupported;
}

AXResult Reader::readSystemWide(QStringView name)
{
    if (name == AXAttribute::role) return AXValue(AXRole::systemWide);
    if (name != AXAttribute::focusedApplication && name != AXAttribute::focusedUIElement) return AXError::attributeUnsupported;
    // The front application is the one whose window is active; never this process, whose own
    // windows (answer cards, settings) are no other application's text.
    for (auto& app : children(kDesktop)) {
        if (pidOf(app.bus) == std::int32_t(::getpid())) continue;
        const Obj root{app.bus, kRootPath};
        for (auto& window : children(root)) {
            if (!hasState(window, ATSPI_STATE_ACTIVE)) continue;
            if (name == AXAttribute::focusedApplication) return element(root);
            const Obj focused = focusedElement(root);
            if (!focused.isNull()) return element(focused);
            return AXError::noValue;
        }
    }
    return AXError::noValue;
}

// The AT-SPI object behind a handle; none (with the reason) when it is gone.
std::optional<Obj> resolve(AtspiAccessibility::Bus& bus, Reader& reader, const AXElement& element, AXError& reason)
{
    if (element.node() == AXElement::kApplicationNode) {
        auto app = reader.application(element.ownerPid());
        // A process that runs but is not on the bus (started while accessibility was off, or
        // without it at all) takes no part in accessibility.
        if (!app) reason = ::kill(element.ownerPid(), 0) == 0 ? AXError::notImplemented : AXError::invalidUIElement;
        return app;
    }
    auto obj = bus.object(element.node());
    if (!obj) reason = AXError::invalidUIElement;
    return obj;
}

} // namespace lq::atspi
