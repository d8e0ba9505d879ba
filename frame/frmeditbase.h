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
    // Said when the server answered that OK's post, whose answer was lost (reason), was not
    // stored: the edits stay in the dialog.
    static QString NotSavedText(const QString &reason)
    {
        return QStringLiteral("The record was not saved: %1\nWhat you entered is kept; press "
                              "OK to save it again.")
            .arg(reason);
    }
    // Said when Cancel closes the dialog after the server answered that the post was not
    // stored.
    static QString ChangesNotSavedText() { return QStringLiteral("Your changes were not saved."); }
    // Said when neither OK's post nor the question what became of it was answered (reason).
    static QString OutcomeUnknownText(const QString &reason)
    {
        return QStringLiteral("Whether the record was saved is not known yet: %1\nWhat you "
                              "entered is kept. OK sends it again (the server stores it only "
                              "once); Cancel closes this window once it is known whether it "
                              "was saved.")
            .arg(reason);
    }
    // Said when Cancel still cannot learn whether the post was stored (reason).
    static QString OutcomeStillUnknownText(const QString &reason)
    {
        return QStringLiteral("Whether the record was saved is still not known: %1\nThis "
                              "window stays open until it is known. Press Cancel again later, "
                              "or OK to save what you entered.")
            .arg(reason);
    }

public slots:
    void btnOkClick();
    void btnAnotherClick();
    void btnCancelClick();
    // Esc and the window's close button cancel. While OK's checks wait for the server, the
    // cancel goes through once they are answered (nothing was sent). While OK's post waits,
    // the post is not taken back (the server may have stored it): the dialog waits for it
    // and says whether the changes were saved. After a post whose outcome is not known, the
    // server is asked first: stored, the dialog says so and closes as after OK; not stored,
    // it says so and cancels; still not known, it says so and stays.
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
        Cancelled, // Cancel came while the checks or a post that was not stored waited
        Posted
    };
    // OK's checks (Validate) and post.
    OkOutcome checkAndPost(int modalResult);
    // OK's post; a post whose answer was lost is asked about before anything is said.
    OkOutcome postEdits(int modalResult);

    enum class LostPost
    {
        None, // no post's answer was lost: the request lost was another one
        Stored,
        NotStored,
        Unknown // the server could not be asked (reason)
    };
    // Asks the server what became of each post whose answer was lost.
    LostPost settleLostPosts(QString &reason);
    // Cancel after a post whose outcome was not known.
    void cancelAfterLostPost();
    // Ends the dialog after OK's post was stored.
    void closePosted(int modalResult);

    bool m_executing = false;
    bool m_closedPosted = false; // OK or "&All" posted before the dialog closed
    bool m_accepting = false;    // OK or "&All" waits for its checks or its post
    bool m_posting = false;      // ... for its post
    bool m_cancelAsked = false;  // Cancel came meanwhile
    // The modal result of the OK whose post's outcome is not known (0: none such).
    int m_lostResult = 0;
};
