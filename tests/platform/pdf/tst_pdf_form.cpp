// Filling a PDF form: field names, text and check-box values, appearance
// streams that other readers render, and the errors a caller must see.
#include "platform/pdf/form.h"
#include "platform/pdf/pdferror.h"

#include "testform.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>

using pdf::Form;

namespace {

// Runs pdftotext with -layout, writing to standard output (-), and returns what it printed. If it
// cannot start or does not finish within 30 s, the result may be empty, and the callers'
// contains() checks then fail.
QString pdftotext(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A field of a saved file read with qpdf alone, not through pdf::Form.
struct RawField
{
    bool found = false;
    QString value;      // /V as text, or the name without its slash
    QString appearance; // /AS of the first widget
    bool hasNormalAppearance = false;
};

// Matches fields by exact, case-sensitive, fully qualified name. A name value such as /On is kept
// without its slash; otherwise the value is read as text. Only the first widget is inspected. The
// outer loop keeps going after a match, so a later field with the same name would overwrite the
// result.
RawField readRaw(const QString &path, const std::string &name)
{
    QPDF q;
    q.processFile(QFile::encodeName(path).constData());
    QPDFAcroFormDocumentHelper form(q);
    RawField out;
    for (QPDFFormFieldObjectHelper &f : form.getFormFields()) {
        if (f.getFullyQualifiedName() != name)
            continue;
        out.found = true;
        QPDFObjectHandle v = f.getValue();
        out.value = v.isName() ? QString::fromStdString(v.getName()).mid(1)
                               : QString::fromStdString(f.getValueAsString());
        for (QPDFAnnotationObjectHelper &w : form.getAnnotationsForField(f)) {
            QPDFObjectHandle as = w.getObjectHandle().getKey("/AS");
            if (as.isName())
                out.appearance = QString::fromStdString(as.getName()).mid(1);
            out.hasNormalAppearance = w.getAppearanceStream("/N").isStream();
            break;
        }
    }
    return out;
}

// Returns the message of the pdf::Error that f throws, or an empty string if f returns normally,
// so a missing error makes the callers' contains() checks fail.
template <typename F> QString errorOf(F &&f)
{
    try {
        f();
    } catch (const pdf::Error &e) {
        return e.message();
    }
    return {};
}

} // namespace

// init() runs before every test function, so each one gets a new temporary folder and a freshly
// written form. A test that overwrites the form does not affect the next.
class PdfFormTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void listsFieldsWithQualifiedNames();
    void fillSaveAndReadBack();
    void checkBoxFromText_data();
    void checkBoxFromText();
    void fieldErrors_data();
    void fieldErrors();
    void unreadableInput_data();
    void unreadableInput();
    void saveOverTheLoadedFile();
    void saveToAMissingFolder();

private:
    QString m_form;
    // Replaced in each init(), which deletes the previous test's folder and its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void PdfFormTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_form = m_dir->filePath(QStringLiteral("form.pdf"));
    writeTestForm(m_form);
}

void PdfFormTest::listsFieldsWithQualifiedNames()
{
    Form form(m_form);
    QStringList names = form.fieldNames();
    // Sorted because the order of fieldNames() is not checked; the case-sensitive sort puts
    // owner.address last. Only the terminal field is listed, not its parent owner.
    names.sort();
    QCOMPARE(names, QStringList({QStringLiteral("CONTROL_NO"), QStringLiteral("OWNER_NAME"),
                                 QStringLiteral("PAID"), QStringLiteral("PRINT"),
                                 QStringLiteral("VIN"), QStringLiteral("owner.address")}));
    QCOMPARE(form.fieldKind(QStringLiteral("owner.address")), Form::FieldKind::Text);
    QCOMPARE(form.fieldKind(QStringLiteral("PAID")), Form::FieldKind::CheckBox);
    QCOMPARE(form.fieldKind(QStringLiteral("PRINT")), Form::FieldKind::Other);
    QVERIFY(form.hasField(QStringLiteral("VIN")));
    // Lookups need the full name and the exact case, so 'address' and 'vin' are not fields.
    QVERIFY(!form.hasField(QStringLiteral("address")));
    QVERIFY(!form.hasField(QStringLiteral("vin")));
    // PAID starts with /V /Off, while VIN has no value yet and reads as a null string.
    QCOMPARE(form.value(QStringLiteral("PAID")), QStringLiteral("Off"));
    QCOMPARE(form.value(QStringLiteral("VIN")), QString());
}

