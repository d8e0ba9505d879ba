/*
 * Provides a line edit for dates: empty text is null, and ParseTypedDate reads typed text against
 * the display format, accepting bare numbers or the exact formatted form. When editing finishes,
 * normalise rewrites readable text in the format. Up/Down keys, the wheel on a focused field and a
 * lazily built popup calendar change the shown date and emit dateEdited. FullYear places two-digit
 * years in the hundred years starting at kTwoDigitYearPivot.
 */
#include "platform/data/dbdateedit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMap>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace data {

namespace {

// Month, day and year in the order the format shows them.
QList<QChar> orderOf(const QString &format)
{
    // Each letter is keyed by its first position in the format; sorting on that key gives the
    // order. Example: "dd.MM.yyyy" puts d at 0, M at 3, y at 6, so the order is d, M, y.
    QList<QPair<qsizetype, QChar>> found;
    for (const QChar c : {QChar(u'M'), QChar(u'd'), QChar(u'y')}) {
        const qsizetype at = format.indexOf(c);
        // A letter absent from the format sorts after all present ones, past the format's end, and
        // absent letters keep their M, d, y order. Example: "MM/dd" (size 5) puts y at 5 + 2 = 7.
        found.append({at < 0 ? format.size() + found.size() : at, c});
    }
    std::sort(found.begin(), found.end());
    QList<QChar> order;
    for (const auto &f : found)
        order << f.second;
    return order;
}

bool showsTime(const QString &format)
{
    return format.contains(u'h') || format.contains(u'H');
}

QIcon calendarIcon()
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const QPointF arrow[] = {{2, 4}, {10, 4}, {6, 9}};
    painter.drawPolygon(arrow, 3);
    return QIcon(pixmap);
}

} // namespace

int FullYear(int shortYear)
{
    // The result is the year ending in those two digits that lies from the pivot through pivot +
    // 99. The century is the pivot rounded down to hundreds; if the year falls below the pivot, it
    // moves up one century.
    const int century = kTwoDigitYearPivot / 100 * 100;
    int year = century + shortYear % 100;
    if (year < kTwoDigitYearPivot)
        year += 100;
    return year;
}

namespace {

// Numbers in the order of the format: digits alone, or separated by any non-digits.
TypedDate parseNumbers(const QString &s, const QString &displayFormat, const QDate &today)
{
    // SkipEmptyParts drops the empty pieces that leading or trailing separators would leave.
    static const QRegularExpression separators(QStringLiteral("[^0-9]+"));
    const QStringList numbers = s.split(separators, Qt::SkipEmptyParts);
    const QList<QChar> order = orderOf(displayFormat);
    QMap<QChar, QString> part;
    // Example: with "MM/dd/yyyy", "031524" gives M "03", d "15", y "24". Four digits give the year
    // width 0, so the year part is empty and the current year is used.
    if (numbers.size() == 1) {
        // Two digits each for month and day, two or four for the year.
        const QString digits = numbers.first();
        int yearWidth = 0;
        if (digits.size() == 6)
            yearWidth = 2;
        else if (digits.size() == 8)
            yearWidth = 4;
        else if (digits.size() != 4)
            return {};
        qsizetype at = 0;
        for (const QChar p : order) {
            const int width = p == u'y' ? yearWidth : 2;
            part[p] = digits.mid(at, width);
            at += width;
        }
    } else if (numbers.size() == 2 || numbers.size() == 3) {
        qsizetype i = 0;
        for (const QChar p : order) {
            if (p == u'y' && numbers.size() == 2)
                continue;
            part[p] = numbers.at(i++);
        }
    } else {
        return {};
    }

    const QString yearText = part.value(u'y');
    int year = today.year();
    if (!yearText.isEmpty()) {
        // One or two digits go through FullYear; four are taken as they are; three or more than
        // four reject the text.
        if (yearText.size() <= 2)
            year = FullYear(yearText.toInt());
        else if (yearText.size() == 4)
            year = yearText.toInt();
        else
            return {};
    }
    // QDate is invalid for a month or day out of range, such as 02/30, so such input is rejected.
    const QDate date(year, part.value(u'M').toInt(), part.value(u'd').toInt());
    if (!date.isValid())
        return {};
    return {true, date.startOfDay()};
}

} // namespace

TypedDate ParseTypedDate(const QString &text, const QString &displayFormat, const QDate &today)
{
    const QString s = text.trimmed();
    // Empty text reads successfully as a null value, which clears the field.
    if (s.isEmpty())
        return {true, {}};
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]"));
    // Text with letters skips the numeric reading. Numeric text that fails it, such as a date with
    // a time (more than three numbers), falls through to the exact format parse.
    if (!s.contains(letters)) {
        const TypedDate numeric = parseNumbers(s, displayFormat, today);
        if (numeric.ok)
            return numeric;
    }
    // The text as the editor shows it (with a time or a month name).
    const QDateTime exact = QDateTime::fromString(s, displayFormat);
    if (exact.isValid() && exact.date().year() >= 1000)
        return {true, exact};
    return {};
}

