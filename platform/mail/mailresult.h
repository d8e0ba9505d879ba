#pragma once

// The result codes of the workstation mail client and their texts for the user.

#include <QString>

namespace mail {

// The codes a send ends with; 0 is success. The numbers are those the program's mail
// component has always reported, so handlers of its error event keep working.
enum Code : int
{
    Success = 0,
    UserAbort = 1,              // the user cancelled
    Failure = 2,                // the mail client or the relay failed
    LoginFailure = 3,           // no mail account: no sender, or the relay refused the login
    TooManyFiles = 9,           // more attachments than a message can carry
    TooManyRecipients = 10,     // more recipients than a message can carry
    AttachmentNotFound = 11,    // an attachment's file does not exist
    AttachmentOpenFailure = 12, // an attachment's file cannot be read
    UnknownRecipient = 14,      // a recipient that is no mail address
    AmbiguousRecipient = 21,    // a recipient line that names more than one address
};

// The text for the user of a code; detail (a recipient, a file, the relay's reason) is
// placed into it where the code has one.
QString errorText(int code, const QString &detail = {});

// The outcome of one send.
struct Result
{
    int code = Success;
    QString text;                   // empty on success
    QString draftFile;              // the message file handed to the desktop's mail client, if any
    bool relayRefusedLogin = false; // the relay refused the login (535): its password is wrong
    // No mail client took the message (the desktop's mail tool ran, could not be started, or
    // could not be handed the attachments' folder): the message as a file is the alternative
    // to offer. Any other failure, such as an attachment copy that cannot be written before
    // any tool runs, says its own reason and nothing more.
    bool offerMessageFile = false;

    bool ok() const { return code == Success; }
    static Result failed(int code, const QString &detail = {})
    {
        return Result{code, errorText(code, detail), {}, false, false};
    }
};

} // namespace mail
