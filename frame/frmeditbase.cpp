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
    m_lostResult = 0;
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
    } catch (const net::Abort &) {
        return OkOutcome::Stay;
    } catch (const net::Error &e) {
        if (m_cancelAsked)
            return OkOutcome::Cancelled;
        // The server went silent or away during the checks: nothing was sent, nothing typed
        // is lost. An earlier post whose outcome is not known is still not known.
        if (e.code() == net::Error::Timeout || e.isConnectionLoss())
            ReportError(m_lostResult != 0 ? OutcomeUnknownText(e.text()) : NotSavedText(e.text()));
        else
            ReportError(e.text());
        return OkOutcome::Stay;
    } catch (const std::exception &e) {
        if (m_cancelAsked)
            return OkOutcome::Cancelled;
        ReportError(QString::fromUtf8(e.what()));
        return OkOutcome::Stay;
    }
    m_posting = true;
    return postEdits(modalResult);
}

TfrmEditBase::OkOutcome TfrmEditBase::postEdits(int modalResult)
{
    for (;;) {
        QString lost;
        try {
            PostOrCancel(modalResult);
            m_lostResult = 0;
            return OkOutcome::Posted;
        } catch (const net::Abort &) {
            return OkOutcome::Stay;
        } catch (const net::Error &e) {
            if (e.code() == net::Error::Conflict) {
                PostConflict(e.text());
                return OkOutcome::Stay;
            }
            if (e.code() != net::Error::Timeout && !e.isConnectionLoss()) {
                ReportError(e.text());
                return OkOutcome::Stay;
            }
            lost = e.text();
        } catch (const std::exception &e) {
            ReportError(QString::fromUtf8(e.what()));
            return OkOutcome::Stay;
        }
        // The post went out and its answer did not come: the server may have stored it, or
        // may store it yet. Nothing is said before the server has said which.
        QString reason;
        switch (settleLostPosts(reason)) {
        case LostPost::None:
            ReportError(lost);
            return OkOutcome::Stay;
        case LostPost::Stored:
            // The rest of OK's posting (what the descendant does after the post).
            continue;
        case LostPost::NotStored:
            m_lostResult = 0;
            if (m_cancelAsked) {
                formMessages().information(this, windowTitle(), ChangesNotSavedText());
                return OkOutcome::Cancelled;
            }
            ReportError(NotSavedText(lost));
            return OkOutcome::Stay;
        case LostPost::Unknown:
            m_lostResult = modalResult;
            ReportError(OutcomeUnknownText(reason));
            return OkOutcome::Stay;
        }
    }
}

TfrmEditBase::LostPost TfrmEditBase::settleLostPosts(QString &reason)
{
    LostPost outcome = LostPost::None;
    for (net::Dataset *d : std::as_const(DataSets)) {
        if (!d || !d->isActive() || !d->isPostOutcomeUnknown())
            continue;
        try {
            const bool made = d->settlePost() == net::Dataset::PostOutcome::Stored;
            qCInfo(lcEditBase) << windowTitle() << "post whose answer was lost"
                               << (made ? "was stored" : "was not stored");
            if (made || outcome == LostPost::None)
                outcome = made ? LostPost::Stored : LostPost::NotStored;
        } catch (const net::Error &e) {
            qCWarning(lcEditBase) << windowTitle() << "outcome of a post not learnt:" << e.text();
            reason = e.text();
            return LostPost::Unknown;
        }
    }
    return outcome;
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
    // Cancel came while the post was on its way: it cannot be taken back once sent, and the
    // server has stored it.
    if (cancelAsked)
        formMessages().information(this, windowTitle(), SavedBeforeCancelText());
    closePosted(modalResult);
}

void TfrmEditBase::closePosted(int modalResult)
{
    m_closedPosted = true;
    if (modalResult == mrAll)
        Another = true;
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
    if (m_lostResult != 0) {
        cancelAfterLostPost();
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

void TfrmEditBase::cancelAfterLostPost()
{
    // The server may have stored the post whose answer was lost: Cancel learns first whether
    // it did. OK and Cancel meanwhile wait for the answer like those during a post.
    m_accepting = true;
    m_posting = true;
    QString reason;
    const LostPost outcome = settleLostPosts(reason);
    m_accepting = false;
    m_posting = false;
    m_cancelAsked = false;
    switch (outcome) {
    case LostPost::None:
        // Nothing waits for its outcome any more: a plain cancel.
        m_lostResult = 0;
        reject();
        return;
    case LostPost::Stored: {
        const int result = std::exchange(m_lostResult, 0);
        // What was typed after the lost post is dropped; the rest of OK's posting runs (what
        // the descendant does after the post).
        try {
            CancelDataSets();
            PostOrCancel(result);
        } catch (const std::exception &e) {
            ReportError(QString::fromUtf8(e.what()));
        }
        formMessages().information(this, windowTitle(), SavedBeforeCancelText());
        closePosted(result);
        return;
    }
    case LostPost::NotStored:
        m_lostResult = 0;
        formMessages().information(this, windowTitle(), ChangesNotSavedText());
        reject();
        return;
    case LostPost::Unknown:
        ReportError(OutcomeStillUnknownText(reason));
        return;
    }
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
