// A single read's asks of many elements at once: the texts, children and embedded objects a
// browser's document is expanded from (one object character per paragraph, one per link), sent
// together with the tree read's messages instead of one after the other.

#include "platform/linux/atspi/AtspiRoles.h"
#include "platform/linux/atspi/AtspiTreeReader.h"
#include "platform/linux/atspi/CodePointOffsets.h"

namespace lq::atspi {

std::vector<std::optional<QString>> TreeReader::texts(const std::vector<Obj>& objs, bool withRoles)
{
    std::vector<std::optional<QString>> out(objs.size());
    if (objs.empty()) return out;
    runAsSingleRead(objs.front().bus, [&] {
        for (std::size_t i = 0; i < objs.size(); ++i) {
            const Obj& obj = objs[i];
            if (obj.isNull()) continue;
            if (withRoles && !bus_.recentRole(obj)) {
                send(obj, kAccessibleIface, "GetRole", nullptr, "(u)", [this, obj](GVariant* reply, const GError*) {
                    if (!reply) return;
                    guint32 value = 0;
                    g_variant_get(reply, "(u)", &value);
                    bus_.rememberRole(obj, value);
                });
            }
            // An element known to offer no text is not asked; any other answers with its text or
            // with an error (the text is what tells it offers the interface).
            if (const auto known = bus_.knownInterfaces(obj); known && !(*known & kText)) continue;
            send(obj, kTextIface, "GetText", g_variant_new("(ii)", gint32(0), gint32(-1)), "(s)", [&out, i](GVariant* reply, const GError*) {
                if (!reply) return;
                const gchar* s = nullptr;
                g_variant_get(reply, "(&s)", &s);
                // Taken where the reader's own ask would take it: read whole in one ask, with no
                // surrogate pair (its units need no count of their own).
                QString text = QString::fromUtf8(s ? s : "");
                if (!text.isEmpty() && codepoints::count(text) == text.size()) out[i] = std::move(text);
            });
        }
    });
    return out;
}

std::vector<std::optional<std::vector<Obj>>> TreeReader::children(const std::vector<Obj>& objs)
{
    std::vector<std::optional<std::vector<Obj>>> out(objs.size());
    if (objs.empty()) return out;
    runAsSingleRead(objs.front().bus, [&] {
        for (std::size_t i = 0; i < objs.size(); ++i) {
            // What may hold countless children (a sheet's cells) is listed by the reader's own ask.
            const auto role = bus_.recentRole(objs[i]);
            if (!role || mayHoldCountlessChildren(*role)) continue;
            send(objs[i], kAccessibleIface, "GetChildren", nullptr, "(a(so))", [&out, i](GVariant* reply, const GError*) {
                if (reply) out[i] = objsFrom(reply);
            });
        }
    });
    return out;
}

std::vector<std::vector<Obj>> TreeReader::embedded(const std::vector<std::pair<Obj, std::vector<std::int32_t>>>& elements)
{
    std::vector<std::vector<Obj>> out(elements.size());
    if (elements.empty()) return out;
    for (std::size_t e = 0; e < elements.size(); ++e) out[e].resize(elements[e].second.size());
    // Each object's three asks in turn (its link's index, the link, the link's object), every
    // object's at once.
    runAsSingleRead(elements.front().first.bus, [&] {
        for (std::size_t e = 0; e < elements.size(); ++e) {
            const Obj& obj = elements[e].first;
            for (std::size_t k = 0; k < elements[e].second.size(); ++k) {
                Obj* slot = &out[e][k];
                send(obj, kHypertextIface, "GetLinkIndex", g_variant_new("(i)", elements[e].second[k]), "(i)",
                     [this, obj, slot](GVariant* reply, const GError*) {
                         gint32 link = -1;
                         if (reply) g_variant_get(reply, "(i)", &link);
                         if (link < 0) return;
                         send(obj, kHypertextIface, "GetLink", g_variant_new("(i)", link), "((so))",
                              [this, slot](GVariant* linkRef, const GError*) {
                                  if (!linkRef) return;
                                  Variant linkObj(g_variant_get_child_value(linkRef, 0));
                                  const Obj hyperlink = objFrom(linkObj.get());
                                  if (hyperlink.isNull()) return;
                                  send(hyperlink, kHyperlinkIface, "GetObject", g_variant_new("(i)", gint32(0)), "((so))",
                                       [slot](GVariant* child, const GError*) {
                                           if (!child) return;
                                           Variant childObj(g_variant_get_child_value(child, 0));
                                           *slot = objFrom(childObj.get());
                                       });
                              });
                     });
            }
        }
    });
    return out;
}

std::vector<std::optional<QRectF>> TreeReader::rangeExtents(
    const std::vector<std::pair<Obj, std::pair<std::int32_t, std::int32_t>>>& ranges)
{
    std::vector<std::optional<QRectF>> out(ranges.size());
    if (ranges.empty()) return out;
    runAsSingleRead(ranges.front().first.bus, [&] {
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const auto& [obj, range] = ranges[i];
            send(obj, kTextIface, "GetRangeExtents",
                 g_variant_new("(iiu)", gint32(range.first), gint32(range.second), guint32(ATSPI_COORD_TYPE_SCREEN)), "(iiii)",
                 [&out, i](GVariant* reply, const GError*) {
                     if (!reply) return;
                     gint32 x = 0, y = 0, w = 0, h = 0;
                     g_variant_get(reply, "(iiii)", &x, &y, &w, &h);
                     out[i] = QRectF(x, y, w, h);
                 });
        }
    });
    return out;
}

} // namespace lq::atspi