void PdfFormTest::fillSaveAndReadBack()
{
    const QString out = m_dir->filePath(QStringLiteral("filled.pdf"));
    {
        Form form(m_form);
        // Parentheses and a backslash must be escaped in the appearance stream.
        form.setText(QStringLiteral("OWNER_NAME"), QStringLiteral("O'Brien (Dallas) \\ Sons"));
        form.setText(QStringLiteral("VIN"), QStringLiteral("1FTRX18W1XKA12345"));
        // setValue on a text field must store the text just as setText does.
        form.setValue(QStringLiteral("CONTROL_NO"), QStringLiteral("C-2024-0042"));
        form.setText(QStringLiteral("owner.address"), QStringLiteral("Müller Straße 7"));
        form.setChecked(QStringLiteral("PAID"), true);
        form.save(out);
    }

    // Values through qpdf directly.
    const struct
    {
        const char *name;
        QString value;
    } expected[] = {
        {"OWNER_NAME", QStringLiteral("O'Brien (Dallas) \\ Sons")},
        {"VIN", QStringLiteral("1FTRX18W1XKA12345")},
        {"CONTROL_NO", QStringLiteral("C-2024-0042")},
        {"owner.address", QStringLiteral("Müller Straße 7")},
    };
    // Each text field must hold its exact value, including the non-ASCII address, and must have a
    // normal (/N) appearance stream.
    for (const auto &e : expected) {
        const RawField f = readRaw(out, e.name);
        QVERIFY2(f.found, e.name);
        QCOMPARE(f.value, e.value);
        QVERIFY2(f.hasNormalAppearance, e.name);
    }
    const RawField paid = readRaw(out, "PAID");
    QCOMPARE(paid.value, QStringLiteral("On")); // the box's own "on" state, not a made-up name
    QCOMPARE(paid.appearance, QStringLiteral("On"));

    // And through pdf::Form reading the saved file.
    Form again(out);
    QCOMPARE(again.value(QStringLiteral("VIN")), QStringLiteral("1FTRX18W1XKA12345"));
    QCOMPARE(again.value(QStringLiteral("PAID")), QStringLiteral("On"));

    // Another reader renders the values from the generated appearances.
    const QString text = pdftotext(out);
    QVERIFY2(text.contains(QStringLiteral("O'Brien (Dallas) \\ Sons")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("1FTRX18W1XKA12345")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("C-2024-0042")), qPrintable(text));
    // The title comes from the page's own content stream, so finding it shows the page survived
    // the save.
    QVERIFY2(text.contains(QStringLiteral("Title application")), qPrintable(text));
}

void PdfFormTest::checkBoxFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("state");
    // These texts must tick the box, including mixed case and one padded with spaces. The next
    // loop covers texts that untick it, among them the empty string and '2'.
    for (const char *on : {"1", "Y", "yes", "True", " x ", "On"})
        QTest::newRow(on) << QString::fromUtf8(on) << QStringLiteral("On");
    for (const char *off : {"0", "N", "no", "", "false", "Off", "2"})
        QTest::newRow(off[0] ? off : "empty") << QString::fromUtf8(off) << QStringLiteral("Off");
}

