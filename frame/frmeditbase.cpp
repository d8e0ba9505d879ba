#include "frame/frmeditbase.h"

#include "frame/frmeditmessages.h"
#include "frame/ucl/datasets.h"
#include "frame/ucl/widgets.h"
#include "platform/data/datasource.h"
#include "platform/net/dataset.h"
#include "platform/net/transport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcEditBase, "fendrake.frame.editbase", QtWarningMsg)

TfrmEditBase::TfrmEditBase(QWidget *parent) : QDialog(parent)
{
    buildUi();
    // The dialogs live until the program ends. A destructor of the base cannot reach a
    // descendant's override any more, so the hook runs while the whole dialog still exists.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TfrmEditBase::CleanUp);
}

TfrmEditBase::~TfrmEditBase() = default;

void TfrmEditBase::buildUi()
{
    setObjectName(QStringLiteral("frmEditBase"));
    setWindowTitle(QStringLiteral("Edit"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    pnlClient = new QWidget(this);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    column->addWidget(pnlClient, 1);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(33);
    column->addWidget(pnlBottom);

    btnAnother = new QPushButton(QStringLiteral("&All"), pnlBottom);
    btnAnother->setObjectName(QStringLiteral("btnAnother"));
    btnAnother->hide();
    btnOk = new QPushButton(QStringLiteral("OK"), pnlBottom);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    dsMaster = new data::DataSource(this);
    dsMaster->setObjectName(QStringLiteral("dsMaster"));

    connect(btnOk, &QPushButton::clicked, this, &TfrmEditBase::btnOkClick);
    connect(btnAnother, &QPushButton::clicked, this, &TfrmEditBase::btnAnotherClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmEditBase::btnCancelClick);
}

void TfrmEditBase::placeButtons()
{
    // Cancel 9 pixels from the right edge, OK right beside it, "&All" left of OK.
    const int top = (pnlBottom->height() - btnOk->sizeHint().height()) / 2;
    for (QPushButton *b : {btnOk, btnCancel, btnAnother})
        b->resize(qMax(75, b->sizeHint().width()), b->sizeHint().height());
    btnCancel->move(width() - btnCancel->width() - 9, top);
    btnOk->move(btnCancel->x() - btnOk->width(), top);
    btnAnother->move(btnOk->x() - btnAnother->width() - 4, top);
}

void TfrmEditBase::showEvent(QShowEvent *event)
{
    if (FirstShow) {
        FirstShow = false;
        BeforeFirstShow();
    }
    QDialog::showEvent(event);
    placeButtons();
}

void TfrmEditBase::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeButtons();
}

net::Dataset *TfrmEditBase::MasterDataSet() const
{
    return dsMaster->dataset();
}

namespace {

// Esc pressed while an editor's record is read (the keys go to the window behind, which
// waits): gives up the reads sent since the open began. A dialog that came up meanwhile (the
// reconnect dialog, a message box) keeps its own Esc.
class EscapeGivesUpReads : public QObject
{
public:
    explicit EscapeGivesUpReads(QList<net::IDataTransport *> transports)
        : m_transports(std::move(transports)), m_modal(QApplication::activeModalWidget())
    {
        for (net::IDataTransport *t : std::as_const(m_transports))
            m_marks.append(t->requestMark());
        qApp->installEventFilter(this);
    }
    ~EscapeGivesUpReads() override { qApp->removeEventFilter(this); }
    bool pressed() const { return m_pressed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress ||
            static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape ||
            QApplication::activeModalWidget() != m_modal || !watched->isWidgetType())
            return false;
        m_pressed = true;
        for (qsizetype i = 0; i < m_transports.size(); ++i)
            m_transports[i]->cancelReadsAfter(m_marks[i]);
        return true;
    }

private:
    QList<net::IDataTransport *> m_transports;
    QList<quint64> m_marks;
    QPointer<QWidget> m_modal;
    bool m_pressed = false;
};

} // namespace

bool TfrmEditBase::openRecord()
{
    QList<net::IDataTransport *> transports;
    for (const net::Dataset *d : std::as_const(DataSets))
        if (d && d->transport() && !transports.contains(d->transport()))
            transports.append(d->transport());
    const EscapeGivesUpReads escape(transports);
    try {
        OpenData();
        RefreshData();
    } catch (const net::Error &e) {
        // A new record that was created before the failure must not stay behind.
        if (IsNew)
            RemoveNewRecord();
        if (e.code() == net::Error::Cancelled || escape.pressed()) {
            qCInfo(lcEditBase) << windowTitle() << "open given up";
            return false;
        }
        throw;
    } catch (...) {
        if (IsNew)
            RemoveNewRecord();
        throw;
    }
    if (!escape.pressed())
        return true;
    // Esc came while something else than a read was waiting: the open is given up all the
    // same, and what it made is taken back.
    qCInfo(lcEditBase) << windowTitle() << "open given up";
    PostOrCancel(mrCancel);
    return false;
}

