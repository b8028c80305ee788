#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include "sharppixmap.h"

// The launcher's push button, drawn entirely from images: a background for each of the normal,
// hover and pressed states, an optional icon and caption on top, and grey when disabled.
// A left click released inside the button emits buttonClicked(), and so do Space, Return and
// Enter while it has the focus, which Tab gives it. Screen readers see a push button named by
// its accessible name, else by its caption. Images load at the density of the monitor the
// button shows on, again when its window moves to a monitor of another scale.
class ImageButton : public QWidget
{
    Q_OBJECT

public:
    enum State { Normal, Hover, Pressed };

    explicit ImageButton(QWidget *parent, const QString &text = QString(),
                         const QString &normalImage = QString());
    ~ImageButton() override;

    // The hover and pressed states fall back to the normal image when theirs is missing.
    void setNormalImage(const QString &path);
    void setHoverImage(const QString &path);
    void setPressedImage(const QString &path);
    // A null rectangle centres the icon on the button.
    void setIconImage(const QString &path, const QRect &rect = QRect());
    // A null rectangle places the caption automatically: after the icon, or over the button.
    void setText(const QString &text, const QRect &rect = QRect());
    void setTextColor(const QColor &color) { m_textColor = color; }
    void setTextFont(const QFont &font) { m_textFont = font; }
    void setTextFlags(int flags) { m_textFlags = flags; }
    QString text() const { return m_caption; }

    // What a click does, for the keyboard and for assistive tools; nothing when disabled.
    void click();

    // Grey levels with each pixel's alpha kept; pure black becomes a light grey (201), so dark
    // artwork still reads as disabled rather than as a black hole.
    static QImage grayImage(const QImage &image);
    static QRect iconRectFor(const QRect &bounds, const QRect &iconRect, const QSize &iconSize);
    static QRect captionRectFor(const QRect &bounds, const QRect &textRect,
                                const QRect &iconRect);

signals:
    void buttonClicked();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap background(qreal ratio);
    void setState(State state);

    State m_state = Normal;
    // Each image is read at its first paint: most windows open and close without the hover and
    // pressed ones, and the first window should not wait for them.
    tova::SharpImage m_normalImage;
    tova::SharpImage m_hoverImage;
    tova::SharpImage m_pressedImage;
    tova::SharpImage m_icon;
    bool m_mousePressed = false;
    bool m_showFocus = false;
    QString m_caption;
    QRect m_iconRect;
    QRect m_textRect;
    int m_textFlags = Qt::AlignCenter;
    QColor m_textColor = Qt::black;
    QFont m_textFont;
};
