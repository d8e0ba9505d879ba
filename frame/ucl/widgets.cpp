#include "frame/ucl/widgets.h"

#include "frame/ucl/program.h"
#include "frame/ucl/runfolders.h"
#include "platform/shell/filetype.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCompleter>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <functional>

namespace ucl {

namespace {

QPointer<QWidget> &mainWindow()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

void SetMainWindow(QWidget *window)
{
    mainWindow() = window;
}

QWidget *MainWindow()
{
    return mainWindow();
}

QWidget *FrontWindow(const QWidget *passOver)
{
    const auto standsIn = [passOver](QWidget *w) {
        while (w && (qobject_cast<QMessageBox *>(w) || w == passOver))
            w = w->parentWidget() ? w->parentWidget()->window() : nullptr;
        return w && w->isVisible() ? w : nullptr;
    };
    if (QWidget *modal = standsIn(QApplication::activeModalWidget()))
        return modal;
    if (QWidget *active = standsIn(QApplication::activeWindow()))
        return active;
    return mainWindow();
}

QWidget *BoxOwner(QWidget *owner)
{
    if (owner && owner->window()->isVisible())
        return owner;
    return FrontWindow();
}

bool ConfirmYesNo(const QString &caption, const QString &question, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, caption, question, QMessageBox::Yes | QMessageBox::No,
                    BoxOwner(parent));
    box.setObjectName(QStringLiteral("dlgConfirmYesNo"));
    return box.exec() == QMessageBox::Yes;
}

bool RunProgram(const QString &program, const QStringList &arguments, bool wait, int timeoutMs)
{
    const ProgramRun run = StartProgram(program, arguments, wait, timeoutMs);
    switch (run.outcome) {
    case ProgramRun::Started:
    case ProgramRun::Finished:
        return true;
    case ProgramRun::TimedOut:
        return false;
    case ProgramRun::Document: {
        QString target = program.trimmed();
        if (target.size() >= 2 && target.startsWith(u'"') && target.endsWith(u'"'))
            target = target.mid(1, target.size() - 2);
        const QUrl url = QFileInfo::exists(target) ? QUrl::fromLocalFile(target)
                                                   : QUrl(target, QUrl::StrictMode);
        if (url.isValid() && QDesktopServices::openUrl(url))
            return true;
        break;
    }
    case ProgramRun::Failed:
        break;
    }
    QApplication::beep();
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QStringLiteral("Unable to start program ") + program, QMessageBox::Ok,
                    FrontWindow());
    box.setObjectName(QStringLiteral("dlgRunProgramFailed"));
    box.exec();
    return false;
}

