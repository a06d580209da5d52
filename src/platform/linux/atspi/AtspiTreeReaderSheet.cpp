// A tree read's sheets: tables of countless cells, asked through their Table and Selection
// interfaces with the tree read's messages (several out at once), never by listing children.

#include "platform/AccessibilityNames.h"
#include "platform/linux/atspi/AtspiTreeReader.h"
#include "platform/linux/atspi/RememberedObjects.h"

namespace lq::atspi {
namespace {

// The address box lies a few single-child levels into the formula bar beside the sheet.
constexpr int kAddressBoxDepth = 12;
// Only the view's first eight children are checked for a tool bar: firstToolBar stops at index 8.
// A formula bar at index 8 or later is therefore not found, and cursorNamed answers none.
constexpr std::int32_t kFormulaBarSiblings = 8;

/// Each sheet's address box, once found.
RememberedObjects& addressBoxes()
{
    // A function-local static, built on first use and shared by every tree read, so a box found in
    // one read is reused in the next. Entries are keyed by the table object, and readAddress
    // forgets a box that stops answering.
    static RememberedObjects boxes(32);
    return boxes;
}

} // namespace

// Implements SheetSource on top of the reader's send, with every answer delivered through a
// callback. Callbacks that touch members capture shared_from_this, which keeps the Sheet alive
// until its last reply comes back, so instances must be made with make_shared. The Sheet holds the
// TreeReader by reference, so its messages must all be answered within that reader's run.
class TreeReader::Sheet final : public SheetSource, public std::enable_shared_from_this<Sheet> {
public:
    Sheet(TreeReader& reader, Obj table) : reader_(reader), table_(std::move(table)) {}

    void extents(std::function<void(std::optional<QRect>)> done) override { extentsOf(table_, std::move(done)); }

    void cellAtPoint(QPoint point, std::function<void(std::optional<SheetCell>)> done) override
    {
        // The object at a screen point becomes a row and column through cellOf. A missing reply,
        // or a null object in it, answers none.
        reader_.send(table_, kComponentIface, "GetAccessibleAtPoint",
                     g_variant_new("(iiu)", gint32(point.x()), gint32(point.y()), guint32(ATSPI_COORD_TYPE_SCREEN)),
                     "((so))", [this, self = shared_from_this(), done = std::move(done)](GVariant* reply, const GError*) mutable {
                         const Obj cell = reply ? objectIn(reply) : Obj{};
                         if (cell.isNull()) return done(std::nullopt);
                         cellOf(cell, std::move(done));
                     });
    }

    // Two messages in turn: GetAccessibleAt for the cell's object, then GetText over the whole
    // text (0 to -1). An empty text answers an empty string rather than none; only a missing reply
    // or a missing cell gives none.
    void cellText(SheetCell cell, std::function<void(std::optional<QString>)> done) override
    {
        cellAt(cell, [this, self = shared_from_this(), done = std::move(done)](Obj obj) mutable {
            if (obj.isNull()) return done(std::nullopt);
            reader_.send(obj, kTextIface, "GetText", g_variant_new("(ii)", gint32(0), gint32(-1)), "(s)",
                         [done = std::move(done)](GVariant* reply, const GError*) {
                             if (!reply) return done(std::nullopt);
                             const gchar* s = nullptr;
                             g_variant_get(reply, "(&s)", &s);
                             done(QString::fromUtf8(s ? s : ""));
                         });
        });
    }

    void cellExtents(SheetCell cell, std::function<void(std::optional<QRect>)> done) override
    {
        cellAt(cell, [this, self = shared_from_this(), done = std::move(done)](Obj obj) mutable {
            if (obj.isNull()) return done(std::nullopt);
            extentsOf(obj, std::move(done));
        });
    }

