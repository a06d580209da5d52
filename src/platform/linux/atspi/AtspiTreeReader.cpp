#include "platform/linux/atspi/AtspiTreeReader.h"

#include "platform/AccessibilityNames.h"
#include "platform/linux/atspi/AtspiEmbeddedText.h"
#include "platform/linux/atspi/AtspiRoles.h"

namespace lq::atspi {

namespace {
const std::pair<std::string, std::string> kNoToolkit;
} // namespace

void TreeReader::send(const Obj& obj, const char* iface, const char* method, GVariant* params, const char* replyType,
                      Reply done)
{
    Queued call{obj, iface, method, params ? g_variant_ref_sink(params) : nullptr, replyType, std::move(done)};
    if (inFlight_ >= inFlightAllowed(obj.bus)) {
        queue_.push_back(std::move(call));
        return;
    }
    dispatch(std::move(call));
}

void TreeReader::dispatch(Queued call)
{
    const int ms = std::min(deadline_.remainingMs(), ReadDeadline(messageTimeout_).remainingMs());
    GDBusConnection* connection = bus_.connection();
    if (ms <= 0 || !connection || g_cancellable_is_cancelled(cancel_)) {
        // Past the deadline nothing more is asked: what is missing is left out of the snapshot.
        if (call.params) g_variant_unref(call.params);
        return;
    }
    ++inFlight_;
    auto* sent = new Sent{this, call.obj.bus, std::move(call.done)};
    g_dbus_connection_call(connection, call.obj.bus.c_str(), call.obj.path.c_str(), call.iface, call.method, call.params,
                           call.replyType ? G_VARIANT_TYPE(call.replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, ms,
                           cancel_, &TreeReader::finished, sent);
    if (call.params) g_variant_unref(call.params);
}

void TreeReader::finished(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
    TreeReader* self = sent->self;
    Error error;
    Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    --self->inFlight_;
    const bool cancelled = error && g_error_matches(error.error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (!cancelled) {
        self->bus_.answered(sent->bus, !reply && errorFrom(error.error) == AXError::cannotComplete);
        sent->done(reply.get(), error.error);
    }
    self->sendQueued();
}

int TreeReader::inFlightAllowed(const std::string& bus) const
{
    if (singleRead_) return kInFlightOfSingleRead;
    // An application answers its messages in turn: a single read (the selection a user waits
    // for) would otherwise wait behind the whole batch of a tree read.
    return bus_.answeringSingleReads(bus) ? kInFlightBesideSingleReads : kInFlight;
}

void TreeReader::sendQueued()
{
    while (!queue_.empty() && inFlight_ < inFlightAllowed(queue_.front().obj.bus)) {
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        dispatch(std::move(next));
    }
}

AXTreeSnapshot TreeReader::read(const Obj& root)
{
    if (!bus_.connection() || root.isNull() || !bus_.mayCall(root.bus)) return {};
    run([&] { visit(root, 0); });
    return std::move(snapshot_);
}

void TreeReader::run(const std::function<void()>& start)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    cancel_ = g_cancellable_new();
    start();
    while ((inFlight_ > 0 || !queue_.empty()) && deadline_.remainingMs() > 0) {
        sendQueued(); // a message dropped past its time-out leaves nothing in flight to wake the loop
        if (inFlight_ == 0) break;
        g_main_context_iteration(context, TRUE);
    }
    // Whatever is still out is abandoned; its callbacks run here before the read's state goes.
    g_cancellable_cancel(cancel_);
    for (Queued& left : queue_)
        if (left.params) g_variant_unref(left.params);
    queue_.clear();
    while (inFlight_ > 0) g_main_context_iteration(context, TRUE);
    g_object_unref(cancel_);
    cancel_ = nullptr;
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

void TreeReader::runAsSingleRead(const std::string& bus, const std::function<void()>& start)
{
    if (!bus_.connection() || !bus_.mayCall(bus)) return;
    singleRead_ = true;
    bus_.singleReadSent(bus);
    run(start);
    bus_.singleReadAnswered(bus);
}

void TreeReader::visit(const Obj& obj, int depth)
{
    auto element = std::make_shared<Element>();
    element->obj = obj;
    element->handle = bus_.handle(obj, reader_.pidOf(obj.bus));
    element->depth = depth;
    send(obj, kAccessibleIface, "GetRole", nullptr, "(u)", [this, element](GVariant* reply, const GError* error) {
        if (reply) {
            guint32 value = 0;
            g_variant_get(reply, "(u)", &value);
            element->role = value;
        } else {
            element->roleError = errorFrom(error);
        }
        if (--element->waiting == 0) classified(element);
    });
    send(obj, kAccessibleIface, "GetState", nullptr, "(au)", [this, element](GVariant* reply, const GError* error) {
        if (reply) {
            element->states = statesFrom(reply);
        } else {
            element->statesError = errorFrom(error);
        }
        if (--element->waiting == 0) classified(element);
    });
}

void TreeReader::classified(const ElementPtr& element)
{
    // GTK 4 marks only its windows showing: whether an element below is shown (not on a page
    // behind another, not in a closed bar) its size tells, nothing where it is not.
    if (element->depth > 0 && !element->drawn && element->states && element->states->has(ATSPI_STATE_VISIBLE)
        && !element->states->has(ATSPI_STATE_SHOWING)) {
        const auto& toolkit = toolkitOf(element->obj.bus);
        if (marksOnlyWindowsShowing(toolkit.first, toolkit.second)) {
            send(element->obj, kComponentIface, "GetExtents", g_variant_new("(u)", guint32(ATSPI_COORD_TYPE_WINDOW)),
                 "((iiii))", [this, element](GVariant* reply, const GError*) {
                     gint32 x = 0, y = 0, width = 1, height = 1;
                     // Without a place of its own (a stack's page) its children tell.
                     if (reply) g_variant_get(reply, "((iiii))", &x, &y, &width, &height);
                     element->drawn = width > 0 && height > 0;
                     classified(element);
                 });
            return;
        }
    }
    AXResult hidden = element->roleError;
    AXResult role = element->roleError;
    AXResult subrole = element->roleError;
    if (element->role) {
        const std::uint32_t r = *element->role;
        const bool isApp = r == ATSPI_ROLE_APPLICATION;
        const AXRoleNames names = axRoleNames(r, element->states && element->states->has(ATSPI_STATE_MULTI_LINE));
        role = names.role.isEmpty() ? AXResult(AXError::noValue) : AXResult(AXValue(names.role));
        subrole = names.subrole.isEmpty() ? AXResult(AXError::noValue) : AXResult(AXValue(names.subrole));
        if (!element->states) hidden = element->statesError;
        else if (element->drawn) hidden = AXValue::boolean(!*element->drawn);
        else
            hidden = AXValue::boolean(!isApp
                                      && !(element->states->has(ATSPI_STATE_SHOWING)
                                           && element->states->has(ATSPI_STATE_VISIBLE)));
    }
    store(element, AXAttribute::hidden, hidden);
    store(element, AXAttribute::role, role);
    store(element, AXAttribute::subrole, subrole);
    if (request_.enters && !request_.enters(hidden, role, subrole)) return;
    const QStringList names =
        request_.attributesFor ? request_.attributesFor(role.string().value_or(QString())) : QStringList();
    // What is not drawn at all (a Qt editor's tab bar with one document, its closed message
    // bar) says nothing of the document: it reads as empty, as if it were not there.
    if (element->depth > 0 && element->role && element->states
        && (notDrawn(*element->role, element->states->has(ATSPI_STATE_VISIBLE)) || element->drawn == false)) {
        for (const QString& name : names) store(element, name, AXError::noValue);
        if (element->depth < request_.maxDepth) store(element, AXAttribute::children, AXValue(std::vector<AXElement>{}));
        return;
    }
    if (!element->role) {
        for (const QString& name : names) store(element, name, element->roleError);
        if (element->depth < request_.maxDepth) store(element, AXAttribute::children, element->roleError);
        return;
    }
    if (mayHoldCountlessChildren(*element->role)) return readCountable(element, names);
    readAttributes(element, names);
    if (element->depth < request_.maxDepth) readAllChildren(element);
}

void TreeReader::readAttributes(const ElementPtr& element, const QStringList& names)
{
    for (const QString& name : names) readAttribute(element, name);
}

void TreeReader::readCountable(const ElementPtr& element, const QStringList& names)
{
    send(element->obj, kPropertiesIface, "Get", g_variant_new("(ss)", kAccessibleIface, "ChildCount"), "(v)",
         [this, element, names](GVariant* reply, const GError*) {
             std::int32_t count = 0;
             if (reply) {
                 Variant inner(g_variant_get_child_value(reply, 0));
                 Variant value(g_variant_get_variant(inner.get()));
                 if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT32)) count = g_variant_get_int32(value.get());
             }
             const bool entered = element->depth < request_.maxDepth;
             if (count <= kChildrenAskedAtOnce) {
                 readAttributes(element, names);
                 if (entered) readAllChildren(element);
                 return;
             }
             withInterfaces(element, [this, element, names, count, entered](unsigned interfaces) {
                 if (interfaces & kTable) return readSheet(element, names);
                 readAttributes(element, names);
                 if (entered) readFirstChildren(element, std::min(count, std::max(0, request_.maxChildren)));
             });
         });
}

void TreeReader::readAttribute(const ElementPtr& element, const QString& name)
{
    if (name == AXAttribute::title) readString(element, name, "Name");
    else if (name == AXAttribute::description) readString(element, name, "Description");
    else if (name == AXAttribute::value || name == AXAttribute::selectedText) readValue(element, name);
    else if (name == AXAttribute::placeholderValue) {
        send(element->obj, kAccessibleIface, "GetAttributes", nullptr, "(a{ss})",
             [this, element, name](GVariant* reply, const GError* error) {
                 if (!reply) return store(element, name, errorFrom(error));
                 Variant attributes(g_variant_get_child_value(reply, 0));
                 const gchar* value = nullptr;
                 if (!g_variant_lookup(attributes.get(), "placeholder-text", "&s", &value))
                     return store(element, name, AXError::noValue);
                 store(element, name, AXValue(QString::fromUtf8(value)));
             });
    } else if (name == AXAttribute::help) {
        store(element, name, AXError::attributeUnsupported); // AT-SPI has no help text
    }
    // Any other name is left to the walk's own read.
}

void TreeReader::readString(const ElementPtr& element, const QString& name, const char* property)
{
    send(element->obj, kPropertiesIface, "Get", g_variant_new("(ss)", kAccessibleIface, property), "(v)",
         [this, element, name](GVariant* reply, const GError* error) {
             if (!reply) return store(element, name, errorFrom(error));
             Variant inner(g_variant_get_child_value(reply, 0));
             Variant value(g_variant_get_variant(inner.get()));
             if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return store(element, name, AXError::noValue);
             const QString text = QString::fromUtf8(g_variant_get_string(value.get(), nullptr));
             const auto& toolkit = looksLikeTypeName(text) ? toolkitOf(element->obj.bus) : kNoToolkit;
             if (text.isEmpty() || namesUnlabelledElementsByType(toolkit.first, toolkit.second))
                 return store(element, name, AXError::noValue);
             store(element, name, AXValue(text));
         });
}

const std::pair<std::string, std::string>& TreeReader::toolkitOf(const std::string& bus)
{
    if (auto known = toolkits_.find(bus); known != toolkits_.end()) return known->second;
    return toolkits_.emplace(bus, reader_.toolkitOf(bus)).first->second;
}

void TreeReader::withInterfaces(const ElementPtr& element, std::function<void(unsigned)> then)
{
    if (auto known = bus_.knownInterfaces(element->obj)) return then(*known);
    send(element->obj, kAccessibleIface, "GetInterfaces", nullptr, "(as)",
         [this, element, then = std::move(then)](GVariant* reply, const GError*) {
             if (!reply) return then(0); // not remembered: a later read asks again
             const unsigned bits = interfacesFrom(reply);
             bus_.rememberInterfaces(element->obj, bits);
             then(bits);
         });
}

void TreeReader::readValue(const ElementPtr& element, const QString& name)
{
    withInterfaces(element, [this, element, name](unsigned interfaces) {
        if (name == AXAttribute::value && (interfaces & kValue)) {
            send(element->obj, kPropertiesIface, "Get", g_variant_new("(ss)", kValueIface, "CurrentValue"), "(v)",
                 [this, element, name](GVariant* reply, const GError* error) {
                     if (!reply) return store(element, name, errorFrom(error));
                     Variant inner(g_variant_get_child_value(reply, 0));
                     Variant value(g_variant_get_variant(inner.get()));
                     if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_DOUBLE))
                         return store(element, name, AXError::noValue);
                     store(element, name, AXValue::number(g_variant_get_double(value.get())));
                 });
            return;
        }
        readText(element, name, interfaces);
    });
}

