/*
 * Turns a Qt key code and modifiers into a key-down KeyEvent. keysymForViewKey finds an X keysym
 * by trying, in order, the shifted US symbols, the named keys, Help, F1 to F16 and printable
 * ASCII. keyCodeFor then maps that keysym to the platform key code, and each Qt modifier becomes
 * an event flag. localKeyMonitor wraps this for a view window and hands each translatable key to
 * the floating panels' local dispatch. No state is shared: both tables are constant.
 */
#include "platform/linux/x11/X11ViewKeys.h"

#include "platform/FloatingPanel.h"
#include "platform/linux/common/X11KeyMap.h"
#include "ui/Events.h"

#include <X11/keysym.h>

#include <array>
#include <utility>

namespace lq::x11keys {
namespace {

// A US layout's shifted symbols and the unshifted keysym of their key.
constexpr std::array<std::pair<int, unsigned long>, 21> kShifted{{
    {'!', XK_1}, {'@', XK_2}, {'#', XK_3}, {'$', XK_4}, {'%', XK_5}, {'^', XK_6}, {'&', XK_7},
    {'*', XK_8}, {'(', XK_9}, {')', XK_0}, {'_', XK_minus}, {'+', XK_equal}, {'{', XK_bracketleft},
    {'}', XK_bracketright}, {'|', XK_backslash}, {':', XK_semicolon}, {'"', XK_apostrophe},
    {'<', XK_comma}, {'>', XK_period}, {'?', XK_slash}, {'~', XK_grave},
}};

// Qt's names of the keys that are not characters.
constexpr std::array<std::pair<int, unsigned long>, 15> kNamed{{
    {Qt::Key_Escape, XK_Escape}, {Qt::Key_Tab, XK_Tab}, {Qt::Key_Backtab, XK_Tab},
    {Qt::Key_Backspace, XK_BackSpace}, {Qt::Key_Return, XK_Return}, {Qt::Key_Enter, XK_KP_Enter},
    {Qt::Key_Delete, XK_Delete}, {Qt::Key_Home, XK_Home}, {Qt::Key_End, XK_End},
    {Qt::Key_PageUp, XK_Page_Up}, {Qt::Key_PageDown, XK_Page_Down}, {Qt::Key_Left, XK_Left},
    {Qt::Key_Up, XK_Up}, {Qt::Key_Right, XK_Right}, {Qt::Key_Down, XK_Down},
}};

std::optional<unsigned long> keysymForViewKey(int qtKey)
{
    // The shifted symbols come before the ASCII fallback. Otherwise '!' (0x21), being printable,
    // would come out as its own keysym instead of XK_1, the key that types it.
    for (const auto& [key, sym] : kShifted)
        if (key == qtKey) return sym;
    for (const auto& [key, sym] : kNamed)
        if (key == qtKey) return sym;
    if (qtKey == Qt::Key_Help) return XK_Help;
    // Both ranges are contiguous, so the offset carries over: Qt::Key_F3 gives XK_F1 + 2, which is
    // XK_F3.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F16) return XK_F1 + (qtKey - Qt::Key_F1);
    // Printable ASCII keys carry their keysym's value (letters in upper case).
    if (qtKey >= 0x20 && qtKey <= 0x7e) return static_cast<unsigned long>(qtKey);
    // Keys outside every rule above, such as Qt::Key_Insert, get no keysym and so no event.
    return std::nullopt;
}

} // namespace

std::optional<KeyEvent> keyEventForViewKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const auto sym = keysymForViewKey(qtKey);
    if (!sym) return std::nullopt;
    // A keysym can still lack a position in the key table, and then no event is made either.
    const auto code = keyCodeFor(*sym);
    if (!code) return std::nullopt;
    std::uint64_t flags = 0;
    // Meta is what Qt reports for Super on X11, so it becomes Command; the checks are independent,
    // so several flags can be set at once.
    if (modifiers & Qt::MetaModifier) flags |= EventFlags::maskCommand;
    if (modifiers & Qt::ControlModifier) flags |= EventFlags::maskControl;
    if (modifiers & Qt::AltModifier) flags |= EventFlags::maskAlternate;
    if (modifiers & Qt::ShiftModifier) flags |= EventFlags::maskShift;
    if (modifiers & Qt::KeypadModifier) flags |= EventFlags::maskNumericPad;
    return KeyEvent{.type = EventType::keyDown, .keyCode = *code, .flags = flags};
}

std::optional<KeyEvent> keyEventForView(const ui::KeyEvent& key)
{
    return keyEventForViewKey(key.key, key.modifiers);
}

std::function<bool(const ui::KeyEvent&)> localKeyMonitor(FloatingPanels& panels)
{
    // The closure holds `panels` by reference, so the FloatingPanels must outlive the returned
    // function.
    return [&panels](const ui::KeyEvent& key) {
        const std::optional<KeyEvent> event = keyEventForView(key);
        // Keys that do not translate yield false here. True comes only when a key translates and
        // dispatchLocalKey answers false.
        return event && !panels.dispatchLocalKey(*event);
    };
}

} // namespace lq::x11keys
