#pragma once

// Reading dropped mail messages (MIME text) with GMime: the subject, the attachments, and
// saving the attachments that were dragged by name into a folder of the program's own.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace shell {

struct MailAttachment
{
    QString fileName; // as the message names it
    QByteArray data;  // decoded
};

// The decoded subject; empty for text that is no message or has none.
QString mailSubject(const QByteArray &message);
// The message's parts that carry a file name, in message order.
QList<MailAttachment> mailAttachments(const QByteArray &message);

// Saves the attachments of `messages` whose file names are in `names` (case ignored) into
// `folder` as "<position><extension>", the position counted from 1 over the attachments of
// all messages in order (so "3.pdf" is the third attachment, a PDF file). A file of that
// name is replaced; nothing is written outside the folder. Returns the paths written.
QStringList saveMailAttachments(const QList<QByteArray> &messages, const QStringList &names,
                                const QString &folder);

} // namespace shell
