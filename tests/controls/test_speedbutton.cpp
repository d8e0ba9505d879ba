// The caption speed button: a hidden caption leaves the glyph drawn and the text kept.

#include "frame/controls/speedbutton.h"

#include <QPainter>
#include <QPixmap>
#include <QTest>

// Checks TqvSpeedButton's hidden-caption mode by grabbing the button and scanning the image for a
// red glyph and for dark text pixels. A subclass counts paint events, so after the mode is toggled
// the test waits for a repaint before grabbing again. Hiding the caption must keep the text
// property, centre the glyph, and restore the first picture exactly once it is turned back off.
class TestSpeedButton : public QObject
{
    Q_OBJECT
private slots:
    void hiddenCaptionDrawsGlyphOnly();
};

namespace {

QIcon redSquare()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

// Whether the picture holds a clearly red pixel (the glyph).
bool hasGlyph(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Strong red with little green or blue identifies the red glyph's pixels.
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                return true;
        }
    return false;
}

// Whether the picture holds dark pixels (the caption's text).
bool hasText(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 80)
                return true;
    return false;
}

QRect glyphBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

// paints lets QTRY_VERIFY wait until toggling the caption has actually caused a repaint.
class CountingButton : public TqvSpeedButton
{
public:
    using TqvSpeedButton::TqvSpeedButton;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        TqvSpeedButton::paintEvent(event);
    }
};

} // namespace

void TestSpeedButton::hiddenCaptionDrawsGlyphOnly()
{
    CountingButton button;
    button.setObjectName(QStringLiteral("btnPrint"));
    button.setIcon(redSquare());
    button.setText(QStringLiteral("Print Grid"));
    button.resize(120, 28);
    button.setFocusPolicy(Qt::NoFocus);
    QVERIFY(!button.CaptionHidden());

    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    const QImage withCaption = button.grab().toImage();
    QVERIFY(hasGlyph(withCaption));
    const int paintsBefore = button.paints;
    button.setCaptionHidden(true);
    // Wait for a repaint so the next grab shows the new mode.
    QTRY_VERIFY(button.paints > paintsBefore);
    QVERIFY(button.CaptionHidden());
    QCOMPARE(button.text(), QStringLiteral("Print Grid"));

    // The glyph alone, in the middle of the button; no text.
    const QImage hidden = button.grab().toImage();
    QVERIFY(hasGlyph(hidden));
    QVERIFY(hasText(withCaption));
    QVERIFY(!hasText(hidden));
    const QRect glyph = glyphBounds(hidden);
    // With the caption hidden, the glyph's centre lies within 2 pixels of the button's middle.
    QVERIFY(qAbs(glyph.center().x() - hidden.width() / 2) <= 2);

    button.setCaptionHidden(false);
    // Showing the caption again gives a picture identical to the first grab.
    QCOMPARE(button.grab().toImage(), withCaption);
}

QTEST_MAIN(TestSpeedButton)
#include "test_speedbutton.moc"
