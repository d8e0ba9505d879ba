/*
 * Lets the car detail window mail or fax its selected cars and open mail links. buildMailUi
 * creates the actions, buttons and recipient menus. Choosing a menu entry runs SendEmailClick,
 * which empties the shared recipient list and walks the selected rows, so that each car's web link
 * joins the message for its address; each message then goes through TEmail inside one batch scope.
 * FaxMode is set when a menu opens and again by SendEmailClick, and it changes how
 * GetRecipientAddress finds an address. actSendEmailExecute and OpenMailLink instead build a
 * mailto URL and hand it to the mail program.
 */
#include "workflow/carlistmail.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/security.h"
#include "output/email.h"
#include "platform/mail/mailclient.h"
#include "platform/net/dataset.h"
#include "workflow/frmchildcardata.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QToolButton>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcCarListMail, "fendrake.workflow.carlistmail")

namespace carlistmail {

// One list for the whole process; SendEmailClick clears it before each collection, so it holds
// only the send in progress.
QList<MailRecipient> &MailRecipients()
{
    static QList<MailRecipient> recipients;
    return recipients;
}

// Searches by exact address. A new recipient starts with the subject "Subject", an empty body and
// no attachments. The reference points into the list and holds only until the next append.
MailRecipient &FindOrAddRecipient(QList<MailRecipient> &recipients, const QString &address)
{
    auto it = std::find_if(recipients.begin(), recipients.end(),
                           [&address](const MailRecipient &r) { return r.Address == address; });
    if (it != recipients.end())
        return *it;
    recipients.append({address, QStringLiteral("Subject"), QString(), QStringList()});
    return recipients.last();
}

// Keeps only the digits and joins them to the suffix with one "@": "(555) 123-4567" with "faxhost"
// or "@faxhost" gives "5551234567@faxhost". No digits, a blank suffix or a bare "@" give an empty
// address.
QString FaxAddress(const QString &faxNumber, const QString &faxSuffix)
{
    QString digits;
    for (const QChar c : faxNumber)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    const QString suffix = faxSuffix.trimmed();
    if (digits.isEmpty() || suffix.isEmpty() || suffix == u"@")
        return {};
    return digits + (suffix.startsWith(u'@') ? suffix : QLatin1Char('@') + suffix);
}

QString CarWebLink(const QString &baseUrl, qint64 networkId, qint64 carId)
{
    // A network id above 3 or a blank base URL gives no link. Otherwise the base B is trimmed, and
    // car 42 gives B?fuseaction=assignment.view&id=42.
    if (networkId > 3 || baseUrl.trimmed().isEmpty())
        return {};
    return baseUrl.trimmed() + QStringLiteral("?fuseaction=assignment.view&id=") + QString::number(carId);
}

QString LinkSubject(int selectedRows, const QVariant &ctrlNum)
{
    // Only a single selected row names the assignment, with its control number read as an integer:
    // 1234 gives "Salvage Assignment# : 1234". Any other count, zero included, keeps the
    // placeholder.
    if (selectedRows == 1)
        return QStringLiteral("Salvage Assignment# : %1").arg(ctrlNum.toLongLong());
    return QStringLiteral("Subject");
}

QString LinkQuery(const QString &subject, const QString &body)
{
    // Every reserved character is encoded: "#", "&", "=", "%" and blanks in the texts
    // stay text and never end or extend the link.
    QString query = QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject));
    // An empty body adds no body parameter.
    if (!body.isEmpty())
        query += QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
    return query;
}

QUrl MailtoUrl(const QString &address, const QString &query)
{
    // An empty address is allowed and gives a link with no recipient. A non-empty address that
    // fails mail::isPlainAddress gives an invalid QUrl, which callers report.
    if (!address.isEmpty() && !mail::isPlainAddress(address))
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // The address is taken literally, while the query arrives already percent-encoded from
    // LinkQuery, as StrictMode requires.
    url.setPath(address, QUrl::DecodedMode);
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

} // namespace carlistmail

