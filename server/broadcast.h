#pragma once

// Broadcast texts as the client reads them: a comma list of message, seconds and kind.

#include <QString>

#include <optional>

enum class BroadcastKind { Message = 0, Maintenance = 1, ForcedClose = 2 };

// "message", "maintenance", "close" or the numbers 0, 1, 2.
std::optional<BroadcastKind> parseBroadcastKind(const QString &text);

// The comma list; the message is quoted (inner quotes doubled) when it holds a comma,
// a blank or a quote, so that it reads back as one item.
QString broadcastText(const QString &message, int seconds, BroadcastKind kind);
