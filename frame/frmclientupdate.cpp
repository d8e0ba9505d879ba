#include "frame/frmclientupdate.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>

namespace {

// QPointer turns null by itself when the window is deleted by any means, so IsUpdateWindowShown
// and the guards below never touch a dead window.
QPointer<TfrmClientUpdate> g_window;
bool g_updateBusy = false;

// The default size; under a splash the width becomes the splash's width while the height stays
// kHeight.
constexpr int kWidth = 534;
constexpr int kHeight = 120;

// Every caption shares this look: 8-point white text on a transparent background, so the gradient
// shows through.
QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setPointSize(8);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return l;
}

// The background: a dark blue gradient, drawn so that no picture file is needed.
QPixmap background()
{
    QPixmap pm(kWidth, kHeight);
    QPainter p(&pm);
    QLinearGradient g(0, 0, kWidth, kHeight);
    g.setColorAt(0, QColor(0x1c, 0x3a, 0x6b));
    g.setColorAt(1, QColor(0x0b, 0x1a, 0x33));
    p.fillRect(pm.rect(), g);
    return pm;
}

// Looks for the first other visible top-level widget whose class name is TfrmSplash.
// normalGeometry is preferred when valid. Placement starts at r.bottom() + 1 because QRect::bottom
// is the last row inside the rectangle: a splash at y 100 with height 300 has bottom 399, so this
// window starts at 400.
void place(TfrmClientUpdate *w)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != w && top->isVisible() &&
            QLatin1String(top->metaObject()->className()) == QLatin1String("TfrmSplash")) {
            const QRect r = top->normalGeometry().isValid() ? top->normalGeometry() : top->geometry();
            w->setGeometry(r.left(), r.bottom() + 1, r.width(), kHeight);
            return;
        }
    }
    // With no primary screen, the rectangle equals the window's own size, so centring yields
    // position (0, 0).
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect s = screen ? screen->geometry() : QRect(0, 0, kWidth, kHeight);
    w->setGeometry((s.width() - kWidth) / 2, (s.height() - kHeight) / 2, kWidth, kHeight);
}

} // namespace

TfrmClientUpdate::TfrmClientUpdate(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmClientUpdate"));
    setWindowTitle(QStringLiteral("Update process"));
    buildUi();
}

void TfrmClientUpdate::resizeEvent(QResizeEvent *event)
{
    // Under the splash the window takes the splash's width: the background follows.
    QWidget::resizeEvent(event);
    // Image1 scales its pixmap (setScaledContents), so stretching the label stretches the
    // gradient; the divider keeps x 288 and the full height.
    Image1->setGeometry(rect());
    Bevel->setGeometry(288, 0, 2, height());
}

QString TfrmClientUpdate::MemoText()
{
    return QStringLiteral(
        "You are not required to take any action.  This program has an intelligent update "
        "feature and it knows how to update itself.  Please wait while the update progresses."
        "\n\nWhen the updated program has been received by your machine, it will start "
        "automatically and you can continue with your work.  Thank you.");
}

void TfrmClientUpdate::buildUi()
{
    resize(kWidth, kHeight);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(background());
    Image1->setScaledContents(true);
    Image1->setGeometry(0, 0, kWidth, kHeight);

    lblWaiting = label(this, "lblWaiting", QStringLiteral("Waiting for update information..."));
    lblWaiting->setGeometry(8, 8, 200, 14);
    lblMsg2 = label(this, "lblMsg2", QStringLiteral("File 1 of 1"));
    lblMsg2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblMsg2->setGeometry(181, 8, 100, 14);
    // The message and byte count start hidden; ShowUpdateProgress shows them once a count other
    // than 0/0 arrives.
    lblMessage = label(this, "lblMessage", QString());
    lblMessage->setGeometry(8, 24, 132, 14);
    lblMessage->hide();
    lblReceived = label(this, "lblReceived", QStringLiteral("Bytes Received"));
    lblReceived->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblReceived->setGeometry(141, 24, 140, 14);
    lblReceived->hide();
    PB = new QProgressBar(this);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setGeometry(8, 48, 273, 17);
    PB->setTextVisible(false);
    PB->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: #303030; }"
                                     "QProgressBar::chunk { background: yellow; }"));
    PB->setValue(0);
    Bevel = new QFrame(this);
    Bevel->setObjectName(QStringLiteral("Bevel"));
    Bevel->setFrameShape(QFrame::VLine);
    Bevel->setGeometry(288, 0, 2, kHeight);
    lblMemo = label(this, "lblMemo", MemoText());
    // The memo's two paragraphs fit the window's height only a size smaller.
    QFont memoFont = lblMemo->font();
    memoFont.setPointSize(7);
    lblMemo->setFont(memoFont);
    lblMemo->setWordWrap(true);
    lblMemo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblMemo->setGeometry(296, 8, 225, 113);
}

