#include "platform/linux/AtspiAccessibility.h"

#include "platform/AccessibilityNames.h"
#include "platform/linux/AtspiRoles.h"
#include "platform/linux/CodePointOffsets.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <signal.h>

namespace lq {
namespace {

// Owns a GObject reference.
template<typename T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* adopted) : p(adopted) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept
    {
        if (this != &o) {
            if (p) g_object_unref(p);
            p = std::exchange(o.p, nullptr);
        }
        return *this;
    }
    ~Ref()
    {
        if (p) g_object_unref(p);
    }
    T* get() const { return p; }
    explicit operator bool() const { return p; }
};

// One GError slot per call; freed with the slot.
struct Error {
    GError* error = nullptr;
    ~Error() { clear(); }
    void clear()
    {
        if (error) g_error_free(error);
        error = nullptr;
    }
    GError** out()
    {
        clear();
        return &error;
    }
    explicit operator bool() const { return error; }
};

QString takeString(gchar* s)
{
    QString result = QString::fromUtf8(s ? s : "");
    g_free(s);
    return result;
}

// D-Bus reports why a message failed only in its text.
AXError errorFrom(const GError* error)
{
    if (!error) return AXError::failure;
    const QString message = QString::fromUtf8(error->message ? error->message : "");
    auto has = [&](const char* part) { return message.contains(QLatin1String(part), Qt::CaseInsensitive); };
    if (has("NoReply") || has("did not receive a reply") || has("timeout") || has("timed out") || has("hung")) {
        return AXError::cannotComplete;
    }
    if (has("UnknownObject") || has("ServiceUnknown") || has("no longer exists") || has("was not provided")
        || has("Disconnected") || has("defunct")) {
        return AXError::invalidUIElement;
    }
    if (has("UnknownMethod") || has("UnknownInterface") || has("UnknownProperty")) {
        return AXError::attributeUnsupported;
    }
    return AXError::failure;
}

bool hasState(AtspiAccessible* obj, AtspiStateType state)
{
    Ref<AtspiStateSet> set(atspi_accessible_get_state_set(obj));
    return set && atspi_state_set_contains(set.get(), state);
}

bool isWindowRole(AtspiRole role)
{
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG
        || role == ATSPI_ROLE_FILE_CHOOSER || role == ATSPI_ROLE_ALERT;
}

bool isDocumentRole(AtspiRole role)
{
    return role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME || role == ATSPI_ROLE_DOCUMENT_TEXT
        || role == ATSPI_ROLE_DOCUMENT_EMAIL;
}

// How many elements a search for the focused element visits before it gives up.
constexpr int kFocusSearchBudget = 4000;

} // namespace

// The thread that owns libatspi. Everything below `run` executes on it.
class AtspiAccessibility::Worker {
public:
    Worker()
    {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        started_.wait(lock, [&] { return ready_; });
    }

    ~Worker()
    {
        post([this] { stopping_ = true; });
        thread_.join();
    }

    bool connected() const { return connected_; }

    // Runs `fn` on the worker and waits for it at most `waitSeconds`; none when it did not finish.
    std::optional<AXResult> call(std::function<AXResult()> fn, double waitSeconds)
    {
        struct Shared {
            std::mutex mutex;
            std::condition_variable done;
            std::optional<AXResult> result;
        };
        auto shared = std::make_shared<Shared>();
        post([shared, fn = std::move(fn)] {
            AXResult result = fn();
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
            shared->done.notify_all();
        });
        std::unique_lock lock(shared->mutex);
        const auto limit = std::chrono::duration<double>(waitSeconds);
        shared->done.wait_for(lock, limit, [&] { return shared->result.has_value(); });
        return shared->result;
    }

    // --- worker thread only ---

    void setTimeout(double seconds)
    {
        const int ms = seconds > 0 ? int(std::min(seconds, 2e6) * 1000) : -1;
        // No start-up grace: a starting application answers within the same time-out.
        atspi_set_timeout(ms, -1);
    }

    AtspiAccessible* desktop() const { return desktop_; }