    // Reads the Selection interface's NSelectedChildren property through Properties.Get. The (v)
    // reply is unwrapped twice, first the tuple's child and then the variant's content, and any
    // value that is not an int32 answers none.
    void selectedCount(std::function<void(std::optional<std::int32_t>)> done) override
    {
        reader_.send(table_, kPropertiesIface, "Get", g_variant_new("(ss)", kSelectionIface, "NSelectedChildren"), "(v)",
                     [done = std::move(done)](GVariant* reply, const GError*) {
                         if (!reply) return done(std::nullopt);
                         Variant inner(g_variant_get_child_value(reply, 0));
                         Variant value(g_variant_get_variant(inner.get()));
                         if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT32)) return done(std::nullopt);
                         done(g_variant_get_int32(value.get()));
                     });
    }

    // The index-th selected child of the table, turned into a row and column by cellOf.
    void selectedCell(std::int32_t index, std::function<void(std::optional<SheetCell>)> done) override
    {
        reader_.send(table_, kSelectionIface, "GetSelectedChild", g_variant_new("(i)", gint32(index)), "((so))",
                     [this, self = shared_from_this(), done = std::move(done)](GVariant* reply, const GError*) mutable {
                         const Obj cell = reply ? objectIn(reply) : Obj{};
                         if (cell.isNull()) return done(std::nullopt);
                         cellOf(cell, std::move(done));
                     });
    }

    // Answers whether the cell's state set has FOCUSED. Any failed step in between (cell lookup or
    // GetState) gives none instead of false.
    void cellFocused(SheetCell cell, std::function<void(std::optional<bool>)> done) override
    {
        cellAt(cell, [this, self = shared_from_this(), done = std::move(done)](Obj obj) mutable {
            if (obj.isNull()) return done(std::nullopt);
            reader_.send(obj, kAccessibleIface, "GetState", nullptr, "(au)", [done = std::move(done)](GVariant* reply, const GError*) {
                if (!reply) return done(std::nullopt);
                done(statesFrom(reply).has(ATSPI_STATE_FOCUSED));
            });
        });
    }

    // A remembered box is read straight away. Otherwise the search chains: three parent steps,
    // then the first tool bar among the view's first eight children, then the first text or entry
    // along a first-child chain of up to twelve levels. The box is remembered before its text is
    // read.
    void cursorNamed(std::function<void(std::optional<SheetCell>)> done) override
    {
        if (auto known = addressBoxes().find(table_)) return readAddress(*known, std::move(done));
        // LibreOffice names the cursor's cell in the address box at the start of its formula bar,
        // a tool bar beside the sheet's view, three levels above the sheet.
        parentOf(table_, 3, [this, self = shared_from_this(), done = std::move(done)](Obj view) mutable {
            if (view.isNull()) return done(std::nullopt);
            firstToolBar(view, 0, [this, self, done = std::move(done)](Obj bar) mutable {
                if (bar.isNull()) return done(std::nullopt);
                firstText(bar, 0, [this, self, done = std::move(done)](Obj box) mutable {
                    if (box.isNull()) return done(std::nullopt);
                    addressBoxes().remember(table_, box);
                    readAddress(box, std::move(done));
                });
            });
        });
    }

