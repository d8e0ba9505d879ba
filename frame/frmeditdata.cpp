/*
 * Implements the one-row edit dialog and two helpers for the change reason. TChangeReasonScope
 * keeps the reason in force, sends a caption as the new reason, and sends the kept reason back
 * when it is destroyed. Execute wraps the base run in such a scope. For a new record, OpenData
 * appends and posts a row so the server creates it, then records its key field, type and value.
 * RemoveNewRecord deletes that row by key through the transport, and PostOrCancel drops the flag
 * once OK posted. TReasonHint filters mouse events on the watched panels, and FormActivate resends
 * the caption when the dialog regains focus.
 */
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
    // Only a std::exception from sending is caught and logged; any other exception still
    // propagates.
    try {
        dm->SendWhyString(text);
    } catch (const std::exception &e) {
        qCWarning(lcEditData) << "change reason not sent:" << e.what();
    }
}

} // namespace

TChangeReasonScope::TChangeReasonScope(const QString &caption)
{
    // Taken once: a message box shown meanwhile must not make the caption the reason to
    // restore.
    if (TdmMain *dm = dmMain())
        m_kept = dm->LastWhyString;
    sendWhyString(caption);
}

TChangeReasonScope::~TChangeReasonScope()
{
    sendWhyString(m_kept);
}

void TReasonHint::watch(QWidget *panel)
{
    panel->installEventFilter(this);
}

void TReasonHint::reset()
{
    if (m_panel)
        m_panel->setToolTip(m_savedHint);
    m_panel = nullptr;
}

bool TReasonHint::eventFilter(QObject *watched, QEvent *event)
{
    auto *panel = qobject_cast<QWidget *>(watched);
    if (!panel)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const Qt::MouseButtons both = Qt::LeftButton | Qt::RightButton;
        // Both buttons must be down together, and no panel may already show the reason, so a
        // second press cannot overwrite m_savedHint with the reason text.
        if ((mouse->buttons() & both) == both && !m_panel) {
            m_panel = panel;
            m_savedHint = panel->toolTip();
            const QString last = dmMain() ? dmMain()->LastWhyString : QString();
            panel->setToolTip(Prefix() + last + QStringLiteral("..."));
            QToolTip::showText(mouse->globalPosition().toPoint(), panel->toolTip(), panel);
        }
    } else if (event->type() == QEvent::MouseButtonRelease && m_panel == panel) {
        reset();
        QToolTip::hideText();
    }
    // Returning false lets every mouse event still reach the panel itself.
    return false;
}

TfrmEditData::TfrmEditData(QWidget *parent) : TfrmEditBase(parent)
{
    setObjectName(QStringLiteral("frmEditData"));
    setWindowFlags(windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint);
    adsMaster = new net::Dataset(this);
    adsMaster->setObjectName(QStringLiteral("adsMaster"));
    if (TdmMain *dm = dmMain())
        adsMaster->setTransport(dm->AstaClient);
    dsMaster->setDataset(adsMaster);
    // Registered with the base so it is posted, cancelled and reopened together with the other
    // datasets.
    AddDataSet(adsMaster);
    m_reasonHint = new TReasonHint(this);
    m_reasonHint->watch(pnlBottom);
    m_reasonHint->watch(pnlClient);
}

TfrmEditData::~TfrmEditData() = default;

int TfrmEditData::Execute(const QVariant &key, bool isNew)
{
    // The scope lives until the base run returns or throws, so the caption is the reason
    // throughout and the kept reason is always sent back.
    const TChangeReasonScope reason(windowTitle());
    KeptWhyString = reason.kept();
    return TfrmEditBase::Execute(key, isNew);
}

void TfrmEditData::OpenData()
{
    TfrmEditBase::OpenData();
    // Reset on each open so the flag from an earlier run cannot make a later cancel delete a row.
    m_created = false;
    if (IsNew) {
        // No stored row is read for a new record.
        if (adsMaster->hasParam(u"Key"))
            adsMaster->setParam(QStringLiteral("Key"), QVariant());
        const QString keyField = adsMaster->keyFields().value(0);
        if (keyField.isEmpty())
            throw net::Error(
                QStringLiteral("%1: no key field is set for new records.").arg(windowTitle()));
        adsMaster->close();
        adsMaster->open();
        adsMaster->append();
        InitNewRecord();
        // Posted even when InitNewRecord filled nothing: the server creates the record now
        // and its key is what the dialog edits from here on.
        adsMaster->post();
        // The key's field name, type and value are copied now because RemoveNewRecord builds its
        // delete from them after adsMaster may have been cancelled.
        const net::Field &field = adsMaster->fieldByName(keyField);
        Key = field.value();
        m_createdKeyField = field.name();
        m_createdKeyType = field.type();
        m_createdKey = Key;
        if (Key.isNull())
            throw net::Error(QStringLiteral("%1: the server returned no key for the new record.")
                                 .arg(windowTitle()));
        // Set only after a non-null key came back, so RemoveNewRecord never sends a delete without
        // a key.
        m_created = true;
    }
    // For a new record Key now holds the server's key, so the read that follows selects the row
    // just created.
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
    // Cleared before the request, so a failed delete is reported once and is not tried again.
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
    // Closed only after the delete succeeded; after a reported failure the dataset stays as it is.
    adsMaster->close();
}

void TfrmEditData::FormActivate()
{
    m_reasonHint->reset();
    // A window that ran in between may have left its own reason in force.
    TdmMain *dm = dmMain();
    // The isVisible check means an activation before the dialog shows sends nothing.
    if (dm && isVisible() && dm->LastWhyString != windowTitle())
        sendWhyString(windowTitle());
}

void TfrmEditData::changeEvent(QEvent *event)
{
    TfrmEditBase::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}