// Uses the default locale and clears OmitGroupSeparator, so separators appear even where that
// locale omits them. rightJustified pads on the left to twelve characters and does not cut longer
// text. Example: 1234567 in an English locale gives "1,234,567", nine characters, so three spaces
// come before it.
QString UpdateByteText(const QString &label, qint64 count)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return label + u' ' + locale.toString(count).rightJustified(12) + QStringLiteral(" bytes");
}

void ShowUpdateWindow(const QString &message)
{
    if (!g_window)
        g_window = new TfrmClientUpdate;
    // Placed again on every call, so a window that already exists moves to follow the splash.
    place(g_window);
    g_window->lblMessage->setText(message);
    g_window->show();
    g_window->raise();
    g_window->repaint();
}

void CloseUpdateWindow()
{
    // Deleting through data() is a no-op when the window is already gone.
    delete g_window.data();
    g_window = nullptr;
}

bool IsUpdateWindowShown()
{
    return !g_window.isNull();
}

TfrmClientUpdate *UpdateWindow()
{
    return g_window.data();
}

void SetUpdateMessage(const QString &message)
{
    if (!g_window)
        return;
    // An empty message keeps the previous text but still repaints.
    if (!message.isEmpty())
        g_window->lblMessage->setText(message);
    g_window->repaint();
}

void SetUpdateCaptions(const QString &caption, const QString &detail)
{
    if (!g_window)
        return;
    g_window->lblWaiting->setText(caption);
    g_window->lblMsg2->setText(detail);
    g_window->repaint();
}

void ShowUpdateProgress(qint64 received, qint64 total)
{
    if (!g_window)
        return;
    TfrmClientUpdate *w = g_window;
    // Both counts zero means nothing is known yet: only the waiting caption and the file caption
    // stay visible.
    if (received == 0 && total == 0) {
        w->lblReceived->hide();
        w->PB->hide();
        w->lblMessage->hide();
        w->lblWaiting->show();
        w->lblMsg2->show();
    } else {
        for (QLabel *l : {w->lblMessage, w->lblWaiting, w->lblMsg2, w->lblReceived})
            l->show();
        // A known total shows the bar with a "Total:" text. An unknown total (zero or negative)
        // shows only the running "Received:" count.
        if (total > 0) {
            w->lblReceived->setText(UpdateByteText(QStringLiteral("Total:"), total));
            // The bar counts in kilobytes above 2 GB, which its int range cannot hold.
            const int shift = total > std::numeric_limits<int>::max() ? 10 : 0;
            w->PB->setMaximum(int(total >> shift));
            w->PB->setValue(int(qBound<qint64>(0, received, total) >> shift));
            w->PB->show();
        } else {
            w->lblReceived->setText(UpdateByteText(QStringLiteral("Received:"), received));
            w->PB->hide();
        }
    }
    w->repaint();
}

bool IsUpdateBusy()
{
    return g_updateBusy;
}

// Only stores the flag; nothing here reads it except IsUpdateBusy.
void SetUpdateBusy(bool busy)
{
    g_updateBusy = busy;
}
