/*
 * Builds the splash and About window: a frameless, always-on-top dialog of fixed size, with a
 * picture painted in code and text labels laid over it. The constructor only lays out the widgets.
 * The program name, version and connection line are read from the connection settings on every
 * show, so a splash built before the settings are loaded still shows current values. Escape, a
 * click on any label, or the close timer's timeout closes it. The timer is created and wired here
 * but never started in this file.
 */
#include "frame/frmsplash.h"

#include "frame/connectionsettings.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace {

// The splash picture: a white sheet with a dark band along the top and a road-grey stripe.
QPixmap splashPicture(const QSize &size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    QLinearGradient band(0, 0, size.width(), 0);
    band.setColorAt(0, QColor(0x1f, 0x3a, 0x5f));
    band.setColorAt(1, QColor(0x3d, 0x6f, 0x9e));
    p.fillRect(QRect(0, 0, size.width(), 110), band);
    p.fillRect(QRect(0, 110, size.width(), 6), QColor(0xf2, 0xb1, 0x34));
    p.setPen(QColor(0xc8, 0xc8, 0xc8));
    // Drawn one pixel inside the size, so the right and bottom edges fall on the last pixel column
    // and row instead of outside the pixmap.
    p.drawRect(QRect(QPoint(0, 0), size - QSize(1, 1)));
    return pixmap;
}

// Makes a label at a fixed position with its own font size, weight and colour. The colour goes
// into the palette as WindowText, and the translucent background lets the painted picture show
// through.
QLabel *label(QWidget *parent, const char *name, const QRect &geometry, int pointSize, bool bold,
              const QColor &color)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    QFont f = l->font();
    f.setPointSize(pointSize);
    f.setBold(bold);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

} // namespace

TfrmSplashBase::TfrmSplashBase(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("frmSplash"));
    buildUi();
}

TfrmSplashBase::~TfrmSplashBase() = default;

void TfrmSplashBase::buildUi()
{
    setFixedSize(550, 285);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    imgSplash = new QLabel(this);
    imgSplash->setObjectName(QStringLiteral("imgSplash"));
    // imgSplash is created first, so the labels made after it, as younger siblings, are stacked
    // above the picture.
    imgSplash->setGeometry(rect());
    imgSplash->setScaledContents(true);
    imgSplash->setPixmap(splashPicture(size()));

    fclProgram = label(this, "fclProgram", QRect(24, 22, 500, 52), 30, true, Qt::white);
    lblTagLine =
        label(this, "lblTagLine", QRect(26, 76, 500, 22), 10, false, QColor(0xdd, 0xe6, 0xf0));
    lblTagLine->setText(QStringLiteral("Vehicle salvage assignment network"));
    lblVersion =
        label(this, "lblVersion", QRect(26, 140, 500, 22), 10, true, QColor(0x1f, 0x3a, 0x5f));
    lblConnection =
        label(this, "lblConnection", QRect(26, 240, 500, 20), 9, false, QColor(0x55, 0x55, 0x55));

    // The labels cover the dialog, so mouse releases reach them rather than the dialog; filtering
    // each of them lets a click anywhere close the splash.
    for (QLabel *l : {imgSplash, fclProgram, lblTagLine, lblVersion, lblConnection})
        l->installEventFilter(this);

    tmrClose = new QTimer(this);
    tmrClose->setObjectName(QStringLiteral("tmrClose"));
    tmrClose->setInterval(2500);
    connect(tmrClose, &QTimer::timeout, this, &TfrmSplashBase::tmrCloseTimer);
}

// Example: host "srv" and port 5000 give "Host: srv   -   Port: 5000".
QString TfrmSplashBase::ConnectionText(const QString &host, int port)
{
    return QStringLiteral("Host: %1   -   Port: %2").arg(host).arg(port);
}

void TfrmSplashBase::showEvent(QShowEvent *event)
{
    const TConnectionSettings &cs = connectionSettings();
    lblConnection->setText(ConnectionText(cs.GetHost(), cs.GetPort()));
    fclProgram->setText(cs.GetAppName());
    lblVersion->setText(QStringLiteral("Version: ") + cs.GetAppVersion());
    // Only a splash without a parent is centred on the primary screen's available area; one with a
    // parent keeps QDialog's own placement.
    if (!parentWidget()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect r = frameGeometry();
            r.moveCenter(screen->availableGeometry().center());
            move(r.topLeft());
        }
    }
    QDialog::showEvent(event);
}

void TfrmSplashBase::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmSplashBase::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSplashBase::tmrCloseTimer()
{
    tmrClose->stop();
    close();
}