int TfrmEditBase::Execute(const QVariant &key, bool isNew)
{
    Another = false;
    Key = key;
    IsNew = isNew;
    m_closedPosted = false;
    m_cancelAsked = false;
    if (!openRecord()) {
        AfterClose();
        return mrCancel;
    }

    m_executing = true;
    int result = mrCancel;
    try {
        result = exec();
    } catch (...) {
        m_executing = false;
        throw;
    }
    m_executing = false;
    if (result == QDialog::Rejected)
        result = mrCancel;

    // OK and "&All" posted inside the dialog; every other ending is handled here.
    if (!m_closedPosted)
        PostOrCancel(result);
    AfterClose();
    return result;
}

void TfrmEditBase::RefreshData()
{
    ReopenDataSets();
}

void TfrmEditBase::btnOkClick()
{
    acceptWith(mrOk);
}

void TfrmEditBase::btnAnotherClick()
{
    acceptWith(mrAll);
    if (m_closedPosted)
        Another = true;
}

TfrmEditBase::OkOutcome TfrmEditBase::checkAndPost(int modalResult)
{
    Reasons.clear();
    AddReason(ValidationHeading());
    // The edits are posted while the dialog is still open: a post the server refuses (or a
    // check of the server's that fails) leaves the user's edits in place to correct or
    // cancel.
    try {
        const bool valid = Validate();
        // Cancel came while the checks waited for the server: nothing was sent, so the
        // cancel goes through.
        if (m_cancelAsked)
            return OkOutcome::Cancelled;
        if (!valid) {
            ShowValidationErrors();
            return OkOutcome::Stay;
        }
        m_posting = true;
        PostOrCancel(modalResult);
    } catch (const net::Abort &) {
        return OkOutcome::Stay;
    } catch (const net::Error &e) {
        if (!m_posting && m_cancelAsked)
            return OkOutcome::Cancelled;
        // The server went silent or away before the post was answered: nothing typed is
        // lost, and the same post sent again is written once. A Cancel that came meanwhile
        // is answered by this: the dialog stays with what was entered, to save again or to
        // cancel.
        if (e.code() == net::Error::Conflict)
            PostConflict(e.text());
        else if (e.code() == net::Error::Timeout || e.isConnectionLoss())
            ReportError(QStringLiteral("The record was not saved: %1\nWhat you entered is kept; press "
                                       "OK to save it again.")
                            .arg(e.text()));
        else
            ReportError(e.text());
        return OkOutcome::Stay;
    } catch (const std::exception &e) {
        if (!m_posting && m_cancelAsked)
            return OkOutcome::Cancelled;
        ReportError(QString::fromUtf8(e.what()));
        return OkOutcome::Stay;
    }
    return OkOutcome::Posted;
}

void TfrmEditBase::acceptWith(int modalResult)
{
    // OK again while the checks or the post wait does nothing: the one OK goes on.
    if (m_accepting)
        return;
    m_accepting = true;
    m_cancelAsked = false;
    const OkOutcome outcome = checkAndPost(modalResult);
    const bool cancelAsked = std::exchange(m_cancelAsked, false);
    m_accepting = false;
    m_posting = false;
    if (outcome == OkOutcome::Cancelled) {
        reject();
        return;
    }
    if (outcome != OkOutcome::Posted)
        return;
    m_closedPosted = true;
    // Cancel came while the post was on its way: it cannot be taken back once sent, and the
    // server has stored it.
    if (cancelAsked)
        formMessages().information(this, windowTitle(), SavedBeforeCancelText());
    if (m_executing) {
        done(modalResult);
    } else {
        AfterClose();
        hide();
    }
}

void TfrmEditBase::btnCancelClick()
{
    reject();
}

void TfrmEditBase::reject()
{
    if (m_accepting) {
        // Taken up once OK's checks or post are answered (acceptWith).
        qCInfo(lcEditBase) << windowTitle() << "cancel waits for"
                           << (m_posting ? "the post under way" : "the checks under way");
        m_cancelAsked = true;
        return;
    }
    if (m_executing) {
        // Execute cancels the datasets (and removes a new record) once the loop has ended.
        done(mrCancel);
        return;
    }
    PostOrCancel(mrCancel);
    AfterClose();
    hide();
}

void TfrmEditBase::PostOrCancel(int modalResult)
{
    if (modalResult != mrCancel) {
        PostDataSets();
        return;
    }
    CancelDataSets();
    if (IsNew)
        RemoveNewRecord();
}

void TfrmEditBase::ReportError(const QString &text)
{
    qCWarning(lcEditBase) << windowTitle() << text;
    formMessages().error(this, windowTitle(), text);
}

void TfrmEditBase::PostConflict(const QString &serverText)
{
    qCWarning(lcEditBase) << windowTitle() << "conflict:" << serverText;
    const bool reload = formMessages().confirm(
        this, windowTitle(),
        ConflictText() + QStringLiteral("\n\n") + serverText +
            QStringLiteral("\n\nYour changes are still in this window. Do you want to load "
                           "the record as it is stored now? Your changes are then lost."));
    if (!reload)
        return;
    try {
        CancelDataSets();
        RefreshData();
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmEditBase::ShowValidationErrors()
{
    formMessages().warning(this, windowTitle(), Reasons.join(QLatin1Char('\n')));
}

void TfrmEditBase::ReopenDataSets()
{
    ucl::ReopenDataSets(DataSets);
}

void TfrmEditBase::CancelDataSets()
{
    ucl::CancelDataSets(DataSets);
}

void TfrmEditBase::PostDataSets()
{
    ucl::PostDataSets(DataSets);
}