private:
    // The box's text is turned into a cell by cellNamed. A failed reply forgets the cached box, so
    // that a stale object is not asked again on later reads.
    void readAddress(const Obj& box, std::function<void(std::optional<SheetCell>)> done)
    {
        reader_.send(box, kTextIface, "GetText", g_variant_new("(ii)", gint32(0), gint32(-1)), "(s)",
                     [this, self = shared_from_this(), box, done = std::move(done)](GVariant* reply, const GError*) {
                         // A box that no longer answers is looked for again at the next read.
                         if (!reply) {
                             addressBoxes().forget(table_);
                             return done(std::nullopt);
                         }
                         const gchar* s = nullptr;
                         g_variant_get(reply, "(&s)", &s);
                         done(cellNamed(QString::fromUtf8(s ? s : "")));
                     });
    }

    // Walks up one Get Parent message per level. For example, levels 3 sends three messages in
    // turn, while levels 0 answers obj itself without sending any. A failed reply, a value that is
    // not (so), or a null parent at any level answers a null Obj.
    void parentOf(const Obj& obj, int levels, std::function<void(Obj)> done)
    {
        if (levels == 0) return done(obj);
        reader_.send(obj, kPropertiesIface, "Get", g_variant_new("(ss)", kAccessibleIface, "Parent"), "(v)",
                     [this, self = shared_from_this(), levels, done = std::move(done)](GVariant* reply, const GError*) mutable {
                         if (!reply) return done(Obj{});
                         Variant inner(g_variant_get_child_value(reply, 0));
                         Variant value(g_variant_get_variant(inner.get()));
                         if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(so)"))) return done(Obj{});
                         const Obj up = objFrom(value.get());
                         if (up.isNull()) return done(Obj{});
                         parentOf(up, levels - 1, std::move(done));
                     });
    }

    // A missing reply answers a null Obj, which the callers take as the end of their search.
    void childAt(const Obj& obj, std::int32_t index, std::function<void(Obj)> done)
    {
        reader_.send(obj, kAccessibleIface, "GetChildAtIndex", g_variant_new("(i)", index), "((so))",
                     [done = std::move(done)](GVariant* reply, const GError*) { done(reply ? objectIn(reply) : Obj{}); });
    }

    // Answers the raw role number, or none when the reply is missing.
    void roleOf(const Obj& obj, std::function<void(std::optional<std::uint32_t>)> done)
    {
        reader_.send(obj, kAccessibleIface, "GetRole", nullptr, "(u)", [done = std::move(done)](GVariant* reply, const GError*) {
            if (!reply) return done(std::nullopt);
            guint32 role = 0;
            g_variant_get(reply, "(u)", &role);
            done(role);
        });
    }

    /// The first tool bar among `view`'s children from `index` on.
    void firstToolBar(const Obj& view, std::int32_t index, std::function<void(Obj)> done)
    {
        // Stops the sibling scan at the bound; a null child, as at the end of the children, stops
        // it as well.
        if (index >= kFormulaBarSiblings) return done(Obj{});
        childAt(view, index, [this, self = shared_from_this(), view, index, done = std::move(done)](Obj kid) mutable {
            if (kid.isNull()) return done(Obj{});
            roleOf(kid, [this, self, view, index, kid, done = std::move(done)](std::optional<std::uint32_t> role) mutable {
                // A failed role ask gives nullopt, which never equals a role, so the scan moves on
                // to the next sibling instead of stopping.
                if (role == std::uint32_t(ATSPI_ROLE_TOOL_BAR)) return done(kid);
                firstToolBar(view, index + 1, std::move(done));
            });
        });
    }

    /// The text field reached from `obj` through first children.
    void firstText(const Obj& obj, int depth, std::function<void(Obj)> done)
    {
        // Each step costs two messages in turn (child, then role), so a search that finds nothing
        // sends up to 24 messages before answering null.
        if (depth >= kAddressBoxDepth) return done(Obj{});
        childAt(obj, 0, [this, self = shared_from_this(), depth, done = std::move(done)](Obj kid) mutable {
            if (kid.isNull()) return done(Obj{});
            roleOf(kid, [this, self, depth, kid, done = std::move(done)](std::optional<std::uint32_t> role) mutable {
                // Either role ends the search; any other role, or a failed role ask, goes one
                // level deeper through the first child.
                if (role == std::uint32_t(ATSPI_ROLE_TEXT) || role == std::uint32_t(ATSPI_ROLE_ENTRY)) return done(kid);
                firstText(kid, depth + 1, std::move(done));
            });
        });
    }

    // The reply's first child is the (so) object reference.
    static Obj objectIn(GVariant* reply)
    {
        Variant reference(g_variant_get_child_value(reply, 0));
        return objFrom(reference.get());
    }

    // A negative answer counts as none as well as a missing reply, so a -1 index or row never
    // reaches a SheetCell.
    static std::optional<std::int32_t> intIn(GVariant* reply)
    {
        if (!reply) return std::nullopt;
        gint32 value = 0;
        g_variant_get(reply, "(i)", &value);
        if (value < 0) return std::nullopt;
        return value;
    }

    // The reply is a nested struct ((iiii)) of screen x, y, width and height.
    void extentsOf(const Obj& obj, std::function<void(std::optional<QRect>)> done)
    {
        reader_.send(obj, kComponentIface, "GetExtents", g_variant_new("(u)", guint32(ATSPI_COORD_TYPE_SCREEN)),
                     "((iiii))", [done = std::move(done)](GVariant* reply, const GError*) {
                         if (!reply) return done(std::nullopt);
                         gint32 x = 0, y = 0, w = 0, h = 0;
                         g_variant_get(reply, "((iiii))", &x, &y, &w, &h);
                         done(QRect(x, y, w, h));
                     });
    }

    // Asks the table itself for the object at the cell's row and column. A missing reply answers a
    // null Obj.
    void cellAt(SheetCell cell, std::function<void(Obj)> done)
    {
        reader_.send(table_, kTableIface, "GetAccessibleAt", g_variant_new("(ii)", gint32(cell.row), gint32(cell.column)),
                     "((so))", [done = std::move(done)](GVariant* reply, const GError*) {
                         done(reply ? objectIn(reply) : Obj{});
                     });
    }

    /// The row and column of one of the table's cells, from its place among the table's children.
    void cellOf(const Obj& cell, std::function<void(std::optional<SheetCell>)> done)
    {
        // First the cell's index among the table's children, then its row and its column, both
        // asked at once from that index.
        reader_.send(cell, kAccessibleIface, "GetIndexInParent", nullptr, "(i)",
                     [this, self = shared_from_this(), done = std::move(done)](GVariant* reply, const GError*) mutable {
                         const auto index = intIn(reply);
                         if (!index) return done(std::nullopt);
                         // Shared by both replies, and answered once, after the second of them
                         // arrives, whichever comes first. For example, the row arrives as 4
                         // (waiting 1), then the column as 2 (waiting 0), which gives SheetCell{4,
                         // 2}; a missing or negative value in either gives none.
                         struct Place {
                             std::optional<std::int32_t> row, column;
                             int waiting = 2;
                             std::function<void(std::optional<SheetCell>)> done;
                             void answered()
                             {
                                 if (--waiting > 0) return;
                                 if (!row || !column) return done(std::nullopt);
                                 done(SheetCell{*row, *column});
                             }
                         };
                         auto place = std::make_shared<Place>();
                         place->done = std::move(done);
                         reader_.send(table_, kTableIface, "GetRowAtIndex", g_variant_new("(i)", *index), "(i)",
                                      [place](GVariant* row, const GError*) {
                                          place->row = intIn(row);
                                          place->answered();
                                      });
                         reader_.send(table_, kTableIface, "GetColumnAtIndex", g_variant_new("(i)", *index), "(i)",
                                      [place](GVariant* column, const GError*) {
                                          place->column = intIn(column);
                                          place->answered();
                                      });
                     });
    }

    TreeReader& reader_;
    Obj table_;
};