using namespace carlistmail;

namespace {

// Cars left out of a fax because they have no usable number, by control number.
QStringList &skippedCars()
{
    // CurrentRowRecipient fills it, and each SendEmailClick starts it empty.
    static QStringList cars;
    return cars;
}

QString fieldText(const net::Dataset *d, QStringView name)
{
    // A null, inactive or empty dataset, or a missing field, gives empty text, so callers treat it
    // like a blank field.
    const net::Field *f = d && d->isActive() && !d->isEmpty() ? d->findField(name) : nullptr;
    return f ? f->asString().trimmed() : QString();
}

// A click on an address shown on the detail page opens a mail link to it.
class TMailLinkClicks : public QObject
{
public:
    // Parented to the window, so it goes when the window goes.
    TMailLinkClicks(TfrmChildCarData *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Acts on a left-button release only. The label's shown text serves as the address, and
        // returning false lets the label still handle the event.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            if (auto *label = qobject_cast<QLabel *>(watched))
                m_window->OpenMailLink(label->text());
        return false;
    }

private:
    TfrmChildCarData *m_window;
};

QMessageBox *mailBox(QWidget *parent, QMessageBox::Icon icon, const QString &name, const QString &text)
{
    // Titled with the application name and deleted on close, so each caller runs exec once and
    // drops the pointer.
    auto *box = new QMessageBox(icon, connectionSettings().GetAppName(), text,
                                QMessageBox::Ok, parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

} // namespace

void TfrmChildCarData::buildMailUi(QHBoxLayout *top)
{
    Email1 = new TEmail(this);
    Email1->setObjectName(QStringLiteral("Email1"));
    Email1->ShowDialog = true;
    Email1->NewSession = false;
    Email1->TruncAttFN = false;

    // The button's own action opens a mail link for kind 0, which has no address, so the user
    // types the recipient.
    actSendEmail = AddListAction(QStringLiteral("actSendEmail"), QStringLiteral("Send Email"),
                                 QStringLiteral("Action"), 0, [this] { actSendEmailExecute(0); });
    actSendEmail->setToolTip(QStringLiteral("Address an Email"));
    actSendEmail->setStatusTip(actSendEmail->toolTip());
    // Disabled while a send runs, and otherwise only as ActionUpdate_AtLeastOne allows.
    SetActionUpdate(actSendEmail,
                    [this] { return !m_sendingMail && ActionUpdate_AtLeastOne(actSendEmail); });
    actFAX = AddListAction(QStringLiteral("actFAX"), QStringLiteral("FAX"), QStringLiteral("Action"), 0,
                           [this] {
                               if (btnFAX->isVisible())
                                   btnFAX->showMenu();
                           });
    actFAX->setToolTip(QStringLiteral("Send Fax"));
    actFAX->setStatusTip(actFAX->toolTip());
    SetActionUpdate(actFAX, [this] { return !m_sendingMail && ActionUpdate_AtLeastOne(actFAX); });

    // Each menu's three fixed entries carry their kind in data(). With the separator that makes
    // four actions, which popMailPopup counts to tell whether users were added.
    const auto recipientsMenu = [this](const QString &name, const QString &title, const QString &prefix) {
        auto *menu = new QMenu(title, this);
        menu->setObjectName(name);
        const struct
        {
            const char *name;
            const char *caption;
            int kind;
        } items[] = {{"Adjuster", "Adjuster", Adjuster}, {"Pool", "Pool", Pool}, {"Other", "Other", Other}};
        for (const auto &i : items) {
            QAction *a = menu->addAction(QString::fromLatin1(i.caption));
            a->setObjectName(prefix + QString::fromLatin1(i.name));
            a->setData(i.kind);
        }
        menu->addSeparator()->setObjectName(prefix + QStringLiteral("N1"));
        // The entries are checked again against the current row each time the menu opens.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { popMailPopup(menu); });
        return menu;
    };
    popMail = recipientsMenu(QStringLiteral("popMail"), QStringLiteral("Send Email"), QStringLiteral("itmMail"));
    popFax = recipientsMenu(QStringLiteral("popFax"), QStringLiteral("Send Fax"), QStringLiteral("itmFax"));
    connect(popMail, &QMenu::triggered, this, [this](QAction *a) {
        // Entries without data, such as the separator, do nothing; a user entry passes its user id
        // as the kind.
        if (a->data().isValid())
            SendEmailClick(a->data().toInt(), false);
    });
    connect(popFax, &QMenu::triggered, this, [this](QAction *a) {
        if (a->data().isValid())
            SendEmailClick(a->data().toInt(), true);
    });

    btnEMail = new QToolButton(pnlTopInside);
    btnEMail->setObjectName(QStringLiteral("btnEMail"));
    btnEMail->setDefaultAction(actSendEmail);
    btnEMail->setMenu(popMail);
    // A click runs the action and the arrow opens the menu; the fax button below opens its menu on
    // any click.
    btnEMail->setPopupMode(QToolButton::MenuButtonPopup);
    // Left of the stretch that ends the row.
    top->insertWidget(top->count() - 1, btnEMail);
    btnFAX = new QToolButton(pnlTopInside);
    btnFAX->setObjectName(QStringLiteral("btnFAX"));
    btnFAX->setDefaultAction(actFAX);
    btnFAX->setMenu(popFax);
    btnFAX->setPopupMode(QToolButton::InstantPopup);
    top->insertWidget(top->count() - 1, btnFAX);

    // The Action menu offers both for the keyboard.
    MainMenu1->addSeparator();
    MainMenu1->addMenu(popMail);
    MainMenu1->addMenu(popFax);

    // A button, and the menu of the Action menu, go with their action: a hidden action
    // (by a tab or a rule) hides them too, a disabled one disables them.
    const auto follow = [](QAction *action, QToolButton *button, QMenu *menu) {
        const auto sync = [=] {
            button->setVisible(action->isVisible());
            menu->menuAction()->setVisible(action->isVisible());
            menu->menuAction()->setEnabled(action->isEnabled());
        };
        connect(action, &QAction::changed, button, sync);
        // Applies the current state now, since changed fires only on later changes.
        sync();
    };
    follow(actSendEmail, btnEMail, popMail);
    follow(actFAX, btnFAX, popFax);

    auto *clicks = new TMailLinkClicks(this);
    for (const char *field : {"ADJUSTER_EMAIL", "POOL_EMAIL", "POOL_EMAIL_DISPATCH", "POOL_EMAIL_TITLE",
                              "POOL_EMAIL_MANAGER"}) {
        // Labels not present on the page are skipped.
        if (auto *label = findChild<QLabel *>(QStringLiteral("dbt") + QString::fromLatin1(field))) {
            label->setCursor(Qt::PointingHandCursor);
            label->installEventFilter(clicks);
        }
    }
}

void TfrmChildCarData::popMailPopup(QMenu *menu)
{
    // Records which menu opened; SendEmailClick sets the mode again from the chosen menu.
    FaxMode = menu == popFax;
    // The application users, once per window (the menu has its four fixed entries until then).
    if (!FaxMode && menu->actions().size() < 5) {
        const net::Dataset *users = dmMain() ? dmMain()->qryAppUsers : nullptr;
        if (users && users->isActive()) {
            // Only the mail menu gets users, each entry carrying the user id as data.
            for (int row = 0; row < users->recordCount(); ++row) {
                const qint64 id = users->rowValue(row, u"ID").toLongLong();
                QAction *a = menu->addAction(users->rowValue(row, u"FULLNAME").toString());
                a->setObjectName(QStringLiteral("itmUser%1").arg(id));
                a->setData(id);
            }
        }
    }
    // The Adjuster and Pool entries depend on whether the master row has the matching fax or
    // e-mail field filled in; no other entry is touched here.
    const auto has = [this](QStringView field) { return !fieldText(adsMaster, field).isEmpty(); };
    for (QAction *a : menu->actions()) {
        if (a->data() == int(Adjuster))
            setEnabledSecured(a, has(FaxMode ? u"ADJUSTER_FAX" : u"ADJUSTER_EMAIL"));
        else if (a->data() == int(Pool))
            setEnabledSecured(a, has(FaxMode ? u"POOL_FAX" : u"POOL_EMAIL"));
    }
}

QString TfrmChildCarData::GetRecipientAddress(int kind) const
{
    switch (kind) {
    case Adjuster:
        // In fax mode the car's number becomes an address through FaxAddress with the user's fax
        // suffix.
        return FaxMode ? FaxAddress(fieldText(adsMaster, u"ADJUSTER_FAX"), qvUser().FaxSuffix)
                       : fieldText(adsMaster, u"ADJUSTER_EMAIL");
    case Pool:
        return FaxMode ? FaxAddress(fieldText(adsMaster, u"POOL_FAX"), qvUser().FaxSuffix)
                       : fieldText(adsMaster, u"POOL_EMAIL");
    default:
        break;
    }
    // A kind of zero or below gives no address; a positive kind is taken as a user id.
    if (kind <= 0)
        return {};
    // Only the user with that id: an id that is not found gives no address, never the
    // address of whichever user the list happens to stand on.
    const net::Dataset *users = dmMain() ? dmMain()->qryAppUsers : nullptr;
    if (!users || !users->isActive())
        return {};
    for (int row = 0; row < users->recordCount(); ++row)
        if (users->rowValue(row, u"ID").toLongLong() == kind)
            return users->rowValue(row, u"EMAIL").toString().trimmed();
    return {};
}

QString TfrmChildCarData::GetCarWebLink(int kind) const
{
    // The same network limit as in CarWebLink, checked before any dataset is read.
    if (qvUser().NetworkID > 3)
        return {};
    return BuildCarWebLink(kind);
}

QString TfrmChildCarData::BuildCarWebLink(int) const
{
    const net::Dataset *network = dmMain() ? dmMain()->qryNetwork : nullptr;
    const net::Field *id = adsMaster->isActive() ? adsMaster->findField(u"ID") : nullptr;
    // Without an active master row that has an ID field, there is no link.
    if (!id)
        return {};
    // The base URL comes from the network dataset's current row.
    return CarWebLink(fieldText(network, u"BASE_URL"), qvUser().NetworkID, id->value().toLongLong());
}

QString TfrmChildCarData::GetMailSubject(int) const
{
    const net::Field *ctrl = adsMaster->isActive() ? adsMaster->findField(u"CTRL_NUM") : nullptr;
    return LinkSubject(SelectedRowCount(), ctrl ? ctrl->value() : QVariant());
}

QString TfrmChildCarData::GetMailBody(int) const
{
    // The body stays empty, so mail links carry only a subject.
    return {};
}

QString TfrmChildCarData::GetMailQuery(int kind) const
{
    return LinkQuery(GetMailSubject(kind), GetMailBody(kind));
}

MailRecipient *TfrmChildCarData::CurrentRowRecipient(int kind)
{
    const QString address = GetRecipientAddress(kind);
    // Only a car's own fax number can be missing; "Other" has no address in either mode
    // (the user types it in the mail client's dialog).
    if (FaxMode && address.isEmpty() && (kind == Adjuster || kind == Pool)) {
        skippedCars().append(fieldText(adsMaster, u"CTRL_NUM"));
        return nullptr;
    }
    // The pointer holds only until the next recipient is added, so it is used at once.
    return &FindOrAddRecipient(MailRecipients(), address);
}

void TfrmChildCarData::CollectMailRecipients(int kind)
{
    // Each selected row adds a CRLF and its web link to its recipient's body, so cars that share
    // an address end up in one message. An empty link still adds the line break.
    const TForEachResult done = ForEachSelectedRow(QString(), true, [this, kind] {
        if (MailRecipient *r = CurrentRowRecipient(kind))
            r->Body += QStringLiteral("\r\n") + GetCarWebLink(kind);
    });
    // A failed walk is reported, but the recipients gathered so far are still sent below.
    if (!done)
        ReportError(done.Error);
}

void TfrmChildCarData::SendEmailClick(int kind, bool faxMode)
{
    // Refuses a second send while one is being handed over.
    if (m_sendingMail) {
        qCInfo(lcCarListMail) << "send refused: the window's mail is still being handed over";
        return;
    }
    m_sendingMail = true;
    // Clears the flag and refreshes the actions on every return, the early ones included.
    const auto done = qScopeGuard([this] {
        m_sendingMail = false;
        UpdateActions();
    });
    // Shows both actions disabled for the length of the send.
    UpdateActions();
    FaxMode = faxMode;
    MailRecipients().clear();
    skippedCars().clear();
    CollectMailRecipients(kind);
    if (!skippedCars().isEmpty())
        mailBox(this, QMessageBox::Warning, QStringLiteral("dlgFaxLeftOut"),
                QStringLiteral("These cars have no fax number for the recipient and are not faxed:\n%1")
                    .arg(skippedCars().join(QStringLiteral(", "))))
            ->exec();
    // The loop works on this value, so nothing done to the shared list while sending reaches it.
    const QList<MailRecipient> recipients = MailRecipients();
    if (recipients.size() > 1)
        mailBox(this, QMessageBox::Information, QStringLiteral("dlgMailCount"),
                QStringLiteral("Your about to process %1 emails").arg(recipients.size()))
            ->exec();
    const TEmail::BatchScope scope(*Email1);
    for (const MailRecipient &r : recipients) {
        // An empty address gives an empty recipient list.
        Email1->Recipient = r.Address.isEmpty() ? QStringList() : QStringList{r.Address};
        Email1->SetSubject(r.Subject);
        Email1->SetLongText(r.Body);
        Email1->Attachment = r.Attachments;
        const int code = Email1->SendMail();
        // A user abort ends the remaining messages without a message. Any other failure is
        // reported and also ends them.
        if (code == mail::UserAbort)
            return;
        if (code != mail::Success) {
            ReportError(Email1->LastErrorText());
            return;
        }
    }
}

void TfrmChildCarData::actSendEmailExecute(int kind)
{
    // A mail link is always a mail, whichever menu was opened last.
    const bool fax = std::exchange(FaxMode, false);
    const QString address = GetRecipientAddress(kind);
    const QUrl url = MailtoUrl(address, GetMailQuery(kind));
    FaxMode = fax;
    // An invalid URL means MailtoUrl rejected the address.
    if (!url.isValid()) {
        ReportError(QStringLiteral("\"%1\" is not a valid mail address.").arg(address));
        return;
    }
    openMailLink(url);
}

void TfrmChildCarData::openMailLink(const QUrl &url)
{
    // The reason is reported only when no mail program accepts the link.
    Email1->OpenMailLink(url, this, [this](const QString &reason) {
        ReportError(QStringLiteral("No mail program opened the mail link.\n") + reason);
    });
}

void TfrmChildCarData::OpenMailLink(const QString &address)
{
    const QString a = address.trimmed();
    // A blank address does nothing, and the link carries no subject.
    if (a.isEmpty())
        return;
    const QUrl url = MailtoUrl(a, QString());
    if (!url.isValid()) {
        ReportError(QStringLiteral("\"%1\" is not a valid mail address.").arg(a));
        return;
    }
    openMailLink(url);
}
