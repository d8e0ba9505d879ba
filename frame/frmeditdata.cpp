#include "frame/frmeditdata.h"

#include "frame/dmmain.h"
#include "platform/data/datasource.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/transport.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QToolTip>

Q_LOGGING_CATEGORY(lcEditData, "fendrake.frame.editdata", QtWarningMsg)

namespace {

// Sends a change reason; a connection that is down must not turn the end of a dialog
// into an error.
void sendWhyString(const QString &text)
{
    TdmMain *dm = dmMain();
    if (!dm)
        return;
    try {
        dm->SendWhyString(text);
    } catch (const std::exception &e) {
        qCWarning(lcEditData) << "change reason not sent:" << e.what();
    }
}

} // namespace

TfrmEditData::TfrmEditData(QWidget *parent) : TfrmEditBase(parent)
{
    setObjectName(QStringLiteral("frmEditData"));
    setWindowFlags(windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint);
    adsMaster = new net::Dataset(this);
    adsMaster->setObjectName(QStringLiteral("adsMaster"));
    if (TdmMain *dm = dmMain())
        adsMaster->setTransport(dm->AstaClient);
    dsMaster->setDataset(adsMaster);
    AddDataSet(adsMaster);
    pnlBottom->installEventFilter(this);
    pnlClient->installEventFilter(this);
}

TfrmEditData::~TfrmEditData() = default;

int TfrmEditData::Execute(const QVariant &key, bool isNew)
{
    // Taken once per run: a message box shown by the dialog must not make the dialog's own
    // caption the reason to restore.
    TdmMain *dm = dmMain();
    KeptWhyString = dm ? dm->LastWhyString : QString();
    sendWhyString(windowTitle());
    struct Restore
    {
        TfrmEditData *self;
        ~Restore() { sendWhyString(self->KeptWhyString); }
    } restore{this};
    return TfrmEditBase::Execute(key, isNew);
}

void TfrmEditData::OpenData()
{
    TfrmEditBase::OpenData();
    m_created = false;
    if (IsNew) {
        // No stored row is read for a new record.
        if (adsMaster->hasParam(u"Key"))
            adsMaster->setParam(QStringLiteral("Key"), QVariant());
        adsMaster->close();
        adsMaster->open();
        adsMaster->append();
        InitNewRecord();
        // Posted even when InitNewRecord filled nothing: the server creates the record now
        // and its key is what the dialog edits from here on.
        adsMaster->post();
        const QString keyField = adsMaster->keyFields().value(0);
        if (keyField.isEmpty())
            throw net::Error(
                QStringLiteral("%1: no key field is set for new records.").arg(windowTitle()));
        const net::Field &field = adsMaster->fieldByName(keyField);
        Key = field.value();
        m_createdKeyField = field.name();
        m_createdKeyType = field.type();
        m_createdKey = Key;
        if (Key.isNull())
            throw net::Error(QStringLiteral("%1: the server returned no key for the new record.")
                                 .arg(windowTitle()));
        m_created = true;
    }
    if (adsMaster->hasParam(u"Key"))
        adsMaster->setParam(QStringLiteral("Key"), Key);
}

void TfrmEditData::RefreshData()
{
    TfrmEditBase::RefreshData();
    if (IsNew && adsMaster->isEmpty())
        throw net::Error(
            QStringLiteral("%1: the new record could not be read back from the server.")
                .arg(windowTitle()));
}

void TfrmEditData::PostOrCancel(int modalResult)
{
    TfrmEditBase::PostOrCancel(modalResult);
    // Posted: the new record stays.
    if (modalResult != mrCancel)
        m_created = false;
}

void TfrmEditData::RemoveNewRecord()
{
    if (!m_created)
        return;
    m_created = false;
    if (adsMaster->state() != net::Dataset::State::Browse && adsMaster->isActive())
        adsMaster->cancel();
    net::ApplyRequest request;
    request.table = adsMaster->updateTableName();
    request.kind = net::ApplyRequest::Delete;
    request.keyFields.append({m_createdKeyField, m_createdKey});
    request.types.insert(m_createdKeyField, m_createdKeyType);
    try {
        if (!adsMaster->transport())
            throw net::Error(QStringLiteral("No connection to the server"));
        adsMaster->transport()->apply(request);
    } catch (const net::Error &e) {
        ReportError(QStringLiteral("The new record could not be removed: %1").arg(e.text()));
        return;
    }
    adsMaster->close();
}

void TfrmEditData::FormActivate()
{
    if (m_hintPanel) {
        m_hintPanel->setToolTip(m_savedHint);
        m_hintPanel = nullptr;
    }
    // A window that ran in between may have left its own reason in force.
    TdmMain *dm = dmMain();
    if (dm && isVisible() && dm->LastWhyString != windowTitle())
        sendWhyString(windowTitle());
}

void TfrmEditData::changeEvent(QEvent *event)
{
    TfrmEditBase::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

bool TfrmEditData::eventFilter(QObject *watched, QEvent *event)
{
    auto *panel = qobject_cast<QWidget *>(watched);
    if (panel && (panel == pnlBottom || panel == pnlClient)) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const Qt::MouseButtons both = Qt::LeftButton | Qt::RightButton;
            if ((mouse->buttons() & both) == both && !m_hintPanel) {
                m_hintPanel = panel;
                m_savedHint = panel->toolTip();
                const QString last = dmMain() ? dmMain()->LastWhyString : QString();
                panel->setToolTip(ReasonHintPrefix() + last + QStringLiteral("..."));
                QToolTip::showText(mouse->globalPosition().toPoint(), panel->toolTip(), panel);
            }
        } else if (event->type() == QEvent::MouseButtonRelease && m_hintPanel == panel) {
            panel->setToolTip(m_savedHint);
            m_hintPanel = nullptr;
            QToolTip::hideText();
        }
    }
    return TfrmEditBase::eventFilter(watched, event);
}
