#pragma once

// Keys typed while a dialog comes up reach it in the order they were typed. Until the window
// manager gives the new dialog the keyboard, the X server hands keys to the window that had
// it, which the dialog now blocks, and Qt drops input to a blocked window before any event
// filter of the program sees it: keys handed over before the dialog showed and not yet
// delivered, and keys typed until it has the keyboard. These are taken where the window
// system hands them to the program, and sent to the dialog once it has the keyboard, ahead
// of the keys typed after them.

#include <memory>

class QWidget;

namespace shell {

// Starts, once for the program, to note the keys the window system hands to the program until
// Qt has delivered them (or input after them), so that a dialog coming up finds the keys
// handed over before it that Qt will drop. Call once the application object exists.
void WatchTypedKeys();

class KeysAhead
{
public:
    // From now on, keys typed into the program's other windows wait for dialog (made and not
    // yet shown, so that no key goes astray between its show and its focus), after those
    // handed over and not yet delivered. Keys that still wait when this ends are dropped:
    // the dialog they were typed for is gone. Does nothing where the window system hands keys
    // only to the window that has the keyboard (other platforms than X11, offscreen).
    explicit KeysAhead(QWidget *dialog);
    ~KeysAhead();
    KeysAhead(const KeysAhead &) = delete;
    KeysAhead &operator=(const KeysAhead &) = delete;

private:
    class Filter;
    std::unique_ptr<Filter> m_filter;
};

} // namespace shell