void PdfFormTest::checkBoxFromText()
{
    QFETCH(QString, text);
    QFETCH(QString, state);
    const QString out = m_dir->filePath(QStringLiteral("box.pdf"));
    Form form(m_form);
    // Starting in the opposite state shows that setValue changed the box, rather than leaving it
    // as it was.
    form.setChecked(QStringLiteral("PAID"), state != QStringLiteral("On")); // start opposite
    form.setValue(QStringLiteral("PAID"), text);
    form.save(out);
    const RawField paid = readRaw(out, "PAID");
    // Value and appearance state must agree: both On or both Off.
    QCOMPARE(paid.value, state);
    QCOMPARE(paid.appearance, state);
}

void PdfFormTest::fieldErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("how"); // 0 setText, 1 setChecked, 2 setValue
    QTest::addColumn<QString>("message");

    QTest::newRow("missing field") << "NO_SUCH_FIELD" << 0 << "has no field \"NO_SUCH_FIELD\"";
    QTest::newRow("name case differs") << "owner_name" << 2 << "has no field \"owner_name\"";
    QTest::newRow("partial name") << "address" << 0 << "has no field \"address\"";
    QTest::newRow("text into a check box") << "PAID" << 0 << "is not a text field";
    QTest::newRow("tick a text field") << "VIN" << 1 << "is not a check box";
    QTest::newRow("value for a push button") << "PRINT" << 2 << "cannot take a value";
}

void PdfFormTest::fieldErrors()
{
    QFETCH(QString, field);
    QFETCH(int, how);
    QFETCH(QString, message);
    Form form(m_form);
    // how selects the setter, so each row hits one kind of mismatch: a missing name, a wrong case,
    // a partial name or a wrong field kind.
    const QString error = errorOf([&] {
        if (how == 0)
            form.setText(field, QStringLiteral("x"));
        else if (how == 1)
            form.setChecked(field, true);
        else
            form.setValue(field, QStringLiteral("x"));
    });
    QVERIFY2(error.contains(message), qPrintable(error));
    // Besides the specific message, every error must name the form's file path.
    QVERIFY2(error.contains(m_form), qPrintable(error));
}

void PdfFormTest::unreadableInput_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("message");

    QTest::newRow("missing file") << QByteArray() << "Cannot open the PDF form";
    QTest::newRow("text file") << QByteArray("Owner,VIN\nSmith,123\n") << "is not a PDF file.";
    // The content is a single space, because empty content would mean no file at all. Like the
    // text file, it must be rejected as not a PDF.
    QTest::newRow("empty file") << QByteArray(" ") << "is not a PDF file.";
    // A valid header with nothing after it gets past the PDF check and must fail later with a read
    // error.
    QTest::newRow("header only") << QByteArray("%PDF-1.7\n%garbage\n")
                                 << "Cannot read the PDF form";
}

void PdfFormTest::unreadableInput()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString path = m_dir->filePath(QStringLiteral("input.pdf"));
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The Form is built only for its constructor to throw, and the error must also name the path
    // it tried.
    const QString error = errorOf([&] { Form form(path); });
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(error.contains(path), qPrintable(error));
}

void PdfFormTest::saveOverTheLoadedFile()
{
    Form form(m_form);
    form.setText(QStringLiteral("VIN"), QStringLiteral("SAMEFILE0001"));
    // Saving onto the file the Form was loaded from must work. OWNER_NAME still being found shows
    // the rest of the form survived.
    form.save(m_form);
    QCOMPARE(readRaw(m_form, "VIN").value, QStringLiteral("SAMEFILE0001"));
    QCOMPARE(readRaw(m_form, "OWNER_NAME").found, true);
}

void PdfFormTest::saveToAMissingFolder()
{
    Form form(m_form);
    // The nested folders do not exist under the temporary folder, so save must throw and must not
    // create the file.
    const QString target = m_dir->filePath(QStringLiteral("no/such/folder/out.pdf"));
    const QString error = errorOf([&] { form.save(target); });
    QVERIFY2(error.contains(QStringLiteral("Cannot write the PDF file")), qPrintable(error));
    QVERIFY(!QFile::exists(target));
}

QTEST_GUILESS_MAIN(PdfFormTest)
#include "tst_pdf_form.moc"
