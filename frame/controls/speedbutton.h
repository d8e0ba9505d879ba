#pragma once

// A flat tool button whose caption can be hidden while its glyph is still drawn; the caption
// stays the button's text (its accelerator and accessible name).

#include <QToolButton>

class TqvSpeedButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TqvSpeedButton(QWidget *parent = nullptr);

    bool CaptionHidden() const { return m_captionHidden; }
    // Repaints.
    void setCaptionHidden(bool value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_captionHidden = false;
};