void TreeReader::readWholeText(const ElementPtr& element, std::function<void(std::optional<QString>, qsizetype, AXError)> done)
{
    send(element->obj, kPropertiesIface, "Get", g_variant_new("(ss)", kTextIface, "CharacterCount"), "(v)",
         [this, element, done = std::move(done)](GVariant* reply, const GError* error) mutable {
             if (!reply) return done(std::nullopt, 0, errorFrom(error));
             Variant inner(g_variant_get_child_value(reply, 0));
             Variant value(g_variant_get_variant(inner.get()));
             if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT32) || g_variant_get_int32(value.get()) < 0)
                 return done(std::nullopt, 0, AXError::noValue);
             const gint32 count = g_variant_get_int32(value.get());
             send(element->obj, kTextIface, "GetText", g_variant_new("(ii)", gint32(0), count), "(s)",
                  [done = std::move(done), count](GVariant* text, const GError* failure) {
                      if (!text) return done(std::nullopt, 0, errorFrom(failure));
                      const gchar* s = nullptr;
                      g_variant_get(text, "(&s)", &s);
                      done(QString::fromUtf8(s ? s : ""), count, AXError::success);
                  });
         });
}

void TreeReader::readText(const ElementPtr& element, const QString& name, unsigned interfaces)
{
    if (!(interfaces & kText)) return store(element, name, AXError::attributeUnsupported);
    // A password field's text is never read out.
    if (element->role == std::uint32_t(ATSPI_ROLE_PASSWORD_TEXT)) return store(element, name, AXError::noValue);
    if (name == AXAttribute::value) {
        readWholeText(element, [this, element, name](std::optional<QString> text, qsizetype, AXError error) {
            // A text of objects only is its children's (Reader::textRead); one with text of its own
            // beside them is left to the walk's own read, which expands them.
            if (text && !(element->role && isDocumentRole(*element->role)) && EmbeddedText::isOnlyObjects(*text))
                return store(element, name, AXError::noValue);
            if (text && EmbeddedText::hasObjects(*text)) return;
            store(element, name, text ? AXResult(AXValue(*text)) : AXResult(error));
        });
        return;
    }
    if (element->role && !reportsTextSelection(*element->role))
        return store(element, name, AXError::attributeUnsupported);
    send(element->obj, kTextIface, "GetNSelections", nullptr, "(i)", [this, element, name](GVariant* reply, const GError* error) {
        if (!reply) return store(element, name, errorFrom(error));
        gint32 selections = 0;
        g_variant_get(reply, "(i)", &selections);
        if (selections <= 0) return store(element, name, AXValue(QString()));
        send(element->obj, kTextIface, "GetSelection", g_variant_new("(i)", gint32(0)), "(ii)",
             [this, element, name](GVariant* range, const GError* failure) {
                 if (!range) return store(element, name, errorFrom(failure));
                 gint32 a = 0, b = 0;
                 g_variant_get(range, "(ii)", &a, &b);
                 readWholeText(element, [this, element, name, start = std::min(a, b), end = std::max(a, b)](
                                            std::optional<QString> text, qsizetype count, AXError error) {
                     if (!text) return store(element, name, error);
                     if (EmbeddedText::hasObjects(*text)) return; // the walk's own read resolves it
                     const auto units = codepoints::TextUnits::detect(*text, count);
                     const text::Utf16Range r = units.toUtf16Range(*text, start, end);
                     store(element, name, AXValue(text->mid(r.location, r.length)));
                 });
             });
    });
}

