#pragma once

// The modal edit template: open, refresh, show, post or cancel, after-close; validation
// that shows every reason at once; the datasets that are posted, cancelled or reopened
// together.

#include <QDialog>
#include <QList>
#include <QStringList>
#include <QVariant>

class QPushButton;
class QWidget;

namespace data {
class DataSource;
}
namespace net {
class Dataset;
}

class TfrmEditBase : public QDialog
{
    Q_OBJECT
public:
    // Modal results of Execute.
    enum ModalResult : int
    {
        mrNone = 0,
        mrOk = 1,
        mrCancel = 2,
        mrAll = 8
    };

    explicit TfrmEditBase(QWidget *parent = nullptr);
    ~TfrmEditBase() override;

    // Opens the record of key (or a new one), shows the dialog modally and returns its
    // modal result. OK and "&All" have posted the edits before the dialog closed; an error
    // of opening or reading reaches the caller as an exception. Esc while the record is
    // read gives the open up: the dialog does not show and the result is mrCancel.
    virtual int Execute(const QVariant &key, bool isNew);

    void AddReason(const QString &text) { Reasons.append(text); }
    void AddDataSet(net::Dataset *dataset) { DataSets.append(dataset); }

    // The dataset of dsMaster: the dialog's main record; none in the base.
    net::Dataset *MasterDataSet() const;

    QVariant Key;
    bool IsNew = false;
    QStringList Reasons;
    QList<net::Dataset *> DataSets;
    bool Another = false;
    bool FirstShow = true;

    QWidget *pnlBottom = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnAnother = nullptr;
    QWidget *pnlClient = nullptr;
    // The controls of descendants bind to it; its dataset is the descendant's.
    data::DataSource *dsMaster = nullptr;

    static QString ValidationHeading() { return QStringLiteral("Record Not Validated Because: "); }
    // Said when Cancel came while OK's post was on its way and the server stored it.
    static QString SavedBeforeCancelText()
    {
        return QStringLiteral("Your changes were saved: they were on their way to the server "
                              "when you pressed Cancel, and a change sent cannot be taken back.");
    }

public slots:
    void btnOkClick();
    void btnAnotherClick();
    void btnCancelClick();
    // Esc and the window's close button cancel. While OK's checks wait for the server, the
    // cancel goes through once they are answered (nothing was sent). While OK's post waits,
    // the post is not taken back (the server may have stored it): the dialog waits for it
    // and says that the changes were saved.
    void reject() override;

protected:
    virtual void BeforeFirstShow() {}
    // Runs when the program ends (a dialog destroyed before that cleans up in its
    // destructor).
    virtual void CleanUp() {}
    virtual void OpenData() {}
    virtual void RefreshData();
    virtual void InitNewRecord() {}
    // OK and "&All": posts every dataset in edit or insert state. Cancel: cancels them and,
    // for a new record, removes the row created on the server.
    virtual void PostOrCancel(int modalResult);
    virtual void AfterClose() {}
    virtual bool Validate() { return true; }
    // Cancel came while OK's checks or post waited for the server: a check that would ask the
    // user something leaves the question out, since the edit is not saved.
    bool CancelAsked() const { return m_cancelAsked; }
    virtual void ShowValidationErrors();
    virtual void ReopenDataSets();
    virtual void CancelDataSets();
    virtual void PostDataSets();
    // Removes the new record that OpenData created on the server; a failure is reported
    // to the user. The base creates none.
    virtual void RemoveNewRecord() {}

    // Shows an error of posting or removing to the user; the dialog stays as it is.
    void ReportError(const QString &text);
    // A post the server refused because someone else changed the record since it was read:
    // says so with the server's text, keeps the user's values in the dialog and offers to
    // read the record again (which drops them).
    virtual void PostConflict(const QString &serverText);
    // The first line of that message, naming the record.
    virtual QString ConflictText() const
    {
        return QStringLiteral("Someone else changed this record while you were editing it.");
    }

    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    void placeButtons();
    void acceptWith(int modalResult);

    // Opens the record (OpenData, RefreshData); Esc gives up its reads. False when it was
    // given up, after cancelling what it had made.
    bool openRecord();

    enum class OkOutcome
    {
        Stay,      // not valid, or the post failed: the dialog stays with the edits
        Cancelled, // Cancel came while the checks waited: nothing was sent
        Posted
    };
    // OK's checks (Validate) and post.
    OkOutcome checkAndPost(int modalResult);

    bool m_executing = false;
    bool m_closedPosted = false; // OK or "&All" posted before the dialog closed
    bool m_accepting = false;    // OK or "&All" waits for its checks or its post
    bool m_posting = false;      // ... for its post
    bool m_cancelAsked = false;  // Cancel came meanwhile
};
