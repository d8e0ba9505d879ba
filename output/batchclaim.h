#pragma once

// A batch of outgoing checks or invoices as the server keeps it while it runs: the rows it
// claimed before printing (those another running batch holds are left out), for a check batch
// the run of check numbers it keeps for them (a number is given to one check of a network
// only), the marking of the rows it printed (only those still unmarked), and for a check
// batch the QIF file it wrote, which closes the cars of proceeds and loss-on-sale checks. A
// marked check batch whose file is missing can be taken over later to write that file.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <memory>

class TBatchClaim
{
public:
    enum class Kind
    {
        Checks,
        Invoices
    };

    // A row the batch did not claim: held by the running batch of user since a time, or
    // (since invalid) no longer waiting for a batch (printed or numbered meanwhile). idleSince:
    // when the holding batch's program last did something, once that is longer ago than the
    // server's set time (it may then be released); invalid otherwise.
    struct Unclaimed
    {
        qint64 id = 0;
        QString user;
        QDateTime since;
        qint64 batch = 0;
        QDateTime idleSince;
    };

    // Check numbers of a run that are given already: first to last, kept by the running batch
    // of user since a time, or (user and since empty) carried by a check of the car with
    // control number ctrlNum.
    struct TakenNumbers
    {
        qint64 first = 0;
        qint64 last = 0;
        QString user;
        QDateTime since;
        qint64 ctrlNum = 0;
    };
    // The answer to keeping a run of check numbers: kept (first to last), or not, with what
    // holds numbers of it and the first number of the next free run (0: none).
    struct Numbers
    {
        bool kept = false;
        qint64 first = 0;
        qint64 last = 0;
        qint64 nextFree = 0;
        QList<TakenNumbers> taken;
    };

    // Starts a batch of the kind and row type for the user's network on the server.
    TBatchClaim(Kind kind, int rowType);
    // Takes over a batch of the network that no running session holds (a marked check batch
    // whose QIF file is missing); null when another session holds it.
    static std::unique_ptr<TBatchClaim> Take(qint64 batchId);
    // Releases the batch (its rows are free for other batches).
    ~TBatchClaim();
    TBatchClaim(const TBatchClaim &) = delete;
    TBatchClaim &operator=(const TBatchClaim &) = delete;

    qint64 id() const { return m_id; }

    // Claims the rows; returns those it did not claim, in id order.
    QList<Unclaimed> claim(const QList<qint64> &ids);
    // Releases another batch of the network whose program has done nothing for longer than
    // the server's set time: its rows and numbers are free, its program marks none of them.
    // False when that batch runs on and its program did something meanwhile.
    bool release(qint64 otherBatch);
    // Keeps for the claimed checks the run of numbers from first on, unless a number of it is
    // given already (carried by a check, or kept by another running batch).
    Numbers keepNumbers(qint64 first);
    // Marks printed those of the printed checks (id, number printed on it) or invoices that
    // are still unmarked; returns the ids marked.
    QSet<qint64> markChecks(const QList<QPair<qint64, qint64>> &idAndNumber);
    QSet<qint64> markInvoices(const QList<qint64> &ids);
    // Records the QIF file written for the marked checks, which closes their cars (proceeds
    // and loss on sale), and releases the batch.
    void qifWritten(const QString &file);

private:
    explicit TBatchClaim(qint64 id) : m_id(id) {}
    QSet<qint64> mark(const QStringList &rows);

    qint64 m_id = 0;
};