void TreeReader::readAllChildren(const ElementPtr& element)
{
    send(element->obj, kAccessibleIface, "GetChildren", nullptr, "(a(so))", [this, element](GVariant* reply, const GError* error) {
        if (!reply) return store(element, AXAttribute::children, errorFrom(error));
        storeChildren(element, objsFrom(reply));
    });
}

void TreeReader::readFirstChildren(const ElementPtr& element, std::int32_t count)
{
    // A sheet's cells are made as they are asked for: only those the walk visits, one by one.
    struct Gathered {
        std::vector<Obj> kids;
        std::int32_t waiting = 0;
    };
    auto gathered = std::make_shared<Gathered>();
    gathered->kids.resize(std::size_t(count));
    gathered->waiting = count;
    if (count == 0) return storeChildren(element, {});
    for (std::int32_t i = 0; i < count; ++i) {
        send(element->obj, kAccessibleIface, "GetChildAtIndex", g_variant_new("(i)", i), "((so))",
             [this, element, gathered, i](GVariant* reply, const GError*) {
                 if (reply) {
                     Variant child(g_variant_get_child_value(reply, 0));
                     gathered->kids[std::size_t(i)] = objFrom(child.get());
                 }
                 if (--gathered->waiting > 0) return;
                 std::vector<Obj> kids;
                 for (Obj& kid : gathered->kids)
                     if (!kid.isNull()) kids.push_back(std::move(kid));
                 storeChildren(element, kids);
             });
    }
}

void TreeReader::storeChildren(const ElementPtr& element, const std::vector<Obj>& kids)
{
    std::vector<AXElement> handles;
    handles.reserve(kids.size());
    for (const Obj& kid : kids) handles.push_back(bus_.handle(kid, reader_.pidOf(kid.bus)));
    store(element, AXAttribute::children, AXValue(std::move(handles)));
    const std::size_t n = std::min<std::size_t>(kids.size(), std::size_t(std::max(0, request_.maxChildren)));
    for (std::size_t i = 0; i < n; ++i) visit(kids[i], element->depth + 1);
}

} // namespace lq::atspi
