/*
 * Turns a mail result code into the message shown to the user. Codes whose text names a recipient
 * or an attachment return at once, with the detail placed inside the quotes. The general codes and
 * any unknown code get a non-empty detail, such as the relay's reason, appended on a line of its
 * own.
 */
#include "platform/mail/mailresult.h"

namespace mail {

QString errorText(int code, const QString &detail)
{
    QString text;
    switch (code) {
    case Success:
        return {};
    case UserAbort:
        text = QStringLiteral("The mail was cancelled.");
        break;
    case Failure:
        text = QStringLiteral("The mail could not be sent.");
        break;
    case LoginFailure:
        text = QStringLiteral("The mail system could not log on.");
        break;
    case TooManyFiles:
        return QStringLiteral("The mail has too many attachments.");
    case TooManyRecipients:
        return QStringLiteral("The mail has too many recipients.");
    case AttachmentNotFound:
        return QStringLiteral("The attachment \"%1\" was not found.").arg(detail);
    case AttachmentOpenFailure:
        return QStringLiteral("The attachment \"%1\" cannot be read.").arg(detail);
    case UnknownRecipient:
        return QStringLiteral("The recipient \"%1\" is not a valid mail address.").arg(detail);
    case AmbiguousRecipient:
        return QStringLiteral("The recipient \"%1\" names more than one address.").arg(detail);
    // An unknown code keeps its number in the text, e.g. 7 gives "The mail could not be sent
    // (error 7)."
    default:
        text = QStringLiteral("The mail could not be sent (error %1).").arg(code);
        break;
    }
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    return text;
}

} // namespace mail
