/*
 * Edits the comments of one car: a grid of the nw_assignment_comment rows whose assignment_id is
 * the query's id parameter, with a memo bound to the current row's CMTS. Every new row is stamped
 * with the current user, the time and that id. The comment rules decide which rows may be changed
 * or deleted: the memo turns read-only on rows that may not be changed, and a refused delete is
 * warned about and stopped. The "Add Comment" button's menu of canned texts appends a new comment
 * that holds the chosen text.
 */
#include "workflow/frmeditcarcomments.h"

#include "frame/appuser.h"
#include "frame/controls/speedbutton.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "platform/data/bindings.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/autoform.h"
#include "workflow/commentrules.h"
#include "workflow/gridcolumns.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// The grid's visible columns with their captions and widths; FormShow arranges the grid by the
// same list.
const QList<gridcolumns::Column> kColumns = {
    {"USERNAME", "User", 11}, {"ADDED_DATE", "Date/Time", 18}, {"CMTS", "Comment", 72}};

// True while the dataset holds a change that is not yet posted, whether an edited row or an
// inserted one.
bool editing(const net::Dataset &ds)
{
    return ds.state() == net::Dataset::State::Edit || ds.state() == net::Dataset::State::Insert;
}

} // namespace

TfrmEditCarComments *frmEditCarComments()
{
    return AutoFormInstance<TfrmEditCarComments>().data();
}

TfrmEditCarComments *TfrmEditCarComments::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmEditCarComments>(owner);
}

TfrmEditCarComments::TfrmEditCarComments(QWidget *parent) : TfrmEditGrid(parent)
{
    setObjectName(QStringLiteral("frmEditCarComments"));
    setWindowTitle(QStringLiteral("Edit Car Comments"));

    // The id parameter starts null, and SQL matches no row on "= null", so the grid stays empty
    // until a car's id is given.
    adsMaster->setSql(QStringList{QStringLiteral("select * from nw_assignment_comment"),
                                  QStringLiteral("where assignment_id = :id")});
    adsMaster->setParam(QStringLiteral("id"), QVariant(), net::FieldType::Integer);
    adsMaster->setUpdateTableName(QStringLiteral("NW_ASSIGNMENT_COMMENT"));
    adsMaster->setKeyFields(QStringLiteral("ID"));
    gridcolumns::Define(
        *adsMaster, kColumns,
        {QStringLiteral("ID"), QStringLiteral("ASSIGNMENT_ID"), QStringLiteral("USER_ID")});
    adsMaster->onAfterInsert = [this](net::Dataset &) { adsMasterAfterInsert(); };
    adsMaster->onBeforeEdit = [this](net::Dataset &) { adsMasterBeforeEdit(); };
    adsMaster->onBeforeDelete = [this](net::Dataset &) { adsMasterBeforeDelete(); };
    // The memo's read-only state belongs to the current row, so each of these events (scrolling,
    // opening, posting, cancelling, deleting) works it out again.
    for (net::Dataset::Handler *h :
         {&adsMaster->onAfterScroll, &adsMaster->onAfterOpen, &adsMaster->onAfterPost,
          &adsMaster->onAfterCancel, &adsMaster->onAfterDelete})
        *h = [this](net::Dataset &) { UpdateMemo(); };

    auto *button = new TqvSpeedButton(pnlTop);
    RxSpeedButton1 = button;
    RxSpeedButton1->setObjectName(QStringLiteral("RxSpeedButton1"));
    RxSpeedButton1->setText(QStringLiteral("Add Comment"));
    PopComments = new QMenu(this);
    PopComments->setObjectName(QStringLiteral("PopComments"));
    RxSpeedButton1->setMenu(PopComments);
    RxSpeedButton1->setPopupMode(QToolButton::InstantPopup);
    auto *top = static_cast<QHBoxLayout *>(pnlTop->layout());
    // Inserted before the top panel's last layout item, not appended after it.
    top->insertWidget(top->count() - 1, RxSpeedButton1);

    auto *edit = new QVBoxLayout(pnlEdit);
    auto *label = new QLabel(QStringLiteral("Comment"), pnlEdit);
    label->setObjectName(QStringLiteral("lblComment"));
    memCmts = new QPlainTextEdit(pnlEdit);
    memCmts->setObjectName(QStringLiteral("memCmts"));
    memCmts->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    label->setBuddy(memCmts);
    edit->addWidget(label);
    edit->addWidget(memCmts, 1);
    new data::PlainTextBinding(dsMaster, QStringLiteral("CMTS"), memCmts);
}

