#pragma once

// The comments of one car in a modal grid: the author and time added to every new comment,
// canned texts to start one from, and changes and deletes only of one's own recent comments.

#include "frame/frmeditgrid.h"

#include <QDateTime>

#include <functional>

class QMenu;
class QPlainTextEdit;
class QToolButton;

class TfrmEditCarComments : public TfrmEditGrid
{
    Q_OBJECT
public:
    explicit TfrmEditCarComments(QWidget *parent = nullptr);
    ~TfrmEditCarComments() override;

    // The auto-created form "frmEditCarComments"; owner decides its lifetime.
    static TfrmEditCarComments *CreateAutoForm(QObject *owner);

    static QString CannedTextsSql()
    {
        return QStringLiteral("Select sDesc, sValue from QV_String Where StringType=8 Order by ID");
    }

    // The workstation's clock; tests move it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // --- Components -----------------------------------------------------------------------
    QToolButton *RxSpeedButton1 = nullptr;
    QMenu *PopComments = nullptr;
    QPlainTextEdit *memCmts = nullptr;

public slots:
    // A canned text chosen: a new comment row starting with the text.
    void PopCommentsClick(QAction *item);

protected:
    void FormShow() override;

    void adsMasterAfterInsert();
    void adsMasterBeforeEdit();
    void adsMasterBeforeDelete();

private:
    // The memo takes typing only where the current comment may be changed, so a refusal
    // stays silent.
    void UpdateMemo();
    bool CurrentEditable() const;
};

// The form "frmEditCarComments" once the program created it; null before.
TfrmEditCarComments *frmEditCarComments();
