#include "platform/shell/keysahead.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QLoggingCategory>
#include <QWidget>

#if FK_HAVE_XCB
#include <xcb/xcb.h>

#include <deque>
#include <utility>
#endif

Q_LOGGING_CATEGORY(lcKeysAhead, "fendrake.shell.keysahead", QtWarningMsg)

namespace shell {

#if FK_HAVE_XCB

namespace {

static_assert(sizeof(xcb_key_press_event_t) == 32, "a key event is sent as the 32 bytes of X");

constexpr uint8_t kSentByAClient = 0x80;
// Keys noted at most: more than anyone types between two turns of the message loop.
constexpr std::size_t kNotedKeys = 64;

bool sameKey(const xcb_key_press_event_t &a, const xcb_key_press_event_t &b)
{
    return (a.response_type & ~kSentByAClient) == (b.response_type & ~kSentByAClient) &&
           a.detail == b.detail && a.time == b.time && a.state == b.state && a.event == b.event;
}

// The keys the X server handed to the program that Qt has not delivered yet: Qt turns every
// X event that is there into an event of its own before it delivers the first of them, so
// keys typed right after the one that opens a dialog wait in Qt's queue, and are dropped
// once the dialog blocks their window. A key is delivered once Qt delivers it or input
// typed after it.
class Journal : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit Journal(QObject *parent) : QObject(parent)
    {
        s_instance = this;
        QCoreApplication::instance()->installNativeEventFilter(this);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~Journal() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        s_instance = nullptr;
    }

    static Journal *instance() { return s_instance; }

    std::deque<xcb_key_press_event_t> takeUndelivered() { return std::exchange(m_keys, {}); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != QByteArrayLiteral("xcb_generic_event_t"))
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // Keys of the server only: those sent by a client come back from a dialog's
        // KeysAhead.
        if (event->response_type == XCB_KEY_PRESS || event->response_type == XCB_KEY_RELEASE) {
            m_keys.push_back(*reinterpret_cast<const xcb_key_press_event_t *>(event));
            if (m_keys.size() > kNotedKeys)
                m_keys.pop_front();
        }
        return false;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            if (event->spontaneous() && !m_keys.empty())
                delivered(quint32(static_cast<const QInputEvent *>(event)->timestamp()));
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Input of the window system's time at delivered: every key up to it is delivered too.
    void delivered(quint32 at)
    {
        while (!m_keys.empty() && qint32(m_keys.front().time - at) <= 0)
            m_keys.pop_front();
    }

    static inline Journal *s_instance = nullptr;
    std::deque<xcb_key_press_event_t> m_keys;
};

} // namespace

// Watches the X events as they come from the server, before Qt turns them into its own.
class KeysAhead::Filter : public QAbstractNativeEventFilter
{
public:
    // undelivered: keys handed over before the dialog came up that Qt will drop.
    Filter(xcb_connection_t *connection, xcb_window_t dialog,
           std::deque<xcb_key_press_event_t> undelivered)
        : m_connection(connection), m_dialog(dialog), m_waiting(std::move(undelivered))
    {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (m_stage == Stage::Done || eventType != QByteArrayLiteral("xcb_generic_event_t"))
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type & ~kSentByAClient) {
        case XCB_FOCUS_IN: {
            const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
            // Counted as the platform plugin counts it: focus that only follows the pointer
            // is no focus.
            if (m_stage == Stage::Waiting && focus->event == m_dialog &&
                focus->detail != XCB_NOTIFY_DETAIL_POINTER)
                handOn();
            return false;
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            return key(*reinterpret_cast<const xcb_key_press_event_t *>(event));
        default:
            return false;
        }
    }

private:
    enum class Stage
    {
        Waiting, // the dialog has not got the keyboard: keys wait
        Handing, // keys are on their way to the dialog: later keys go behind them
        Done,    // every key went: the window system's order holds again
    };

    // True: the key is taken out of Qt's way.
    bool key(const xcb_key_press_event_t &key)
    {
        if (key.response_type & kSentByAClient) {
            // One of ours back from the server: the keys after it follow in their order.
            if (!m_sent.empty() && sameKey(m_sent.front(), key)) {
                m_sent.pop_front();
                if (m_sent.empty() && m_stage == Stage::Handing)
                    m_stage = Stage::Done;
            }
            return false;
        }
        // A key for the dialog itself: it has the keyboard, whether or not its focus event
        // was seen.
        if (m_stage == Stage::Waiting && key.event == m_dialog)
            handOn();
        switch (m_stage) {
        case Stage::Waiting:
            m_waiting.push_back(key);
            return true;
        case Stage::Handing:
            send(key);
            return true;
        case Stage::Done:
            break;
        }
        return false;
    }

    void handOn()
    {
        qCDebug(lcKeysAhead) << "the dialog has the keyboard;" << m_waiting.size()
                             << "keys typed ahead";
        m_stage = m_waiting.empty() ? Stage::Done : Stage::Handing;
        for (const xcb_key_press_event_t &key : m_waiting)
            send(key);
        m_waiting.clear();
    }

    // Through the server again, to the window it went to: the platform plugin gives a key
    // to the window that has the keyboard, now the dialog. The server keeps the order.
    void send(const xcb_key_press_event_t &key)
    {
        xcb_send_event(m_connection, false, key.event, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&key));
        xcb_flush(m_connection);
        m_sent.push_back(key);
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_dialog;
    Stage m_stage = Stage::Waiting;
    std::deque<xcb_key_press_event_t> m_waiting;
    std::deque<xcb_key_press_event_t> m_sent;
};

KeysAhead::KeysAhead(QWidget *dialog)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    const auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!dialog || !x11 || !x11->connection())
        return;
    std::deque<xcb_key_press_event_t> undelivered;
    if (Journal *journal = Journal::instance())
        undelivered = journal->takeUndelivered();
    m_filter = std::make_unique<Filter>(x11->connection(), xcb_window_t(dialog->winId()),
                                        std::move(undelivered));
    app->installNativeEventFilter(m_filter.get());
}

void WatchTypedKeys()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!Journal::instance() && app && app->nativeInterface<QNativeInterface::QX11Application>())
        new Journal(app);
}

KeysAhead::~KeysAhead()
{
    if (m_filter && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
}

#else

class KeysAhead::Filter
{
};

void WatchTypedKeys() {}

KeysAhead::KeysAhead(QWidget *) {}

KeysAhead::~KeysAhead() = default;

#endif

} // namespace shell
