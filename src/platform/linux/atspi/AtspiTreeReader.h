#pragma once
// A read of a whole subtree with its messages sent together. Internal to the AT-SPI implementation.

#include "platform/linux/atspi/AtspiReader.h"
#include "platform/linux/atspi/AtspiSheet.h"

#include <deque>
#include <map>
#include <functional>
#include <memory>

namespace lq::atspi {

// A tree read: the messages for a whole subtree go out together, each sent as soon as what it
// depends on has arrived, so the walk costs about one round trip per level instead of a dozen per
// element. The replies come back on a context of this read's own, iterated by the calling thread
// alone (no event loop of the process sees them). The values are those `Reader::read` gives.
class TreeReader {
public:
    /// `timeout` bounds the whole read; `messageTimeout` (the element's messaging time-out) each message.
    TreeReader(AtspiAccessibility::Bus& bus, const AXTreeRequest& request, double timeout, double messageTimeout)
        : bus_(bus), request_(request), deadline_(timeout), messageTimeout_(messageTimeout), reader_(bus, timeout)
    {
    }

    AXTreeSnapshot read(const Obj& root);

    /// A sheet's (a table of countless cells) selected cells, else its cursor's: their text and place.
    std::optional<SheetSelection> sheetSelection(const Obj& table);

    // The asks of a single read (AtspiTreeReaderEmbedded.cpp), each answered as the reader's own
    // one-element ask is, for many elements at once: a page's hundreds of paragraphs cost a few
    // round trips instead of a few each. Their messages go out ahead of tree reads' (a user waits).
    /// The texts of `objs` in one ask each (none where one offers no text or its text must be read
    /// otherwise); `withRoles`: their roles asked and remembered on the way.
    std::vector<std::optional<QString>> texts(const std::vector<Obj>& objs, bool withRoles);
    /// The children of each of `objs` (none where one may hold countless children or did not answer).
    std::vector<std::optional<std::vector<Obj>>> children(const std::vector<Obj>& objs);
    /// For each element, the children its object characters (at these code point offsets) stand
    /// for, through Hypertext (null where one is not known).
    std::vector<std::vector<Obj>> embedded(const std::vector<std::pair<Obj, std::vector<std::int32_t>>>& elements);
    /// The screen extents of each range (code point offsets, end excluded) of an element's text;
    /// none where one did not answer.
    std::vector<std::optional<QRectF>> rangeExtents(const std::vector<std::pair<Obj, std::pair<std::int32_t, std::int32_t>>>& ranges);

private:
    class Sheet; // AtspiTreeReaderSheet.cpp
    using Reply = std::function<void(GVariant* reply, const GError* error)>;
    struct Sent {
        TreeReader* self;
        std::string bus;
        Reply done;
    };
    struct Queued {
        Obj obj;
        const char* iface;
        const char* method;
        GVariant* params;
        const char* replyType;
        Reply done;
    };
    // One element's first two answers, gathered before its role is known.
    struct Element {
        Obj obj;
        AXElement handle;
        int depth = 0;
        int waiting = 2;
        std::optional<std::uint32_t> role;
        std::optional<States> states;
        AXError roleError = AXError::noValue;
        AXError statesError = AXError::noValue;
        /// Whether it takes room in its window, where its states cannot tell (GTK 4).
        std::optional<bool> drawn;
    };
    using ElementPtr = std::shared_ptr<Element>;

    // Messages in flight at once: enough to keep an application busy, few enough for the bus's
    // limit of pending replies per connection.
    static constexpr int kInFlight = 64;
    // ... and while the application answers single reads, few enough not to hold them up.
    static constexpr int kInFlightBesideSingleReads = 2;
    // ... and for a single read's own asks: as many as the bus takes.
    static constexpr int kInFlightOfSingleRead = 96;

    void send(const Obj& obj, const char* iface, const char* method, GVariant* params, const char* replyType, Reply done);
    void dispatch(Queued call);
    int inFlightAllowed(const std::string& bus) const;
    void sendQueued();
    static void finished(GObject* source, GAsyncResult* result, gpointer data);

    /// Sends what `start` asks, then answers the replies until none is out or the time is up.
    void run(const std::function<void()>& start);
    /// `run` for a single read's asks: they count as one of its messages to `bus` while out.
    void runAsSingleRead(const std::string& bus, const std::function<void()>& start);

    void visit(const Obj& obj, int depth);
    void classified(const ElementPtr& element);
    void readAttributes(const ElementPtr& element, const QStringList& names);
    void readCountable(const ElementPtr& element, const QStringList& names);
    void readSheet(const ElementPtr& element, const QStringList& names);
    void readAttribute(const ElementPtr& element, const QString& name);
    void readString(const ElementPtr& element, const QString& name, const char* property);
    void readValue(const ElementPtr& element, const QString& name);
    void readText(const ElementPtr& element, const QString& name, unsigned interfaces);
    void readWholeText(const ElementPtr& element, std::function<void(std::optional<QString>, qsizetype, AXError)> done);
    void readAllChildren(const ElementPtr& element);
    void readFirstChildren(const ElementPtr& element, std::int32_t count);
    void storeChildren(const ElementPtr& element, const std::vector<Obj>& kids);
    void withInterfaces(const ElementPtr& element, std::function<void(unsigned)> then);
    /// The toolkit of the application on `bus` (asked once a read).
    const std::pair<std::string, std::string>& toolkitOf(const std::string& bus);
    void store(const ElementPtr& element, const QString& name, AXResult result)
    {
        snapshot_.store(element->handle, name, std::move(result));
    }

    AtspiAccessibility::Bus& bus_;
    const AXTreeRequest& request_;
    ReadDeadline deadline_;
    const double messageTimeout_;
    Reader reader_; // the bus daemon's answers (process ids), cached by the bus
    AXTreeSnapshot snapshot_;
    GCancellable* cancel_ = nullptr;
    int inFlight_ = 0;
    std::deque<Queued> queue_;
    std::map<std::string, std::pair<std::string, std::string>> toolkits_;
    bool singleRead_ = false;
};

} // namespace lq::atspi
