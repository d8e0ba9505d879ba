// Label maps without a server: the map text read and written, field macros, the texts of
// the elements, the design surface driven with the mouse, the label as a prepared report
// (its bar codes read back from the rendered page) and the bytes of a legacy text label.

#include "output/labelmap.h"
#include "output/labelnodes.h"
#include "output/labelprint.h"
#include "platform/report/painterrenderer.h"

#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>

namespace {

TFieldValue fields(const std::map<QString, QString> &row)
{
    // The row is captured by value, so the returned lookup stays valid after the map passed in is
    // gone; the first key that matches regardless of case wins, and a name with no match yields
    // nullopt.
    return [row](const QString &name) -> std::optional<QString> {
        for (const auto &[key, value] : row)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return std::nullopt;
    };
}

// Every element made here has the same geometry and font, so round-trip comparisons only differ in
// the fields a test sets.
TLabelElement element(const QString &caption, int printType = ptText)
{
    TLabelElement e;
    e.Left = 10;
    e.Top = 20;
    e.Width = 240;
    e.Height = 60;
    e.Caption = caption;
    e.PrintType = printType;
    e.FontName = QStringLiteral("DejaVu Sans");
    e.FontSize = 12;
    return e;
}

// The digits of POSTNET bars: five bars a digit, tall bars weighted 7, 4, 2, 1, 0 (two tall
// bars weighing 11 are a 0), between a tall frame bar at each end.
QString decodePostNet(QList<QRectF> bars)
{
    // Bars are sorted left to right because the reading below depends on their position, not on
    // the order they were produced in.
    std::sort(bars.begin(), bars.end(),
              [](const QRectF &a, const QRectF &b) { return a.x() < b.x(); });
    // Two frame bars plus five per digit: 7 bars is the smallest valid count (one digit), and any
    // other count returns a "?bars=N" text so the failing comparison shows the count.
    if (bars.size() < 7 || (bars.size() - 2) % 5 != 0)
        return QStringLiteral("?bars=%1").arg(bars.size());
    qreal tallest = 0;
    for (const QRectF &b : bars)
        tallest = std::max(tallest, b.height());
    QString digits;
    const int weights[] = {7, 4, 2, 1, 0};
    // d starts at 1 to skip the left frame bar, and d + 5 <= size - 1 stops before the right one;
    // with 52 bars d runs 1, 6, …, 46, which gives ten digits.
    for (qsizetype d = 1; d + 5 <= bars.size() - 1; d += 5) {
        int sum = 0;
        for (int k = 0; k < 5; ++k)
            if (bars.at(d + k).height() > tallest * 0.75)
                sum += weights[k];
        digits += QString::number(sum == 11 ? 0 : sum);
    }
    return digits;
}

// Saves the image as label.png in the folder and returns each non-empty output line of zbarimg, in
// the form "TYPE:data"; if the program does not run, the list is empty.
QStringList zbar(const QImage &image, const QString &folder)
{
    const QString file = folder + QStringLiteral("/label.png");
    image.save(file);
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), file});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestLabels : public QObject
{
    Q_OBJECT

private slots:
    void mapTextRoundTrip_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("font");
        QTest::newRow("plain") << "Car {CTRL_NUM}" << "" << "Arial";
        QTest::newRow("blank font name") << "x" << "" << "Courier New";
        QTest::newRow("quotes") << R"(He said "stop")" << R"("$"#,##0)" << "Arial";
        QTest::newRow("commas and blanks") << "{MAKE}, {MODEL}  {YEAR}" << "#,##0.00" << "Times New Roman";
        QTest::newRow("equals sign") << "A=B, C = D" << "" << "Arial";
        QTest::newRow("empty") << "" << "" << "";
    }
    // The round trip compares whole elements, so every field set here, including frame, fill,
    // bold, underline, alignment and layout, has to survive FormatLabelMap and ParseLabelMap.
    void mapTextRoundTrip()
    {
        QFETCH(QString, caption);
        QFETCH(QString, picture);
        QFETCH(QString, font);
        TLabelElement a = element(caption);
        a.Picture = picture;
        a.FontName = font;
        a.Frame = true;
        a.BackgroundFill = 35;
        a.Bold = a.Underline = true;
        a.Alignment = 2;
        a.Layout = 1;
        TLabelElement b = element(QStringLiteral("second"), ptBarcode);
        const QString text = FormatLabelMap({a, b});
        QVERIFY(text.startsWith(QStringLiteral("//**LabelMap\r\n")));
        QVERIFY(text.endsWith(QStringLiteral("\r\n")));
        // Three line ends: one after the header and one for each of the two elements.
        QCOMPARE(text.count(QStringLiteral("\r\n")), 3);
        const QList<TLabelElement> back = ParseLabelMap(text);
        QCOMPARE(back.size(), 2);
        QCOMPARE(back.at(0), a);
        QCOMPARE(back.at(1), b);
    }

    void mapTextReading()
    {
        // The first line is dropped whatever it holds; blank lines are skipped; values that
        // are missing or not numbers read as the defaults.
        const QString text = QStringLiteral("//**Something else\r\n\r\n   \r\n"
                                            "Left=x,Top=7,\"Caption=a b\",FontSize=big,Frame=yes\n");
        const QList<TLabelElement> e = ParseLabelMap(text);
        QCOMPARE(e.size(), 1);
        // "x" is not a number and reads as 0; Width and Height are absent and read as 10, "big"
        // gives the FontSize default of 10, and "yes" does not set Frame.
        QCOMPARE(e.at(0).Left, 0);
        QCOMPARE(e.at(0).Top, 7);
        QCOMPARE(e.at(0).Width, 10);
        QCOMPARE(e.at(0).Height, 10);
        QCOMPARE(e.at(0).Caption, QStringLiteral("a b"));
        QCOMPARE(e.at(0).FontSize, 10);
        QCOMPARE(e.at(0).Frame, false);
        // An unquoted font name with a blank, as older maps hold it, is read up to the blank.
        QCOMPARE(ParseLabelElement(QStringLiteral("FontName=Courier New")).FontName,
                 QStringLiteral("Courier"));

        // An empty list still writes the header line, and parsing empty text gives no elements.
        QCOMPARE(FormatLabelMap({}), QStringLiteral("//**LabelMap\r\n"));
        QVERIFY(ParseLabelMap(QString()).isEmpty());
        QVERIFY(IsLabelMapText(QString()));
        QVERIFY(IsLabelMapText(QStringLiteral("//**LabelMapX")));
        QVERIFY(!IsLabelMapText(QStringLiteral("{CTRL_NUM}\r\n")));
    }

    void lineBreaksInACaptionAreRefused()
    {
        // Each of CR, LF and CRLF is refused, since the map writes one element per line.
        for (const QString &caption : {QStringLiteral("two\r\nlines"), QStringLiteral("a\nb"),
                                       QStringLiteral("a\rb")}) {
            try {
                FormatLabelMap({element(caption)});
                QFAIL("a caption with a line break was written");
            } catch (const ELabelError &e) {
                QVERIFY(e.message().contains(QStringLiteral("line break")));
            }
        }
    }

    void macroExpansion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("case of names") << "{ctrl_num}/{Ctrl_Num}/{CTRL_NUM}" << "1042/1042/1042";
        // A value is not expanded again, so a value naming a field, even itself, stays as literal
        // text.
        QTest::newRow("recursive value") << "<{SELF}>" << "<{SELF}>";
        QTest::newRow("value naming another field") << "{POINTER}" << "{CTRL_NUM}";
        QTest::newRow("closing brace first") << "a}b" << "a}b";
        // A stray closing brace or an unclosed opening brace is kept as text, while the complete
        // macros around it are still replaced.
        QTest::newRow("brace never closed") << "{MAKE} {open" << "MAZDA {open";
        QTest::newRow("no macro") << "plain" << "plain";
        QTest::newRow("empty value") << "[{EMPTY}]" << "[]";
    }
    void macroExpansion()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const TFieldValue row = fields({{QStringLiteral("CTRL_NUM"), QStringLiteral("1042")},
                                        {QStringLiteral("SELF"), QStringLiteral("{SELF}")},
                                        {QStringLiteral("POINTER"), QStringLiteral("{CTRL_NUM}")},
                                        {QStringLiteral("MAKE"), QStringLiteral("MAZDA")},
                                        {QStringLiteral("EMPTY"), QString()}});
        QCOMPARE(ExpandFieldMacros(text, row), expected);
    }

    void unknownFieldsAndControlCharacters()
    {
        const TFieldValue row = fields({{QStringLiteral("A"), QStringLiteral("x\x1b(s3B\ty\r\n")}});
        try {
            ExpandFieldMacros(QStringLiteral("{A} {NOPE}"), row);
            QFAIL("an unknown field was expanded");
        } catch (const ELabelError &e) {
            QCOMPARE(e.message(), QStringLiteral("Unknown field : NOPE"));
        }
        // With the third argument true, ESC, tab, CR and LF are dropped from the field's value,
        // while the ESC in the template itself is kept: "x\x1b(s3B\ty\r\n" becomes "x(s3By".
        QCOMPARE(ExpandFieldMacros(QStringLiteral("\x1b{A}"), row, true),
                 QStringLiteral("\x1bx(s3By"));
    }

    void elementTexts()
    {
        // An empty picture leaves numbers as they are: ZIP codes, years, control numbers.
        QCOMPARE(LabelElementText(QStringLiteral("02134"), QString()), QStringLiteral("02134"));
        QCOMPARE(LabelElementText(QStringLiteral("2018"), QString()), QStringLiteral("2018"));
        // The picture formats numeric text only; text that is not a number, such as MAZDA, is
        // returned unchanged.
        QCOMPARE(LabelElementText(QStringLiteral("1234.5"), QStringLiteral("$#,##0.00")),
                 QStringLiteral("$1,234.50"));
        QCOMPARE(LabelElementText(QStringLiteral("MAZDA"), QStringLiteral("$#,##0.00")),
                 QStringLiteral("MAZDA"));

        // Numeric data gets the prefix "40" and is padded to eight digits after any sign ("-5"
        // becomes "40-00000005"); other text just gets the prefix.
        QCOMPARE(LabelBarcodeData(QStringLiteral("12345")), QStringLiteral("4000012345"));
        QCOMPARE(LabelBarcodeData(QStringLiteral("-5")), QStringLiteral("40-00000005"));
        QCOMPARE(LabelBarcodeData(QStringLiteral("1FTRX18")), QStringLiteral("401FTRX18"));

        // The hyphen and surrounding blanks are removed; four digits or a non-digit give no
        // PostNet data at all.
        QCOMPARE(LabelPostNetData(QStringLiteral("02134-1234")), std::optional(QStringLiteral("021341234")));
        QCOMPARE(LabelPostNetData(QStringLiteral(" 02134 ")), std::optional(QStringLiteral("02134")));
        QCOMPARE(LabelPostNetData(QStringLiteral("0213")), std::nullopt);
        QCOMPARE(LabelPostNetData(QStringLiteral("02G34")), std::nullopt);
    }

    void textLabelBytes()
    {
        const TFieldValue row = fields({{QStringLiteral("NAME"), QStringLiteral("Müller\x1b")},
                                        {QStringLiteral("BLANK"), QStringLiteral("  ")}});
        const QStringList lines{QStringLiteral("To: {NAME}"), QStringLiteral("{BLANK}"),
                                QStringLiteral("end")};
        // The output is Latin-1 (ü becomes 0xFC) with CRLF line ends, and the ESC in the value is
        // dropped. With skipping on, the line that expands to blanks is gone from its place and a
        // one-blank line ends the bytes; with it off, the two blanks stay in place.
        QCOMPARE(TextLabelBytes(lines, true, row), QByteArray("To: M\xfcller\r\nend\r\n \r\n"));
        QCOMPARE(TextLabelBytes(lines, false, row), QByteArray("To: M\xfcller\r\n  \r\nend\r\n"));
        // A blank line of the label itself stays, skipped or not.
        QCOMPARE(TextLabelBytes({QString(), QStringLiteral("x")}, true, row), QByteArray("\r\nx\r\n"));
    }

    void surfaceSavesBackToFront()
    {
        TLabelMap map;
        map.setMinimumSize(300, 200);
        QCOMPARE(SaveLabelMap(&map), QStringLiteral("//**LabelMap\r\n"));
        // AddNode places a 100 x 40 node at the given point, with an empty picture, and marks the
        // map modified.
        TLabelNode *first = AddNode(&map, 5, 6, QStringLiteral("{A}"));
        TLabelNode *second = AddNode(&map, 50, 60, QStringLiteral("{B}"));
        QVERIFY(map.Modified);
        QCOMPARE(first->Picture(), QString());
        QCOMPARE(first->geometry(), QRect(5, 6, 100, 40));
        map.SendToBack(second);
        // Nodes are saved from back to front, so after SendToBack the second node is the first
        // element.
        QList<TLabelElement> saved = ParseLabelMap(SaveLabelMap(&map));
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.at(0).Caption, QStringLiteral("{B}"));

        second->SetFontName(QStringLiteral("Courier New"));
        const QString text = SaveLabelMap(&map);
        // Loading clears Modified, keeps the stacking order, and saving again reproduces the same
        // text, font name with its blank included.
        LoadLabelMap(&map, text);
        QVERIFY(!map.Modified);
        QCOMPARE(map.Nodes().size(), 2);
        QCOMPARE(SaveLabelMap(&map), text);
        QCOMPARE(map.Nodes().at(0)->Element().FontName, QStringLiteral("Courier New"));

        map.DeleteNode(map.Nodes().at(0));
        map.DeleteNode(map.Nodes().at(0));
        QCOMPARE(SaveLabelMap(&map), QStringLiteral("//**LabelMap\r\n"));
    }

    void dragModes_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QRect>("after"); // dragged by (+10, +15) from (20, 30, 100, 40)
        // The modes follow a 3 x 3 grid: 1 to 3 along the top, 4 to 6 across the middle with 5 as
        // a move, 7 to 9 along the bottom. Dragging the left edge by +10 turns x 20, width 100
        // into x 30, width 90, and the right side stays at 120.
        QTest::newRow("move") << QPoint(50, 20) << 5 << QRect(30, 45, 100, 40);
        QTest::newRow("left edge") << QPoint(2, 20) << 4 << QRect(30, 30, 90, 40);
        QTest::newRow("right edge") << QPoint(98, 20) << 6 << QRect(20, 30, 110, 40);
        QTest::newRow("top edge") << QPoint(50, 2) << 2 << QRect(20, 45, 100, 25);
        QTest::newRow("bottom edge") << QPoint(50, 38) << 8 << QRect(20, 30, 100, 55);
        QTest::newRow("top-left") << QPoint(2, 2) << 1 << QRect(30, 45, 90, 25);
        QTest::newRow("bottom-right") << QPoint(98, 38) << 9 << QRect(20, 30, 110, 55);
        QTest::newRow("top-right") << QPoint(98, 2) << 3 << QRect(20, 45, 110, 25);
        QTest::newRow("bottom-left") << QPoint(2, 38) << 7 << QRect(30, 30, 90, 55);
    }
    void dragModes()
    {
        QFETCH(QPoint, at);
        QFETCH(int, mode);
        QFETCH(QRect, after);
        TLabelMap map;
        map.setMinimumSize(300, 200);
        map.resize(300, 200);
        map.show();
        TLabelNode *node = AddNode(&map, 20, 30, QStringLiteral("x"));
        // The save and load round trip clears Modified so the drag alone must set it; the loaded
        // map has its own nodes, so node is fetched again.
        LoadLabelMap(&map, SaveLabelMap(&map));
        node = map.Nodes().first();
        QVERIFY(!map.Modified);
        QCOMPARE(node->DragModeAt(at), mode);
        QTest::mousePress(node, Qt::LeftButton, {}, at);
        QVERIFY(node->Selected());
        // The move event is built by hand so that it reports the left button as held in its
        // buttons, which a drag needs.
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(10, 15)),
                         node->mapToGlobal(QPointF(at + QPoint(10, 15))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(node, &move);
        QTest::mouseRelease(node, Qt::LeftButton, {}, at + QPoint(10, 15));
        QCOMPARE(node->geometry(), after);
        QVERIFY(map.Modified);
    }

    void surfaceGrowsAndShrinks()
    {
        TLabelMap map;
        map.setMinimumSize(300, 200);
        map.resize(300, 200);
        TLabelNode *node = AddNode(&map, 0, 0, QStringLiteral("x"));
        node->SetBounds(400, 350, 100, 40);
        // The surface grows to the node's far corner (400 + 100, 350 + 40) and shrinks back to its
        // 300 x 200 minimum once the node returns.
        QCOMPARE(map.size(), QSize(500, 390));
        node->SetBounds(10, 10, 100, 40);
        QCOMPARE(map.size(), QSize(300, 200));
        node->SetBounds(10, 10, 5, 5);
        // A node is never smaller than 20 x 20, whatever size is asked for.
        QCOMPARE(node->size(), QSize(20, 20));
    }

    void droppedTextBecomesACaption()
    {
        TLabelMap map;
        map.setMinimumSize(300, 200);
        QString dropped;
        QPoint where;
        connect(&map, &TLabelMap::textDropped, &map, [&](const QPoint &p, const QString &t) {
            where = p;
            dropped = t;
        });
        QMimeData mime;
        mime.setText(QStringLiteral("{VIN}"));
        QDragEnterEvent enter(QPoint(40, 30), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&map, &enter);
        // The drop is only delivered once the drag-enter event has been accepted.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(40, 30), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&map, &drop);
        QCOMPARE(dropped, QStringLiteral("{VIN}"));
        QCOMPARE(where, QPoint(40, 30));
    }

    void labelAsAReport()
    {
        TLabelElement text = element(QStringLiteral("Car {CTRL_NUM} {ZIP}"));
        TLabelElement code = element(QStringLiteral("{CTRL_NUM}"), ptBarcode);
        code.Top = 100;
        code.Width = 300;
        code.Height = 80;
        TLabelElement zip = element(QStringLiteral("{ZIP}"), ptPostNet);
        zip.Top = 200;
        zip.Width = 300;
        zip.Height = 30;
        TLabelElement shortZip = element(QStringLiteral("{SHORT}"), ptPostNet);
        shortZip.Top = 250;
        const QString map = FormatLabelMap({text, code, zip, shortZip});
        const TFieldValue row = fields({{QStringLiteral("CTRL_NUM"), QStringLiteral("12345")},
                                        {QStringLiteral("ZIP"), QStringLiteral("02134-1234")},
                                        {QStringLiteral("SHORT"), QStringLiteral("0213")}});

        // Four elements go in: the text, a Code 128 bar code of CTRL_NUM, the nine-digit ZIP as
        // PostNet, and the four-digit ZIP as PostNet.
        report::Report label = BuildLabelReport(map, row, QString());
        const report::Document doc = label.prepare();
        QCOMPARE(doc.pages.size(), std::size_t(1));
        const report::Page &page = doc.pages.front();
        QStringList texts;
        QList<const report::BarcodeItem *> codes;
        bool whiteFill = false;
        for (const report::Primitive &item : page.items) {
            if (const auto *t = std::get_if<report::TextItem>(&item))
                texts << t->lines.join(u' ');
            if (const auto *b = std::get_if<report::BarcodeItem>(&item))
                codes << b;
            if (const auto *r = std::get_if<report::RectItem>(&item))
                whiteFill = whiteFill || r->fill == QColor(Qt::white);
        }
        QCOMPARE(texts, QStringList{QStringLiteral("Car 12345 02134-1234")});
        QVERIFY(whiteFill); // a fill of 0 % is white, not transparent
        QCOMPARE(codes.size(), 2); // the four-digit ZIP is left off
        // 12345 passes through LabelBarcodeData, which gives 4000012345.
        QCOMPARE(codes.at(0)->data, QStringLiteral("4000012345"));
        // The nine digits and the check digit that makes their sum a multiple of ten.
        QCOMPARE(decodePostNet(codes.at(1)->bars), QStringLiteral("0213412340"));

        // The rendered page read by an independent bar-code reader.
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed");
        QTemporaryDir folder;
        const QStringList read = zbar(report::renderPageToImage(page, 300), folder.path());
        // zbarimg must report exactly one code, the Code 128 one, with the same data as the
        // bar-code item.
        QCOMPARE(read, QStringList{QStringLiteral("CODE-128:4000012345")});
    }

    // A VIN mixes letters and digits, so it goes into Code 128 with only the prefix; the 400-wide
    // box gives the longer code room.
    void anyPrintableTextEncodesAsCode128()
    {
        const QString map = FormatLabelMap({[] {
            TLabelElement e = element(QStringLiteral("{VIN}"), ptBarcode);
            e.Width = 400;
            e.Height = 80;
            return e;
        }()});
        report::Report label =
            BuildLabelReport(map, fields({{QStringLiteral("VIN"), QStringLiteral("1FTRX18W1XKA")}}),
                             QString());
        const report::Document doc = label.prepare();
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed");
        QTemporaryDir folder;
        QCOMPARE(zbar(report::renderPageToImage(doc.pages.front(), 300), folder.path()),
                 QStringList{QStringLiteral("CODE-128:401FTRX18W1XKA")});
    }

    void fieldValuesNeverBecomeExpressions()
    {
        const QString map = FormatLabelMap({element(QStringLiteral("{NAME}"))});
        report::Report label = BuildLabelReport(
            map, fields({{QStringLiteral("NAME"), QStringLiteral("[Now()] 'x'")}}), QString());
        const report::Document doc = label.prepare();
        // The value with brackets and quotes must appear literally in the prepared document,
        // showing that it was placed as text and not evaluated.
        QVERIFY(doc.dump().contains(QStringLiteral("[Now()] 'x'")));
    }
};

QTEST_MAIN(TestLabels)
#include "test_labels.moc"