    // The application element of a process, among those on the accessibility bus now.
    AtspiAccessible* application(std::int32_t pid)
    {
        if (!desktop_ || pid <= 0) return nullptr;
        Error error;
        const int count = atspi_accessible_get_child_count(desktop_, error.out());
        for (int i = 0; i < count; ++i) {
            Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop_, i, error.out()));
            if (app && pidOf(app.get()) == pid) return remember(app.get());
        }
        return nullptr;
    }

    std::int32_t pidOf(AtspiAccessible* obj)
    {
        Error error;
        Ref<AtspiAccessible> app(atspi_accessible_get_application(obj, error.out()));
        AtspiAccessible* key = app ? app.get() : obj;
        if (auto it = pids_.find(key); it != pids_.end()) return it->second;
        const auto pid = std::int32_t(atspi_accessible_get_process_id(key, error.out()));
        if (error || pid <= 0) return 0;
        g_object_ref(key);
        pids_.emplace(key, pid);
        return pid;
    }

    AXElement handle(AtspiAccessible* obj)
    {
        Error error;
        const std::int32_t pid = pidOf(obj);
        if (atspi_accessible_get_role(obj, error.out()) == ATSPI_ROLE_APPLICATION) {
            return AXElement::make(pid, AXElement::kApplicationNode);
        }
        auto it = ids_.find(obj);
        if (it == ids_.end()) {
            it = ids_.emplace(obj, nextId_++).first;
            objects_.emplace(it->second, remember(obj));
        }
        return AXElement::make(pid, it->second);
    }

    // The AT-SPI object behind a handle; none (with the reason) when it is gone.
    AtspiAccessible* resolve(const AXElement& element, AXError& reason)
    {
        if (element.node() == AXElement::kApplicationNode) {
            auto* app = application(element.ownerPid());
            if (!app) reason = ::kill(element.ownerPid(), 0) == 0 ? AXError::cannotComplete : AXError::invalidUIElement;
            return app;
        }
        auto it = objects_.find(element.node());
        // No state check here: libatspi reports a state set it could not read (a time-out) as
        // defunct, and a gone element fails its next message anyway.
        if (it == objects_.end()) {
            reason = AXError::invalidUIElement;
            return nullptr;
        }
        return it->second;
    }

