// The text holding the selection inside a focused document that names no focused text: an office
// presentation marks the document focused at once and the paragraph being edited only in its own
// time, often after a press that follows a drag.

#include "platform/linux/atspi/AtspiReader.h"
#include "platform/linux/atspi/AtspiRoles.h"

namespace lq::atspi {
namespace {

// A slide holds a few shapes of a few paragraphs each: the search ends well before this.
constexpr int kHolderSearchBudget = 400;

bool isDocumentOfAnyKind(std::uint32_t role)
{
    return isDocumentRole(role) || role == ATSPI_ROLE_DOCUMENT_PRESENTATION || role == ATSPI_ROLE_DOCUMENT_SPREADSHEET;
}

} // namespace

bool Reader::holdsSelection(const Obj& obj)
{
    if (!(interfaces(obj) & kText) || intCall(obj, kTextIface, "GetNSelections", nullptr).value_or(0) <= 0) return false;
    Variant range = call(obj, kTextIface, "GetSelection", g_variant_new("(i)", gint32(0)), "(ii)");
    if (!range) return false;
    gint32 start = 0, end = 0;
    g_variant_get(range.get(), "(ii)", &start, &end);
    return start != end;
}

Obj Reader::documentSelectionHolder(const Obj& focused)
{
    const auto focusedRole = role(focused);
    if (!focusedRole || !isDocumentOfAnyKind(*focusedRole) || (interfaces(focused) & kText)) return focused;
    // Depth first through the shown elements, as the focus search goes; what makes its children as
    // they are asked for (a sheet's cells) is not entered.
    std::vector<Obj> stack{focused};
    for (int visited = 0; !stack.empty() && visited < kHolderSearchBudget && deadline_.remainingMs() > 0; ++visited) {
        Obj obj = std::move(stack.back());
        stack.pop_back();
        if (!(obj == focused)) {
            const auto set = states(obj);
            if (!set || !set->has(ATSPI_STATE_SHOWING) || set->has(ATSPI_STATE_MANAGES_DESCENDANTS)) continue;
            if (holdsSelection(obj)) return obj;
        }
        auto kids = children(obj);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(std::move(*it));
    }
    return focused;
}

} // namespace lq::atspi
