// A tree read's sheets: tables of countless cells, asked through their Table and Selection
// interfaces with the tree read's messages (several out at once), never by listing children.

#include "platform/AccessibilityNames.h"
#include "platform/linux/atspi/AtspiTreeReader.h"

namespace lq::atspi {

class TreeReader::Sheet final : public SheetSource, public std::enable_shared_from_this<Sheet> {
public:
    Sheet(TreeReader& reader, Obj table) : reader_(reader), table_(std::move(table)) {}

    void extents(std::function<void(std::optional<QRect>)> done) override { extentsOf(table_, std::move(done)); }

    void cellAtPoint(QPoint point, std::function<void(std::optional<SheetCell>)> done) override
    {
        reader_.send(table_, kComponentIface, "GetAccessibleAtPoint",
                     g_variant_new("(iiu)", gint32(point.x()), gint32(point.y()), guint32(ATSPI_COORD_TYPE_SCREEN)),
                     "((so))", [this, self = shared_from_this(), done = std::move(done)](GVariant* reply, const GError*) mutable {
                         const Obj cell = reply ? objectIn(reply) : Obj{};
                         if (cell.isNull()) return done(std::nullopt);
                         cellOf(cell, std::move(done));
                     });
    }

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

    void selectedCell(std::int32_t index, std::function<void(std::optional<SheetCell>)> done) override
    {
        reader_.send(table_, kSelectionIface, "GetSelectedChild", g_variant_new("(i)", gint32(index)), "((so))",
                     [this, self = shared_from_this(), done = std::move(done)](GVariant* reply, const GError*) mutable {
                         const Obj cell = reply ? objectIn(reply) : Obj{};
                         if (cell.isNull()) return done(std::nullopt);
                         cellOf(cell, std::move(done));
                     });
    }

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

private:
    static Obj objectIn(GVariant* reply)
    {
        Variant reference(g_variant_get_child_value(reply, 0));
        return objFrom(reference.get());
    }

    static std::optional<std::int32_t> intIn(GVariant* reply)
    {
        if (!reply) return std::nullopt;
        gint32 value = 0;
        g_variant_get(reply, "(i)", &value);
        if (value < 0) return std::nullopt;
        return value;
    }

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
        reader_.send(cell, kAccessibleIface, "GetIndexInParent", nullptr, "(i)",
                     [this, self = shared_from_this(), done = std::move(done)](GVariant* reply, const GError*) mutable {
                         const auto index = intIn(reply);
                         if (!index) return done(std::nullopt);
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

void TreeReader::readSheet(const ElementPtr& element, const QStringList& names)
{
    for (const QString& name : names) {
        if (name != AXAttribute::value) {
            readAttribute(element, name);
            continue;
        }
        SheetReads::visibleText(std::make_shared<Sheet>(*this, element->obj), [this, element](std::optional<QString> text) {
            store(element, AXAttribute::value, text ? AXResult(AXValue(*text)) : AXResult(AXError::noValue));
        });
    }
    // Its cells' text is its value: the walk does not go through them (each is made as it is asked for).
    if (element->depth < request_.maxDepth) store(element, AXAttribute::children, AXValue(std::vector<AXElement>{}));
}

std::optional<SheetSelection> TreeReader::sheetSelection(const Obj& table)
{
    std::optional<SheetSelection> selection;
    if (!bus_.connection() || table.isNull() || !bus_.mayCall(table.bus)) return selection;
    run([&] {
        SheetReads::selection(std::make_shared<Sheet>(*this, table), [&selection](std::optional<SheetSelection> found) {
            selection = std::move(found);
        });
    });
    return selection;
}

} // namespace lq::atspi