private:
    AtspiAccessible* remember(AtspiAccessible* obj)
    {
        auto [it, added] = held_.emplace(obj);
        if (added) g_object_ref(obj);
        return obj;
    }

    void post(std::function<void()> fn)
    {
        auto* job = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    void run()
    {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        // atspi_init gives 0 when it connected now, 1 when already connected; anything else means
        // there is no accessibility bus, and libatspi must not be called further.
        const int status = atspi_init();
        if (status == 0 || status == 1) {
            atspi_set_main_context(context_);
            desktop_ = atspi_get_desktop(0);
            connected_ = desktop_ != nullptr;
        }
        {
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        started_.notify_all();
        while (!stopping_) g_main_context_iteration(context_, TRUE);

        for (auto* obj : held_) g_object_unref(obj);
        for (auto& [obj, pid] : pids_) g_object_unref(obj);
        held_.clear();
        pids_.clear();
        if (desktop_) g_object_unref(desktop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable started_;
    bool ready_ = false;
    GMainContext* context_ = nullptr;
    std::atomic<bool> connected_{false};

    // Worker thread only.
    bool stopping_ = false;
    AtspiAccessible* desktop_ = nullptr;
    std::unordered_set<AtspiAccessible*> held_;
    std::unordered_map<AtspiAccessible*, std::int32_t> pids_;
    std::unordered_map<AtspiAccessible*, std::uint64_t> ids_;
    std::unordered_map<std::uint64_t, AtspiAccessible*> objects_;
    std::uint64_t nextId_ = 1;
};

namespace {

// The reads, run on the worker thread.
class Reader {
public:
    explicit Reader(AtspiAccessibility::Worker& worker) : worker_(worker) {}

    AXResult read(AtspiAccessible* obj, QStringView name);
    AXResult readParameterized(AtspiAccessible* obj, QStringView name, const AXValue& parameter);
    AXError write(AtspiAccessible* obj, QStringView name, const AXValue& value);
    AXResult readSystemWide(QStringView name);

private:
    AXResult fail() const { return error_ ? errorFrom(error_.error) : AXError::noValue; }
    AXResult element(AtspiAccessible* obj)
    {
        if (!obj) return fail();
        Ref<AtspiAccessible> owned(obj);
        return AXValue(worker_.handle(obj));
    }
    AXResult elements(const std::vector<AtspiAccessible*>& objs)
    {
        std::vector<AXElement> handles;
        handles.reserve(objs.size());
        for (auto* obj : objs) handles.push_back(worker_.handle(obj));
        return AXValue(std::move(handles));
    }

    std::vector<Ref<AtspiAccessible>> children(AtspiAccessible* obj);
    AtspiAccessible* activeWindow(AtspiAccessible* app);
    AtspiAccessible* focusedElement(AtspiAccessible* app);
    AtspiAccessible* focusedByCollection(AtspiAccessible* root);
    AtspiAccessible* focusedBySearch(AtspiAccessible* root);
    AXResult textRead(AtspiAccessible* obj, AtspiRole role, QStringView name);
    struct TextSnapshot {
        QString text;
        codepoints::TextUnits units;
        qsizetype count = 0; ///< in the application's units
    };
    std::optional<TextSnapshot> fullText(AtspiText* text);
    std::optional<QRectF> extents(AtspiAccessible* obj);
    AXResult documentUrl(AtspiAccessible* obj, bool asUrl);

    AtspiAccessibility::Worker& worker_;
    Error error_;
};

std::vector<Ref<AtspiAccessible>> Reader::children(AtspiAccessible* obj)
{
    std::vector<Ref<AtspiAccessible>> result;
    const int count = atspi_accessible_get_child_count(obj, error_.out());
    if (error_ || count <= 0) return result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        Error error;
        if (auto* child = atspi_accessible_get_child_at_index(obj, i, error.out())) result.emplace_back(child);
    }
    return result;
}

AtspiAccessible* Reader::activeWindow(AtspiAccessible* app)
{
    AtspiAccessible* first = nullptr;
    for (auto& window : children(app)) {
        if (hasState(window.get(), ATSPI_STATE_ACTIVE)) return static_cast<AtspiAccessible*>(g_object_ref(window.get()));
        if (!first) first = window.get();
    }
    return first ? static_cast<AtspiAccessible*>(g_object_ref(first)) : nullptr;
}

AtspiAccessible* Reader::focusedByCollection(AtspiAccessible* root)
{
    Ref<AtspiCollection> collection(atspi_accessible_get_collection_iface(root));
    if (!collection) return nullptr;
    Ref<AtspiStateSet> states(atspi_state_set_new(nullptr));
    atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
    Ref<AtspiMatchRule> rule(atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                  ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE,
                                                  nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
    Error error;
    GArray* matches = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                   1, TRUE, error.out());
    if (!matches) return nullptr;
    AtspiAccessible* found = nullptr;
    for (guint i = 0; i < matches->len; ++i) {
        auto* obj = g_array_index(matches, AtspiAccessible*, i);
        if (!found) found = obj;
        else g_object_unref(obj);
    }
    g_array_free(matches, TRUE);
    return found;
}

AtspiAccessible* Reader::focusedBySearch(AtspiAccessible* root)
{
    // Depth first through showing elements only: hidden pages hold no focus.
    std::vector<Ref<AtspiAccessible>> stack;
    stack.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(root)));
    for (int visited = 0; !stack.empty() && visited < kFocusSearchBudget; ++visited) {
        Ref<AtspiAccessible> obj = std::move(stack.back());
        stack.pop_back();
        Ref<AtspiStateSet> set(atspi_accessible_get_state_set(obj.get()));
        if (!set) continue;
        if (atspi_state_set_contains(set.get(), ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(obj.get()));
        if (obj.get() != root && !atspi_state_set_contains(set.get(), ATSPI_STATE_SHOWING)) continue;
        if (atspi_state_set_contains(set.get(), ATSPI_STATE_MANAGES_DESCENDANTS)) continue;
        auto kids = children(obj.get());
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(std::move(*it));
    }
    return nullptr;
}

AtspiAccessible* Reader::focusedElement(AtspiAccessible* app)
{
    Ref<AtspiAccessible> window(activeWindow(app));
    if (!window) return nullptr;
    if (auto* found = focusedByCollection(window.get())) return found;
    return focusedBySearch(window.get());
}

std::optional<Reader::TextSnapshot> Reader::fullText(AtspiText* text)
{
    const int count = atspi_text_get_character_count(text, error_.out());
    if (error_ || count < 0) return std::nullopt;
    gchar* s = atspi_text_get_text(text, 0, count, error_.out());
    if (error_) {
        g_free(s);
        return std::nullopt;
    }
    TextSnapshot snapshot{takeString(s), {}, count};
    snapshot.units = codepoints::TextUnits::detect(snapshot.text, count);
    return snapshot;
}

std::optional<QRectF> Reader::extents(AtspiAccessible* obj)
{
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(obj));
    if (!component) return std::nullopt;
    AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error_.out());
    if (!rect || error_) {
        g_free(rect);
        return std::nullopt;
    }
    QRectF result(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    return result;
}

AXResult Reader::documentUrl(AtspiAccessible* obj, bool asUrl)
{
    Ref<AtspiDocument> document(atspi_accessible_get_document_iface(obj));
    if (!document) return AXError::attributeUnsupported;
    // Browsers name the address "DocURL"; some toolkits use "URI".
    for (const char* key : {"DocURL", "URI"}) {
        Error error;
        gchar* value = atspi_document_get_document_attribute_value(document.get(), const_cast<gchar*>(key), error.out());
        QString url = takeString(value);
        if (!url.isEmpty()) return asUrl ? AXValue(AXURL{url}) : AXValue(url);
    }
    return AXError::noValue;
}

AXResult Reader::textRead(AtspiAccessible* obj, AtspiRole role, QStringView name)
{
    Ref<AtspiText> text(atspi_accessible_get_text_iface(obj));
    if (!text) return AXError::attributeUnsupported;
    // A password field's text is never read out.
    if (role == ATSPI_ROLE_PASSWORD_TEXT) return AXError::noValue;

    if (name == AXAttribute::value) {
        auto all = fullText(text.get());
        return all ? AXResult(AXValue(all->text)) : fail();
    }
    if (name == AXAttribute::numberOfCharacters) {
        auto all = fullText(text.get());
        return all ? AXResult(AXValue::number(double(all->text.size()))) : fail();
    }
    if (name == AXAttribute::selectedText || name == AXAttribute::selectedTextRange) {
        const int selections = atspi_text_get_n_selections(text.get(), error_.out());
        if (error_) return fail();
        int start = 0;
        int end = 0;
        if (selections > 0) {
            AtspiRange* range = atspi_text_get_selection(text.get(), 0, error_.out());
            if (!range || error_) {
                g_free(range);
                return fail();
            }
            start = std::min(range->start_offset, range->end_offset);
            end = std::max(range->start_offset, range->end_offset);
            g_free(range);
        } else {
            if (name == AXAttribute::selectedText) return AXValue(QString());
            start = end = atspi_text_get_caret_offset(text.get(), error_.out());
            if (error_ || start < 0) return fail();
        }
        auto all = fullText(text.get());
        if (!all) return fail();
        const text::Utf16Range range = all->units.toUtf16Range(all->text, start, end);
        if (name == AXAttribute::selectedTextRange) return AXValue(range);
        return AXValue(all->text.mid(range.location, range.length));
    }
    if (name == AXAttribute::visibleCharacterRange) {
        auto all = fullText(text.get());
        if (!all) return fail();
        const qsizetype count = all->count;
        qsizetype first = 0;
        qsizetype last = count;
        if (auto frame = extents(obj); frame && !frame->isEmpty()) {
            Error error;
            const int top = atspi_text_get_offset_at_point(text.get(), int(frame->left()) + 1, int(frame->top()) + 1,
                                                           ATSPI_COORD_TYPE_SCREEN, error.out());
            const int bottom = atspi_text_get_offset_at_point(text.get(), int(frame->right()) - 1,
                                                              int(frame->bottom()) - 1, ATSPI_COORD_TYPE_SCREEN,
                                                              error.out());
            if (top >= 0) first = std::min<qsizetype>(top, count);
            // The character under the lower right corner is the last one partly visible.
            if (bottom >= 0) last = std::min<qsizetype>(bottom + 1, count);
            if (last < first) last = first;
        }
        return AXValue(all->units.toUtf16Range(all->text, first, last));
    }
    return AXError::attributeUnsupported;
}

AXResult Reader::read(AtspiAccessible* obj, QStringView name)
{
    const AtspiRole role = atspi_accessible_get_role(obj, error_.out());
    if (error_) return fail();
    const bool isApp = role == ATSPI_ROLE_APPLICATION;

    if (name == AXAttribute::role || name == AXAttribute::subrole) {
        const bool multiLine = hasState(obj, ATSPI_STATE_MULTI_LINE);
        const AXRoleNames names = axRoleNames(role, multiLine);
        const QString& value = name == AXAttribute::role ? names.role : names.subrole;
        if (value.isEmpty()) return AXError::noValue;
        return AXValue(value);
    }
    if (name == AXAttribute::roleDescription) return AXValue(takeString(atspi_accessible_get_role_name(obj, error_.out())));
    if (name == AXAttribute::title) {
        QString title = takeString(atspi_accessible_get_name(obj, error_.out()));
        if (error_) return fail();
        return title.isEmpty() ? AXResult(AXError::noValue) : AXResult(AXValue(title));
    }
    if (name == AXAttribute::description) {
        QString description = takeString(atspi_accessible_get_description(obj, error_.out()));
        if (error_) return fail();
        return description.isEmpty() ? AXResult(AXError::noValue) : AXResult(AXValue(description));
    }
    if (name == AXAttribute::parent) {
        if (isApp) return AXError::noValue;
        auto* parent = atspi_accessible_get_parent(obj, error_.out());
        if (parent && atspi_accessible_get_role(parent, nullptr) == ATSPI_ROLE_DESKTOP_FRAME) {
            g_object_unref(parent);
            return AXError::noValue;
        }
        return element(parent);
    }
    if (name == AXAttribute::children || (isApp && name == AXAttribute::windows)) {
        auto kids = children(obj);
        if (error_) return fail();
        std::vector<AtspiAccessible*> raw;
        for (auto& kid : kids) raw.push_back(kid.get());
        return elements(raw);
    }
    if (isApp && (name == AXAttribute::focusedWindow || name == AXAttribute::mainWindow)) return element(activeWindow(obj));
    if (isApp && name == AXAttribute::focusedUIElement) {
        if (auto* focused = focusedElement(obj)) return element(focused);
        return AXError::noValue;
    }
    if (name == AXAttribute::window || name == AXAttribute::topLevelUIElement) {
        Ref<AtspiAccessible> current(static_cast<AtspiAccessible*>(g_object_ref(obj)));
        for (int depth = 0; depth < 256; ++depth) {
            Error error;
            if (isWindowRole(atspi_accessible_get_role(current.get(), error.out()))) {
                return element(static_cast<AtspiAccessible*>(g_object_ref(current.get())));
            }
            Ref<AtspiAccessible> parent(atspi_accessible_get_parent(current.get(), error.out()));
            if (!parent) break;
            // A top-level element is a window whatever its role (a bare Qt widget shown alone).
            if (atspi_accessible_get_role(parent.get(), nullptr) == ATSPI_ROLE_APPLICATION) {
                return element(static_cast<AtspiAccessible*>(g_object_ref(current.get())));
            }
            current = std::move(parent);
        }
        return AXError::noValue;
    }
    if (name == AXAttribute::position || name == AXAttribute::size || name == AXAttribute::frame) {
        auto frame = extents(obj);
        if (!frame) return error_ ? fail() : AXResult(AXError::attributeUnsupported);
        if (name == AXAttribute::position) return AXValue(frame->topLeft());
        if (name == AXAttribute::size) return AXValue(frame->size());
        return AXValue(*frame);
    }
    if (name == AXAttribute::focused) return AXValue::boolean(hasState(obj, ATSPI_STATE_FOCUSED));
    if (name == AXAttribute::enabled) return AXValue::boolean(hasState(obj, ATSPI_STATE_ENABLED));
    if (name == AXAttribute::minimized && isWindowRole(role)) return AXValue::boolean(hasState(obj, ATSPI_STATE_ICONIFIED));
    if (name == AXAttribute::url || name == AXAttribute::document) {
        if (!isDocumentRole(role)) return AXError::attributeUnsupported;
        return documentUrl(obj, name == AXAttribute::url);
    }
    if (name == AXAttribute::placeholderValue) {
        GHashTable* attributes = atspi_accessible_get_attributes(obj, error_.out());
        if (!attributes) return fail();
        const auto* value = static_cast<const gchar*>(g_hash_table_lookup(attributes, "placeholder-text"));
        AXResult result = value ? AXResult(AXValue(QString::fromUtf8(value))) : AXResult(AXError::noValue);
        g_hash_table_unref(attributes);
        return result;
    }
    if (name == AXAttribute::value) {
        Ref<AtspiValue> value(atspi_accessible_get_value_iface(obj));
        if (value) {
            const double current = atspi_value_get_current_value(value.get(), error_.out());
            return error_ ? fail() : AXResult(AXValue::number(current));
        }
    }
    if (name == AXAttribute::value || name == AXAttribute::selectedText || name == AXAttribute::selectedTextRange
        || name == AXAttribute::numberOfCharacters || name == AXAttribute::visibleCharacterRange) {
        return textRead(obj, role, name);
    }
    return AXError::attributeUnsupported;
}

AXResult Reader::readParameterized(AtspiAccessible* obj, QStringView name, const AXValue& parameter)
{
    const bool isString = name == AXParameterizedAttribute::stringForRange;
    const bool isAttributed = name == AXParameterizedAttribute::attributedStringForRange;
    const bool isBounds = name == AXParameterizedAttribute::boundsForRange;
    if (!isString && !isAttributed && !isBounds) return AXError::parameterizedAttributeUnsupported;
    const auto range = parameter.range();
    if (!range || range->location < 0 || range->length < 0) return AXError::illegalArgument;
    Ref<AtspiText> text(atspi_accessible_get_text_iface(obj));
    if (!text) return AXError::parameterizedAttributeUnsupported;
    const AtspiRole role = atspi_accessible_get_role(obj, error_.out());
    if (role == ATSPI_ROLE_PASSWORD_TEXT && !isBounds) return AXError::noValue;
    auto all = fullText(text.get());
    if (!all) return fail();
    if (range->end() > all->text.size()) return AXError::illegalArgument;
    if (isString) return AXValue(all->text.mid(range->location, range->length));
    if (isAttributed) return AXValue(AXAttributedString{all->text.mid(range->location, range->length)});

    const auto [start, end] = all->units.fromUtf16Range(all->text, *range);
    AtspiRect* rect = atspi_text_get_range_extents(text.get(), int(start), int(end), ATSPI_COORD_TYPE_SCREEN,
                                                   error_.out());
    if (!rect || error_) {
        g_free(rect);
        return fail();
    }
    QRectF bounds(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    return AXValue(bounds);
}

AXError Reader::write(AtspiAccessible* obj, QStringView name, const AXValue& value)
{
    // Toolkits on this desktop expose their full tree without being asked: these requests have
    // nothing to switch on and succeed as they are.
    if (name == AXAttribute::enhancedUserInterface || name == AXAttribute::manualAccessibility) return AXError::success;
    if (name == AXAttribute::value) {
        Ref<AtspiValue> iface(atspi_accessible_get_value_iface(obj));
        auto number = value.number();
        if (!iface || !number) return AXError::attributeUnsupported;
        if (!atspi_value_set_current_value(iface.get(), *number, error_.out())) return errorFrom(error_.error);
        return AXError::success;
    }
    if (name == AXAttribute::selectedTextRange) {
        Ref<AtspiText> text(atspi_accessible_get_text_iface(obj));
        auto range = value.range();
        if (!text) return AXError::attributeUnsupported;
        if (!range || range->location < 0 || range->length < 0) return AXError::illegalArgument;
        auto all = fullText(text.get());
        if (!all) return errorFrom(error_.error);
        if (range->end() > all->text.size()) return AXError::illegalArgument;
        const auto [start, end] = all->units.fromUtf16Range(all->text, *range);
        const int selections = atspi_text_get_n_selections(text.get(), error_.out());
        gboolean done = FALSE;
        if (start == end) {
            for (int i = selections - 1; i >= 0; --i) atspi_text_remove_selection(text.get(), i, nullptr);
            done = atspi_text_set_caret_offset(text.get(), int(start), error_.out());
        } else if (selections > 0) {
            done = atspi_text_set_selection(text.get(), 0, int(start), int(end), error_.out());
        } else {
            done = atspi_text_add_selection(text.get(), int(start), int(end), error_.out());
        }
        if (error_) return errorFrom(error_.error);
        return done ? AXError::success : AXError::failure;
    }
    if (name == AXAttribute::focused) {
        Ref<AtspiComponent> component(atspi_accessible_get_component_iface(obj));
        if (!component) return AXError::attributeUnsupported;
        if (!value.boolean().value_or(false)) return AXError::success;
        if (!atspi_component_grab_focus(component.get(), error_.out())) {
            return error_ ? errorFrom(error_.error) : AXError::failure;
        }
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

AXResult Reader::readSystemWide(QStringView name)
{
    if (name == AXAttribute::role) return AXValue(AXRole::systemWide);
    if (name != AXAttribute::focusedApplication && name != AXAttribute::focusedUIElement) return AXError::attributeUnsupported;
    // The front application is the one whose window is active.
    auto* desktop = worker_.desktop();
    for (auto& app : children(desktop)) {
        for (auto& window : children(app.get())) {
            if (!hasState(window.get(), ATSPI_STATE_ACTIVE)) continue;
            if (name == AXAttribute::focusedApplication) return element(static_cast<AtspiAccessible*>(g_object_ref(app.get())));
            if (auto* focused = focusedElement(app.get())) return element(focused);
            return AXError::noValue;
        }
    }
    return AXError::noValue;
}

} // namespace

AtspiAccessibility::AtspiAccessibility() : worker_(std::make_unique<Worker>()) {}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::isProcessTrusted() const { return worker_->connected(); }

bool AtspiAccessibility::isProcessTrustedWithOptions(bool) { return worker_->connected(); }

AXElement AtspiAccessibility::systemWideElement() { return AXElement::make(0, AXElement::kSystemWideNode); }

AXElement AtspiAccessibility::applicationElement(std::int32_t processIdentifier)
{
    return AXElement::make(processIdentifier, AXElement::kApplicationNode);
}

double AtspiAccessibility::timeoutFor(const AXElement& element) const
{
    if (element.messagingTimeout() > 0) return element.messagingTimeout();
    if (processWideTimeout_.load() > 0) return processWideTimeout_.load();
    return kDefaultMessagingTimeout;
}

AXResult AtspiAccessibility::send(const AXElement& element, std::function<AXResult(Worker&, double)> message)
{
    if (element.isNull()) return AXError::illegalArgument;
    if (!worker_->connected()) return AXError::apiDisabled;
    const double timeout = timeoutFor(element);
    // A read makes a few messages; each carries the time-out, and the caller stops waiting once
    // the time-out has passed, whatever the worker is still doing.
    auto result = worker_->call(
        [worker = worker_.get(), message = std::move(message), timeout] {
            worker->setTimeout(timeout);
            return message(*worker, timeout);
        },
        timeout);
    return result ? *result : AXResult(AXError::cannotComplete);
}

AXResult AtspiAccessibility::attribute(const AXElement& element, QStringView name)
{
    const QString key = name.toString();
    if (element.isSystemWide()) {
        return send(element, [key](Worker& worker, double) { return Reader(worker).readSystemWide(key); });
    }
    return send(element, [element, key](Worker& worker, double) -> AXResult {
        AXError reason = AXError::invalidUIElement;
        auto* obj = worker.resolve(element, reason);
        if (!obj) return reason;
        return Reader(worker).read(obj, key);
    });
}

AXResult AtspiAccessibility::parameterizedAttribute(const AXElement& element, QStringView name,
                                                    const AXValue& parameter)
{
    if (element.isSystemWide()) return AXError::parameterizedAttributeUnsupported;
    const QString key = name.toString();
    return send(element, [element, key, parameter](Worker& worker, double) -> AXResult {
        AXError reason = AXError::invalidUIElement;
        auto* obj = worker.resolve(element, reason);
        if (!obj) return reason;
        return Reader(worker).readParameterized(obj, key, parameter);
    });
}

AXError AtspiAccessibility::setAttribute(const AXElement& element, QStringView name, const AXValue& value)
{
    if (element.isSystemWide()) return AXError::attributeUnsupported;
    const QString key = name.toString();
    AXResult result = send(element, [element, key, value](Worker& worker, double) -> AXResult {
        AXError reason = AXError::invalidUIElement;
        auto* obj = worker.resolve(element, reason);
        if (!obj) return reason;
        const AXError error = Reader(worker).write(obj, key, value);
        if (error != AXError::success) return error;
        return AXValue::boolean(true);
    });
    return result.succeeded() ? AXError::success : result.error();
}

AXError AtspiAccessibility::setMessagingTimeout(const AXElement& element, double seconds)
{
    if (element.isNull() || !(seconds >= 0)) return AXError::illegalArgument;
    if (element.isSystemWide()) processWideTimeout_.store(seconds);
    else element.storeMessagingTimeout(seconds);
    return AXError::success;
}

std::optional<std::int32_t> AtspiAccessibility::processIdentifier(const AXElement& element)
{
    if (element.isNull() || element.isSystemWide()) return std::nullopt;
    return element.ownerPid();
}

} // namespace lq
