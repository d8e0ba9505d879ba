/*
 * Helpers shared by the report engine tests. A global test environment creates one QGuiApplication
 * before any test runs and destroys it after the last one, because fonts and text measuring need
 * it. Paths are built from the source tree, so layouts and golden files are found wherever the
 * test binary runs. expectGolden compares a document dump with a stored reference, or rewrites
 * that reference on request. textsWithPages and textsOf pull printed text out of a prepared
 * Document by object name, and carsCursor builds the twelve-row data set that the cars layouts
 * read.
 */
#include "report_test_support.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace report::test {

namespace {

// Fonts and text measuring need a GUI application; the offscreen platform serves.
class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // QGuiApplication keeps a reference to argc and argv for its whole life, so they are
        // static rather than locals of SetUp.
        static int argc = 1;
        static char name[] = "tst_report";
        static char *argv[] = {name, nullptr};
        // The variable is set only when it is absent, so a platform chosen in the environment wins
        // over offscreen. It must be set before the application is constructed.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    // Destroys the application while gtest is still tearing down, before static destruction
    // begins.
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QGuiApplication> m_app;
};

// Registering at static initialisation time puts the environment in place before RUN_ALL_TESTS.
// gtest takes ownership of the object passed to AddGlobalTestEnvironment.
[[maybe_unused]] ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace

// FK_SOURCE_DIR at run time overrides the root compiled in through FK_TEST_SOURCE_ROOT.
QString sourceDir()
{
    QString root = qEnvironmentVariable("FK_SOURCE_DIR");
    if (root.isEmpty())
        root = QStringLiteral(FK_TEST_SOURCE_ROOT);
    return root + QStringLiteral("/tests/platform/report");
}

QString layoutPath(const QString &name)
{
    return sourceDir() + QStringLiteral("/layouts/") + name;
}

// Returns an empty string when the file cannot be opened, so a caller cannot tell a missing file
// from an empty one.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void expectGolden(const QString &name, const QString &actual)
{
    const QString path = sourceDir() + QStringLiteral("/golden/") + name;
    // In update mode the reference is overwritten and nothing is compared, so the test passes with
    // whatever output it produced.
    if (qEnvironmentVariable("FK_UPDATE_GOLDEN") == u"1") {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(actual.toUtf8());
        return;
    }
    const QString expected = readText(path);
    // An empty golden file also fails here, because readText returns an empty string for both
    // cases.
    ASSERT_FALSE(expected.isEmpty()) << "missing golden file " << path.toStdString();
    if (expected == actual)
        return;
    const QStringList want = expected.split(u'\n');
    const QStringList got = actual.split(u'\n');
    int line = 0;
    while (line < want.size() && line < got.size() && want.at(line) == got.at(line))
        ++line;
    // value() returns an empty string past the end of a list, so when one text is a prefix of the
    // other, the shorter side prints as blank.
    ADD_FAILURE() << "output differs from " << path.toStdString() << " at line " << line + 1
                  << "\n  expected: " << want.value(line).toStdString()
                  << "\n  actual:   " << got.value(line).toStdString();
}

// Only TextItem primitives are read. Page indexes are 0-based in doc.pages and reported 1-based,
// and the lines of a wrapped text are joined with a single blank.
QList<QPair<int, QString>> textsWithPages(const Document &doc, const QString &object)
{
    QList<QPair<int, QString>> out;
    for (size_t p = 0; p < doc.pages.size(); ++p)
        for (const Primitive &item : doc.pages[p].items)
            if (const auto *t = std::get_if<TextItem>(&item); t && t->object == object)
                out.append({int(p) + 1, t->lines.join(u' ')});
    return out;
}

QStringList textsOf(const Document &doc, const QString &object)
{
    QStringList out;
    for (const auto &entry : textsWithPages(doc, object))
        out.append(entry.second);
    return out;
}

// Values in each row follow the column order given to the cursor: ID, CTRL_NUM, OWNER, STATE,
// SALE_DATE, AMOUNT, FEES.
std::unique_ptr<MemoryCursor> carsCursor()
{
    auto cars = std::make_unique<MemoryCursor>(
        QStringList{QStringLiteral("ID"), QStringLiteral("CTRL_NUM"), QStringLiteral("OWNER"),
                    QStringLiteral("STATE"), QStringLiteral("SALE_DATE"), QStringLiteral("AMOUNT"),
                    QStringLiteral("FEES")});
    struct Row
    {
        int id;
        int ctrl;
        const char *owner;
        const char *state;
        QDate sold;
        const char *amount; // decimals arrive as text
        double fees;
    };
    // Rows are sorted by state for grouping. The totals the tests expect come from here: GA
    // 1250.50+980.00+15000.75 = 17,231.25 less fees 430.25 gives 16,801.00. NC 300-45.10+2.675 =
    // 257.575, which prints as 257.58. SC six rows give 5,700.00 less fees of 120. The negative
    // amount, the 2.675 rounding case and the long wrapping owner are each used by a test.
    const Row rows[] = {
        {1, 1000101, "Ada Lovelace", "GA", QDate(2026, 1, 5), "1250.50", 100},
        {2, 1000102, "O'Brien", "GA", QDate(2026, 1, 9), "980.00", 80},
        {3, 1000103, "Grace Hopper", "GA", QDate(2026, 2, 1), "15000.75", 250.25},
        {4, 1000104, "Alan Turing", "NC", QDate(2026, 2, 3), "300", 0},
        {5, 1000105, "Edsger Dijkstra with a name long enough to wrap onto a second line", "NC",
         QDate(2026, 2, 11), "-45.10", 0},
        {6, 1000106, "Barbara Liskov", "NC", QDate(2026, 3, 2), "2.675", 0},
        {7, 1000107, "Ken Thompson", "SC", QDate(2026, 3, 4), "700.00", 20},
        {8, 1000108, "Dennis Ritchie", "SC", QDate(2026, 3, 7), "800.00", 20},
        {9, 1000109, "Niklaus Wirth", "SC", QDate(2026, 3, 9), "900.00", 20},
        {10, 1000110, "John Backus", "SC", QDate(2026, 3, 12), "1000.00", 20},
        {11, 1000111, "Frances Allen", "SC", QDate(2026, 3, 15), "1100.00", 20},
        {12, 1000112, "Tony Hoare", "SC", QDate(2026, 3, 18), "1200.00", 20},
    };
    for (const Row &r : rows)
        cars->addRow({r.id, r.ctrl, QString::fromUtf8(r.owner), QString::fromLatin1(r.state),
                      r.sold, QString::fromLatin1(r.amount), r.fees});
    return cars;
}

} // namespace report::test