bool OpenDocument(const QString &file)
{
    const QString type = QMimeDatabase().mimeTypeForFile(file).name();
    return !shell::DefaultApplication(type).isEmpty() &&
           QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

QString NoProgramText(const QString &file)
{
    return QStringLiteral("No program to show \"%1\" is set up on this computer.")
        .arg(QFileInfo(file).fileName());
}

namespace {

bool isBevel(const QWidget *w)
{
    return w->metaObject() == &QFrame::staticMetaObject || w->property("bevel").toBool();
}

} // namespace

void ArrangeControls(QWidget *panel, bool adjustWidth, int extraWidth, int start, int gap)
{
    // A panel whose row layout places its controls: the layout takes the start and the gap,
    // so that the positions hold whenever it lays the row out again.
    if (auto *row = qobject_cast<QBoxLayout *>(panel->layout());
        row && row->direction() == QBoxLayout::LeftToRight) {
        bool previousBevel = false;
        int x = start;
        for (int i = 0; i < row->count(); ++i) {
            QWidget *w = row->itemAt(i)->widget();
            if (!w || w->isHidden())
                continue;
            const bool bevel = isBevel(w);
            if (bevel && previousBevel) {
                w->hide();
                continue;
            }
            previousBevel = bevel;
            x += w->sizeHint().width() + gap;
        }
        QMargins margins = row->contentsMargins();
        margins.setLeft(start);
        row->setContentsMargins(margins);
        row->setSpacing(gap);
        row->activate();
        if (adjustWidth)
            panel->resize(x + extraWidth, panel->height());
        return;
    }

    QList<QWidget *> controls;
    for (QObject *o : panel->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow() && !w->isHidden())
            controls << w;
    std::stable_sort(controls.begin(), controls.end(),
                     [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
    int x = start;
    bool previousBevel = false;
    for (QWidget *w : std::as_const(controls)) {
        const bool bevel = isBevel(w);
        if (bevel && previousBevel) {
            w->hide();
            continue;
        }
        previousBevel = bevel;
        w->move(x, w->y());
        x += w->width() + gap;
    }
    if (adjustWidth)
        panel->resize(x + extraWidth, panel->height());
}

QRect DrawTextCentered(QPainter &painter, const QString &text, const QRect &rect)
{
    const QRect measured =
        painter.boundingRect(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    QRect target = measured;
    target.moveTo(rect.left() + (rect.width() - measured.width()) / 2,
                  rect.top() + (rect.height() - measured.height()) / 2);
    painter.drawText(target, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    return target;
}

QRect DrawTextAligned(QPainter &painter, const QString &text, const QRect &rect, int vertical,
                      int horizontal)
{
    const QRect measured =
        painter.boundingRect(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    const int free = rect.height() - measured.height();
    int top = rect.top();
    if (vertical == 1)
        top += free / 2;
    else if (vertical == 2)
        top += free;
    const QRect target(QPoint(rect.left(), top), QPoint(rect.right(), top + measured.height() - 1));
    Qt::Alignment align = Qt::AlignLeft;
    if (horizontal == 1)
        align = Qt::AlignRight;
    else if (horizontal == 2)
        align = Qt::AlignHCenter;
    painter.drawText(target, align | Qt::AlignTop | Qt::TextWordWrap, text);
    return target;
}

WaitCursor::WaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    QApplication::restoreOverrideCursor();
}

void FitWindowTitle(QWidget *window)
{
    if (!window || window->windowTitle().isEmpty())
        return;
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The bar's icon on the left and its three buttons on the right.
    constexpr int kBarRoom = 150;
    int wanted = QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + kBarRoom;
    if (const QScreen *screen = window->screen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    // A window not shown or sized yet takes its size hint when it is shown first.
    const bool sized = window->isVisible() || window->testAttribute(Qt::WA_Resized);
    const QSize current = sized ? window->size() : window->sizeHint();
    if (current.width() < wanted)
        window->resize(wanted, current.height());
}

namespace {

// The file dialogs complete a typed name in the name box itself: a completion list left
// open over the dialog took the next click (on a file or on a button) only to close. Their
// size, type and date columns and the places take the room their texts need, the names
// the rest.
class FileDialogLook : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            // Enter takes the name as the box shows it. With text selected (the dialog selects
            // a suggested name when it opens) the box's inline completion would put the
            // completer's current entry in its place instead, which for a name typed by no one
            // is the folder's first entry: the file went into, or over, another one.
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                if (auto *name = qobject_cast<QLineEdit *>(watched))
                    name->deselect();
            }
            return QObject::eventFilter(watched, event);
        }
        if (event->type() == QEvent::Show) {
            for (QCompleter *c : watched->findChildren<QCompleter *>())
                c->setCompletionMode(QCompleter::InlineCompletion);
            if (auto *name = watched->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->installEventFilter(this);
            for (QTreeView *view : watched->findChildren<QTreeView *>()) {
                QHeaderView *header = view->header();
                header->setStretchLastSection(false);
                header->setSectionResizeMode(0, QHeaderView::Stretch);
                for (int column = 1; column < header->count(); ++column)
                    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
            }
            // The places beside the files (the computer, the home folder) show whole.
            if (auto *places = watched->findChild<QListView *>(QStringLiteral("sidebar")))
                places->setMinimumWidth(places->sizeHintForColumn(0) + 2 * places->frameWidth() +
                                        places->fontMetrics().averageCharWidth());
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs a fitting once, when the window shows: its widgets have their places then, and the
// window is not on the screen yet.
class FitOnShow : public QObject
{
public:
    FitOnShow(QWidget *window, std::function<void()> fit) : QObject(window), m_fit(std::move(fit))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            deleteLater();
            m_fit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_fit;
};

} // namespace

void WidenFor(QWidget *window, QWidget *inner, int width)
{
    if (!window || !inner || width <= inner->width())
        return;
    const int grown = width - inner->width();
    int wanted = window->width() + grown;
    const QScreen *screen = window->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    const int frame = window->frameGeometry().width() - window->width();
    if (screen)
        wanted = std::min(wanted, room.width() - frame);
    if (wanted <= window->width())
        return;
    // A window on the screen grows to both sides alike and stays on the screen; one about to
    // show takes its place (a dialog centred over its parent) with its new size.
    const QWindow *handle = window->windowHandle();
    if (!handle || !handle->isVisible()) {
        window->resize(wanted, window->height());
        return;
    }
    int x = window->x() - (wanted - window->width()) / 2;
    if (screen)
        x = std::clamp(x, room.left(), room.right() + 1 - wanted - frame);
    window->setGeometry(QRect(window->geometry().topLeft() + QPoint(x - window->x(), 0),
                              QSize(wanted, window->height())));
}

void FitTableColumns(QWidget *window, QTableView *table)
{
    if (!window || !table)
        return;
    if (!window->isVisible()) {
        new FitOnShow(window,
                      [window = QPointer<QWidget>(window), table = QPointer<QTableView>(table)] {
                          if (window && table)
                              FitTableColumns(window, table);
                      });
        return;
    }
    const QHeaderView *rows = table->verticalHeader();
    // Row numbers of two digits at least: an empty table's numbers come with its first row.
    const int rowNumbers =
        rows->isHidden()
            ? 0
            : std::max(rows->sizeHint().width(),
                       rows->fontMetrics().horizontalAdvance(QStringLiteral("99")) +
                           2 * table->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, rows));
    const int scrollBar = table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                      table->verticalScrollBar());
    WidenFor(window, table,
             2 * table->frameWidth() + rowNumbers + table->horizontalHeader()->length() +
                 scrollBar);
}

namespace {

constexpr const char *kSaveFolder = "fkSaveFolder";

} // namespace

void StartSaveDialog(QFileDialog *dialog)
{
    if (!dialog)
        return;
    // The folder of the file saved, not the dialog's own: a full path typed into the name box
    // leaves the dialog where it was.
    const QString last = dialog->property(kSaveFolder).toString();
    dialog->setDirectory(!last.isEmpty() && QFileInfo(last).isDir() ? last : DocumentsFolder());
}

void RememberSaveFolder(QFileDialog *dialog, const QString &savedFile)
{
    if (dialog && !savedFile.isEmpty())
        dialog->setProperty(kSaveFolder, QFileInfo(savedFile).absolutePath());
}

void FitFileDialog(QFileDialog *dialog)
{
    if (!dialog)
        return;
    dialog->installEventFilter(new FileDialogLook(dialog));
    // Room for a long file name beside its size, type and date.
    dialog->resize(std::max(dialog->width(), dialog->fontMetrics().averageCharWidth() * 120),
                   std::max(dialog->height(), dialog->fontMetrics().height() * 28));
}

} // namespace ucl
