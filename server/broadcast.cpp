/*
 * Turns an admin's kind word or number into a BroadcastKind, and builds the comma list the client
 * splits back into message, seconds and kind.
 */
#include "server/broadcast.h"

std::optional<BroadcastKind> parseBroadcastKind(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("message") || t == QLatin1String("0"))
        return BroadcastKind::Message;
    if (t == QLatin1String("maintenance") || t == QLatin1String("1"))
        return BroadcastKind::Maintenance;
    if (t == QLatin1String("close") || t == QLatin1String("2"))
        return BroadcastKind::ForcedClose;
    return std::nullopt;
}

QString broadcastText(const QString &message, int seconds, BroadcastKind kind)
{
    QString item = message;
    // An empty message is quoted too, so it still reads as one item. For example, hello, world
    // with 30 seconds of Maintenance becomes "hello, world",30,1.
    bool quote = item.isEmpty();
    for (QChar c : item) {
        if (c == u',' || c == u'"' || c.isSpace())
            quote = true;
    }
    if (quote)
        item = u'"' + item.replace(u'"', QLatin1String("\"\"")) + u'"';
    return item + u',' + QString::number(seconds) + u',' + QString::number(int(kind));
}
