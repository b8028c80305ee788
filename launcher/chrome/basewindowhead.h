#pragma once

#include "chrome/dragparentcontrol.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>

class ImageButton;

// The title bar of a frameless window: a stretched background, an optional icon and title, and
// a close button in the top-right corner that ends the program. Dragging it moves the window.
// The setters only store; the next resize lays the bar out and the next paint shows it.
class BaseWindowHead : public DragParentControl
{
    Q_OBJECT

public:
    explicit BaseWindowHead(QWidget *parent);
    ~BaseWindowHead() override;

    void setBackground(const QPixmap &background) { m_background = background; }
    void setIcon(const QPixmap &icon) { m_icon = icon; }
    void setTitle(const QString &title) { m_title = title; }
    void setTitleColor(const QColor &color) { m_titleColor = color; }
    void setTitleMaxWidth(int width) { m_titleMaxWidth = width; }
    QString title() const { return m_title; }

    // A title measuring maxWidth pixels or more keeps as many characters as fit, less five
    // for the suffix, judged by its average character width.
    static QString shortenedTitle(const QString &title, const QFontMetrics &metrics,
                                  int maxWidth);
    // The close button's right edge falls one pixel short of the bar's.
    static QRect closeButtonRect(const QRect &bar, const QSize &closeSize);
    // The title starts ten pixels after the icon's last column, or at the margin without one.
    static QRect titleRectFor(const QRect &bar, const QRect &iconRect, const QSize &titleSize);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onCloseClicked();

private:
    ImageButton *m_closeButton = nullptr;
    QString m_title;
    QColor m_titleColor = Qt::black;
    QPixmap m_icon;
    QPixmap m_background;
    QRect m_titleRect;
    QRect m_iconRect;
    QFont m_titleFont;
    int m_titleHeight = 24;
    int m_titleMaxWidth = 220;
    QSize m_closeSize;
};