TfrmEditCarComments::~TfrmEditCarComments() = default;

void TfrmEditCarComments::FormShow()
{
    TfrmEditGrid::FormShow();
    gridcolumns::Arrange(*adsMaster, *Grid, kColumns);
    UpdateMemo();
    // The canned-text menu is built only while it is empty. A build that fails leaves it empty, so
    // the next showing tries again.
    if (!PopComments->isEmpty())
        return;
    TdmMain *dm = dmMain();
    if (!dm)
        return;
    // Without canned texts the comments can still be written.
    try {
        dm->BuildMenuFromStrings(CannedTextsSql(), {}, PopComments,
                                 [this](QAction *item) { PopCommentsClick(item); });
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmEditCarComments::PopCommentsClick(QAction *item)
{
    try {
        // A pending edit is posted first, so the canned text goes into a new row and does not
        // overwrite typed text. If the post or append is aborted, nothing is reported, yet the
        // memo still takes focus.
        if (editing(*adsMaster))
            adsMaster->post();
        adsMaster->append();
        adsMaster->fieldByName(u"CMTS").setValue(item->data().toString());
    } catch (const net::Abort &) {
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
    memCmts->setFocus();
}

// The assignment id comes from the query's own parameter, so the new row belongs to the car being
// listed.
void TfrmEditCarComments::adsMasterAfterInsert()
{
    const TqvUser &user = qvUser();
    adsMaster->fieldByName(u"USERNAME").setValue(user.UserName);
    adsMaster->fieldByName(u"USER_ID").setValue(user.ID);
    adsMaster->fieldByName(u"ADDED_DATE").setValue(Now());
    adsMaster->fieldByName(u"ASSIGNMENT_ID").setValue(adsMaster->params().value(u"id"));
    UpdateMemo();
}

// Checked in order: a closed dataset refuses, an inserted row or an empty list allows, and any
// other row is left to the comment rules.
bool TfrmEditCarComments::CurrentEditable() const
{
    if (!adsMaster->isActive())
        return false;
    if (adsMaster->state() == net::Dataset::State::Insert)
        return true;
    if (adsMaster->isEmpty())
        return true; // typing starts a new comment
    return comments::CanEdit(adsMaster->fieldByName(u"ADDED_DATE").value().toDateTime(),
                             adsMaster->fieldByName(u"USER_ID").value().toLongLong(), qvUser().ID,
                             Now());
}

// Throwing Abort stops the edit before it begins, so rows the rules protect cannot be changed.
void TfrmEditCarComments::adsMasterBeforeEdit()
{
    if (!CurrentEditable())
        throw net::Abort();
}

void TfrmEditCarComments::adsMasterBeforeDelete()
{
    const TqvUser &user = qvUser();
    const comments::DeleteVerdict verdict = comments::CanDelete(
        adsMaster->fieldByName(u"ADDED_DATE").value().toDateTime(),
        adsMaster->fieldByName(u"USER_ID").value().toLongLong(), user.ID, user.IsAdmin, Now());
    // Any verdict other than Allowed shows that verdict's message and aborts the delete.
    if (verdict == comments::DeleteVerdict::Allowed)
        return;
    formMessages().warning(this, windowTitle(), comments::DeleteMessage(verdict));
    throw net::Abort();
}

void TfrmEditCarComments::UpdateMemo()
{
    memCmts->setReadOnly(!CurrentEditable());
}
