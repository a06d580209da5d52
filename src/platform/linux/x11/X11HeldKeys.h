#pragma once
// Which keys the user still holds while we send synthetic keys, told apart from our own.
//
// X keeps one key state per master keyboard: once XTEST has released a modifier the user holds,
// the server's state says "up" whatever the user's hand does. XInput2 raw key events still tell
// each press and release with the slave device it came from: a physical keyboard's are the
// user's; the XTEST keyboard carries our keys and those of other XTEST clients, so there the
// events we announced through expectOwn are ours and every other one is somebody else's.
//
// Thread model: one caller at a time (X11KeyboardEvents calls it under its own lock). The
// follower has a connection of its own; raw events are selected only between follow and
// stillHeld, so nothing queues up in between.

#include <functional>
#include <set>
#include <vector>

typedef struct _XDisplay Display;

namespace lq {

class X11HeldKeys {
public:
    /// Connects to the display named by $DISPLAY; inert (isValid false) without XInput 2.
    X11HeldKeys();
    ~X11HeldKeys();
    X11HeldKeys(const X11HeldKeys&) = delete;
    X11HeldKeys& operator=(const X11HeldKeys&) = delete;

    bool isValid() const { return display_ != nullptr; }

    /// Starts following the keys `keysDownNow` names (X key codes, asked of the server once every
    /// later key event is reported to us, so that a release in between is never missed).
    void follow(const std::function<std::set<unsigned>()>& keysDownNow);
    bool isFollowing() const;
    /// A key event of ours, about to go out through XTEST: not the user's.
    void expectOwn(unsigned keycode, bool down);
    /// Of the followed keys, those the user has not let go since follow (pressed again counts as
    /// held); stops following. Every key event the server handled before the call is counted.
    std::set<unsigned> stillHeld();

private:
    struct Own {
        unsigned keycode;
        bool down;
    };
    void select(bool raw);
    /// Drops the events read so far (raw ones included).
    void discardEvents();
    /// Applies one raw event: ours are consumed from own_, others update held_.
    void apply(int sourceDevice, unsigned keycode, bool down);

    Display* display_ = nullptr;
    int opcode_ = 0;
    std::set<int> xtestKeyboards_;
    std::set<unsigned> followed_;
    std::set<unsigned> held_;
    std::vector<Own> own_;
};

} // namespace lq