// Every name other than value is read as any element's attribute is. The value comes from the
// sheet's visible text, built through a Sheet on this reader.
void TreeReader::readSheet(const ElementPtr& element, const QStringList& names)
{
    for (const QString& name : names) {
        if (name != AXAttribute::value) {
            readAttribute(element, name);
            continue;
        }
        // The store happens later, when visibleText answers during the run; the element is held by
        // its shared pointer until then. No text stores noValue.
        SheetReads::visibleText(std::make_shared<Sheet>(*this, element->obj), [this, element](std::optional<QString> text) {
            store(element, AXAttribute::value, text ? AXResult(AXValue(*text)) : AXResult(AXError::noValue));
        });
    }
    // Its cells' text is its value: the walk does not go through them (each is made as it is asked for).
    if (element->depth < request_.maxDepth) store(element, AXAttribute::children, AXValue(std::vector<AXElement>{}));
}

// Reads the selected cells (or the cursor's cell) outside a tree walk, using a run of its own.
std::optional<SheetSelection> TreeReader::sheetSelection(const Obj& table)
{
    std::optional<SheetSelection> selection;
    // Without a connection, with a null table, or when the table's bus may not be called, nothing
    // is sent and the answer is none.
    if (!bus_.connection() || table.isNull() || !bus_.mayCall(table.bus)) return selection;
    // run returns once no message is out or the time is up. selection is captured by reference, so
    // an answer that has not come by then leaves it none.
    run([&] {
        SheetReads::selection(std::make_shared<Sheet>(*this, table), [&selection](std::optional<SheetSelection> found) {
            selection = std::move(found);
        });
    });
    return selection;
}

} // namespace lq::atspi
