#pragma once

// The organisation diagram of a vendor: a box per orgbox, an arrow from each parent's bottom
// to its child's top, roots at the top and a band per generation. The user drags and resizes
// boxes, saves the picture as a JPEG or bitmap file, or mails it as a JPEG attachment.

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

class QFileDialog;
class QLabel;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TEmail;
class TDiagram;
class TDiagramLink;

// A rectangle with a caption in one or two centred lines (split at "||").
class TDiagramElement : public QWidget
{
    Q_OBJECT
public:
    explicit TDiagramElement(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    // Repaints only when the text changed.
    void SetCaption(const QString &text);
    // The caption's lines: the text before the first "||" and the text after it.
    QStringList CaptionLines() const;
    // The width of the widest caption line in the element's font.
    int CaptionWidth() const;
    int PenWidth() const { return m_penWidth; }

protected:
    void paintEvent(QPaintEvent *event) override;

    int m_penWidth = 1;

private:
    QString m_caption;
};

// The chart's title box.
class TDiagramCaption : public TDiagramElement
{
    Q_OBJECT
public:
    explicit TDiagramCaption(QWidget *parent = nullptr);
};

// One box. Dragging moves it, dragging an edge or corner resizes it; with Ctrl held the
// children that have no other parent move along. A double click fits the width to the text.
class TDiagramNode : public TDiagramElement
{
    Q_OBJECT
public:
    explicit TDiagramNode(TDiagram *diagram);
    ~TDiagramNode() override;

    QList<TDiagramNode *> Children;
    // The first is the parent the box is laid out under.
    QList<TDiagramNode *> Parents;
    // One arrow per child.
    QList<TDiagramLink *> Links;
    int ID = 0;
    int Level = 0;
    int Row = 0;
    int HalfRow = 0;

    // Applies the bounds (at least 10 by 40), moves the arrows, or with carryChildren (Ctrl
    // held while dragging) the children that have no other parent, and keeps the surface
    // large enough for the box.
    void SetBounds(const QRect &bounds, bool carryChildren = false);
    TDiagram *Diagram() const { return m_diagram; }

    // The drag mode the cursor shape stands for at a point of the box: 1 top-left, 2 top,
    // 3 top-right, 4 left, 5 move, 6 right, 7 bottom-left, 8 bottom, 9 bottom-right.
    int DragModeAt(const QPoint &point) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    TDiagram *m_diagram;
    QPoint m_pressPoint;
    QRect m_pressBounds;
    int m_dragMode = 0;
};

// One arrow from a parent box to a child box; drawn with a bend when the child lies more
// than one band below.
class TDiagramLink : public QWidget
{
    Q_OBJECT
public:
    explicit TDiagramLink(QWidget *parent = nullptr);

    TDiagramNode *Target = nullptr;
    // Points on the surface.
    QPoint StartPoint;
    QPoint EndPoint;
    bool SkipsLevel = false;

    // The line's points and its arrow head, relative to the link's bounds.
    QList<QPoint> LinePoints() const;
    QList<QPoint> ArrowHead() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The drawing surface: owns the boxes, arrows and the title box.
class TDiagram : public QWidget
{
    Q_OBJECT
public:
    explicit TDiagram(QWidget *parent = nullptr);
    ~TDiagram() override;

    TDiagramCaption *CaptionElement = nullptr;

    QList<TDiagramNode *> Nodes() const;
    // Grows the surface to hold the box; when the box moved its right or bottom edge in,
    // shrinks it to the boxes' extent (at least 100 by 40).
    void FitBox(const QRect &newBounds, const QRect &oldBounds);
    // The whole surface as a picture.
    QImage Picture();
};

TDiagramNode *FindNode(TDiagram *diagram, int id);
void AddLink(TDiagramNode *parent, TDiagramNode *child);
void RemoveLink(TDiagramNode *parent, TDiagramNode *child);
TDiagramLink *FindLink(TDiagramNode *parent, TDiagramNode *child);
void PlaceLink(TDiagramNode *parent, TDiagramNode *child);
void SetPoints(TDiagramLink *link, const QPoint &startPoint, const QPoint &endPoint);
// Creates the boxes and arrows of the rows on the surface and lays them out. Returns the
// texts of the links left out because they closed a loop ("parent -> child").
QStringList BuildDiagram(TDiagram *diagram, const QStringList &rows);

class TfrmDiagram : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmDiagram(QWidget *parent = nullptr);
    ~TfrmDiagram() override;

    // A new window with the chart of the rows: modal (returns null once it is closed) or
    // a stay-on-top window that frees itself when closed (returned).
    static TfrmDiagram *ShowDiagram(const QString &title, const QStringList &rows, bool modal);

    // --- Components -----------------------------------------------------------------------
    QWidget *ToolBar1 = nullptr;
    QToolButton *btnOk = nullptr;
    QToolButton *btnPrint = nullptr;
    QToolButton *btnFax = nullptr;
    QLabel *lblWarning = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QScrollArea *ScrollBox0 = nullptr;
    QTreeWidget *tvOffice = nullptr;
    QTreeWidget *tvAdjuster = nullptr;
    QFileDialog *SD = nullptr;
    TEmail *Email1 = nullptr;
    TDiagram *Diagram = nullptr;

    // The file the last E-Mail attached.
    QString LastMailFile() const { return m_lastMailFile; }

    static QString MailSubject() { return QStringLiteral("Attached File"); }

public slots:
    void btnOkClick();
    // Save and E-Mail share it: sender btnFax mails, anything else saves.
    void btnPrintClick();
    void btnFaxClick();

protected:
    // Builds the chart on a new surface; the loop warning shows when links were left out.
    void Build(const QString &title, const QStringList &rows);

private:
    void buildUi();
    void saveOrMail(bool mail);

    bool m_modal = false;
    QString m_lastMailFile;
};