// The display format starts as MM/dd/yyyy until setDisplayFormat changes it.
DBDateEdit::DBDateEdit(QWidget *parent) : QLineEdit(parent), m_format(QStringLiteral("MM/dd/yyyy"))
{
    actCalendar = addAction(calendarIcon(), QLineEdit::TrailingPosition);
    actCalendar->setObjectName(QStringLiteral("actCalendar"));
    actCalendar->setToolTip(QStringLiteral("Calendar"));
    connect(actCalendar, &QAction::triggered, this, &DBDateEdit::showCalendar);
    // Connected first, so that whoever listens to editingFinished sees the date as shown.
    connect(this, &QLineEdit::editingFinished, this, &DBDateEdit::normalise);
}

void DBDateEdit::setDisplayFormat(const QString &format)
{
    // The text is read with the old format before the switch. Unreadable text is left as typed.
    const QDateTime shown = dateTime();
    m_format = format;
    if (shown.isValid())
        showText(shown);
}

TypedDate DBDateEdit::typedDate() const
{
    // A format without a time shows a day, and a day typed or picked is that day's start:
    // the time of the value shown before is not kept, since nobody sees it.
    return ParseTypedDate(text(), m_format, QDate::currentDate());
}

QDateTime DBDateEdit::dateTime() const
{
    const TypedDate typed = typedDate();
    return typed.ok ? typed.value : QDateTime();
}

bool DBDateEdit::isEmpty() const
{
    return text().trimmed().isEmpty();
}

void DBDateEdit::setDateTime(const QDateTime &value)
{
    showText(value);
}

void DBDateEdit::showText(const QDateTime &value)
{
    const QString shown = value.isValid() ? value.toString(m_format) : QString();
    // setText is skipped when the text is unchanged, so the cursor is not reset and textChanged is
    // not emitted for nothing.
    if (text() != shown)
        setText(shown);
}

void DBDateEdit::normalise()
{
    const TypedDate typed = typedDate();
    // Text that does not read is left untouched, so the user can correct it.
    if (typed.ok)
        showText(typed.value);
}

void DBDateEdit::stepDays(int days)
{
    const QDateTime shown = dateTime();
    // An empty field (or one whose text does not read) has nothing to step from.
    if (isReadOnly() || !shown.isValid())
        return;
    showText(shown.addDays(days));
    // setText from code does not emit textEdited, so the user's change is announced through
    // dateEdited.
    emit dateEdited();
}

void DBDateEdit::pick(const QDate &date)
{
    if (m_popup)
        m_popup->hide();
    if (isReadOnly() || !date.isValid())
        return;
    // A format without a time stores the picked day at midnight; one that shows a time keeps the
    // time currently shown.
    showText(QDateTime(date, showsTime(m_format) ? dateTime().time() : QTime(0, 0)));
    // Gives focus back to the edit after the popup closes.
    setFocus();
    emit dateEdited();
}

void DBDateEdit::showCalendar()
{
    if (isReadOnly())
        return;
    // The popup is built once and reused. Both a click and activation (Enter or double-click) on
    // the calendar pick the date.
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setObjectName(QStringLiteral("pnlCalendar"));
        m_popup->setFrameShape(QFrame::Box);
        m_calendar = new QCalendarWidget(m_popup);
        m_calendar->setObjectName(QStringLiteral("calCalendar"));
        auto *layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(m_calendar);
        connect(m_calendar, &QCalendarWidget::clicked, this, &DBDateEdit::pick);
        connect(m_calendar, &QCalendarWidget::activated, this, &DBDateEdit::pick);
    }
    // An empty field opens at today.
    const QDate shown = date();
    const QDate at = shown.isValid() ? shown : QDate::currentDate();
    m_calendar->setSelectedDate(at);
    m_calendar->setCurrentPage(at.year(), at.month());
    m_popup->adjustSize();
    // Placed just below the edit's bottom-left corner, in global coordinates.
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_calendar->setFocus();
}

void DBDateEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Alt+Down or F4 opens the calendar. Plain Up and Down step the date one day forward or back.
    if ((key == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) || key == Qt::Key_F4) {
        showCalendar();
        event->accept();
        return;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        stepDays(key == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DBDateEdit::wheelEvent(QWheelEvent *event)
{
    // Only a field being worked in steps: a wheel turned over the form scrolls it instead.
    const int delta = event->angleDelta().y();
    if (!hasFocus() || isReadOnly() || !dateTime().isValid() || delta == 0) {
        // An ignored event goes on to the parent, so the surrounding form scrolls.
        event->ignore();
        return;
    }
    stepDays(delta > 0 ? 1 : -1);
    event->accept();
}

bool DBDateEdit::event(QEvent *event)
{
    // The calendar button is hidden while the edit is read-only and shown again when it becomes
    // editable.
    if (event->type() == QEvent::ReadOnlyChange)
        updateCalendarAction();
    return QLineEdit::event(event);
}

void DBDateEdit::updateCalendarAction()
{
    actCalendar->setVisible(!isReadOnly());
}

} // namespace data
