#pragma once

// The single-instance hand-over "WM_ORLENBY": a second start of the program hands its
// locate-file name to the copy that already runs.
//
// One local socket per user, named after the message and the user id, in the user's
// private runtime folder and open to that user only (the peer's user id is checked as
// well). On each connection the receiver announces its main window's class name and
// caption; the sender decides from them whether this is a running copy, then sends the
// locate-file name (at most 255 characters) and waits at most 1,000 ms for the reply:
// 1 taken, 2 taken and the car located; 0 means no answer.
//
// Frames are QDataStream (Qt 6.4 format): announcement = quint32 magic, QString class name,
// QString caption; request = QString file name; reply = qint32.
//
// A hand-over to the receiver listening in this same process (the login applying its own
// File switch) calls that receiver's handler directly instead of going through the socket.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace shell {

inline constexpr char HandOverMessageName[] = "WM_ORLENBY";

// Replies of the receiver.
enum HandOverReply : qint32
{
    NoAnswer = 0,
    Taken = 1,
    TakenAndLocated = 2
};

// The channel's full path: <runtime folder>/WM_ORLENBY-<uid>.
QString HandOverChannelName();

// The receiving side, owned by the main window.
class HandOverReceiver : public QObject
{
    Q_OBJECT
public:
    using CaptionProvider = std::function<QString()>;
    // Applies a locate-file name; returns Taken or TakenAndLocated.
    using Handler = std::function<int(const QString &fileName)>;

    HandOverReceiver(const QString &className, CaptionProvider caption, Handler handler,
                     QObject *parent = nullptr);
    ~HandOverReceiver() override;

    // Starts listening. False when another live process of this user holds the channel
    // (a channel left behind by an ended process is taken over).
    bool listen();
    bool isListening() const;
    // Stops taking hand-overs (a program about to end): a second start then runs on its own.
    void close();

    QString announcedClassName() const;
    QString announcedCaption() const;
    // Runs the handler for a locate-file name (cut to 255 characters); NoAnswer when it
    // throws.
    int apply(const QString &fileName);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    QString m_className;
    CaptionProvider m_caption;
    Handler m_handler;
    std::unique_ptr<QLocalServer> m_server;
};

// The sending side: FindAppWindow, then SendFileToWindow on the same connection.
class HandOverSender
{
public:
    HandOverSender();
    ~HandOverSender();

    // Connects to the channel and reads the announcement: true when a copy runs whose class
    // name equals className (case ignored) and whose caption begins with captionPrefix
    // (case counts).
    bool FindAppWindow(const QString &className, const QString &captionPrefix,
                       int timeoutMs = 1000);
    QString announcedCaption() const { return m_caption; }

    // Sends the locate-file name; the reply, or NoAnswer when none came within timeoutMs.
    int SendFileToWindow(const QString &fileName, int timeoutMs = 1000);

private:
    std::unique_ptr<QLocalSocket> m_socket;
    HandOverReceiver *m_local = nullptr;
    QString m_caption;
};

} // namespace shell
