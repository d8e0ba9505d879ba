#pragma once

// The program's date editor: a line edit that can be empty, reads dates typed in the short
// forms people use (two-digit years from 1950 on, digits without separators) and offers a
// calendar. Empty stays empty until the user types or picks a date.

#include <QDateTime>
#include <QLineEdit>

class QAction;
class QCalendarWidget;
class QFrame;

namespace data {

// Two-digit years are read into 1950 .. 2049.
constexpr int kTwoDigitYearPivot = 1950;

// A two-digit (or one-digit) year as a full year around the pivot.
int FullYear(int shortYear);

struct TypedDate
{
    bool ok = false; // the text reads as a date (or is empty)
    QDateTime value; // invalid for an empty text
};

// Reads a typed date in the day, month and year order of the display format: the format
// itself (also with a two-digit year), numbers separated by any non-digits ("3/4/26",
// "03-04-2026"), or digits alone ("030426", "03042026"); month and day alone take the year
// of today. Empty text is ok with no value.
TypedDate ParseTypedDate(const QString &text, const QString &displayFormat, const QDate &today);

class DBDateEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DBDateEdit(QWidget *parent = nullptr);

    void setDisplayFormat(const QString &format);
    QString displayFormat() const { return m_format; }

    // The date shown; invalid while empty or while the typed text does not read as a date.
    QDateTime dateTime() const;
    QDate date() const { return dateTime().date(); }
    bool isEmpty() const;
    // The typed text read as a date.
    TypedDate typedDate() const;

    // Shows a value (invalid: empty). Not an edit: dateEdited is not emitted.
    void setDateTime(const QDateTime &value);
    void setDate(const QDate &date)
    {
        setDateTime(date.isValid() ? date.startOfDay() : QDateTime());
    }

    // The calendar drop-down (opened at the shown date, or at today while empty).
    void showCalendar();
    QCalendarWidget *calendar() const { return m_calendar; }
    QFrame *calendarPopup() const { return m_popup; }

signals:
    // The user set a date by picking it in the calendar or stepping it with the arrow keys
    // or the wheel. Typed dates end with editingFinished, as in any line edit.
    void dateEdited();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

private:
    void normalise();
    void stepDays(int days);
    void pick(const QDate &date);
    void showText(const QDateTime &value);
    void updateCalendarAction();

    QString m_format;
    QAction *actCalendar = nullptr;
    QFrame *m_popup = nullptr;
    QCalendarWidget *m_calendar = nullptr;
};

} // namespace data
