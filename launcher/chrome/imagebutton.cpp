/*
 * Draws a push button from images and turns mouse and keyboard input into buttonClicked(). Pointer
 * events set m_state, which background() uses to pick an image, while m_mousePressed separately
 * remembers that a left press began here. Keys and assistive tools go through click(); the mouse
 * release emits the signal itself. Painting goes from background to icon to caption to focus
 * frame, and the caption's place depends on the icon's rectangle.
 */
#include "chrome/imagebutton.h"

#include "chrome/imagebuttonaccessible.h"
#include "sharppixmap.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor disabledTextColor(128, 128, 128, 255);
const QColor focusColor(30, 144, 240);
const int blackAsGray = 201;

// Key_Return is the main key and Key_Enter the keypad's. Both event() and keyPressEvent() ask
// here, so a key claimed from the shortcuts is also one that clicks.
bool isActivationKey(const QKeyEvent *event)
{
    const int key = event->key();
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Called anew at each paint that needs grey; the result is not kept.
QPixmap grayPixmap(const QPixmap &pixmap)
{
    return QPixmap::fromImage(ImageButton::grayImage(pixmap.toImage()));
}

} // namespace

ImageButton::ImageButton(QWidget *parent, const QString &text, const QString &normalImage)
    : QWidget(parent)
    , m_caption(text)
{
    // The initialiser of a static local runs once, so the first button built installs the factory
    // for all of them.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(ImageButtonAccessible::create);
        return true;
    }();
    Q_UNUSED(accessibleInstalled)
    setFocusPolicy(Qt::StrongFocus);
    if (!normalImage.isEmpty())
        setNormalImage(normalImage);
}

ImageButton::~ImageButton() = default;

void ImageButton::setNormalImage(const QString &path)
{
    // Only stores the image. Unlike setIconImage() it asks for no repaint, so a change on a
    // visible button shows at its next paint.
    m_normalImage = tova::SharpImage(path);
}

void ImageButton::setHoverImage(const QString &path)
{
    m_hoverImage = tova::SharpImage(path);
}

void ImageButton::setPressedImage(const QString &path)
{
    m_pressedImage = tova::SharpImage(path);
}

void ImageButton::setIconImage(const QString &path, const QRect &rect)
{
    m_icon = tova::SharpImage(path);
    m_iconRect = rect;
    update();
}

void ImageButton::setText(const QString &text, const QRect &rect)
{
    m_caption = text;
    m_textRect = rect;
    update();
}

QImage ImageButton::grayImage(const QImage &image)
{
    // ARGB32 gives four bytes a pixel, which the cast to QRgb below relies on, and colours not
    // multiplied by alpha. scanLine() detaches shared data, so the caller's image stays as it was.
    QImage gray = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < gray.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(gray.scanLine(y));
        for (int x = 0; x < gray.width(); ++x) {
            const int r = qRed(line[x]);
            const int g = qGreen(line[x]);
            const int b = qBlue(line[x]);
            // The weights add up to 32, so white stays 255 and pure red becomes 11 * 255 / 32 =
            // 87. Only exact black is replaced: (1, 1, 1) stays at 1.
            const int level = (r == 0 && g == 0 && b == 0) ? blackAsGray
                                                          : (11 * r + 16 * g + 5 * b) / 32;
            line[x] = qRgba(level, level, level, qAlpha(line[x]));
        }
    }
    return gray;
}

QRect ImageButton::iconRectFor(const QRect &bounds, const QRect &iconRect,
                               const QSize &iconSize)
{
    if (!iconRect.isNull())
        return iconRect;
    // A 16 x 16 icon on a 100 x 30 button lands at (42, 7). The vertical part takes bounds to
    // start at y 0, as rect() does.
    return QRect(bounds.x() + (bounds.width() - iconSize.width()) / 2,
                 (bounds.height() - iconSize.height()) / 2, iconSize.width(), iconSize.height());
}

QRect ImageButton::captionRectFor(const QRect &bounds, const QRect &textRect,
                                  const QRect &iconRect)
{
    if (!textRect.isNull())
        return textRect;
    if (iconRect.isNull())
        return bounds;
    const int iconLastColumn = iconRect.x() + iconRect.width() - 1;
    // An icon at x 10 that is 16 wide ends in column 25. On a button 100 wide the caption then
    // starts at 30 and is 100 - 5 - 25 = 70 wide, reaching the last column.
    return QRect(iconLastColumn + 5, bounds.y(), bounds.width() - 5 - iconLastColumn,
                 bounds.height());
}

void ImageButton::click()
{
    if (isEnabled())
        emit buttonClicked();
}

void ImageButton::setState(State state)
{
    m_state = state;
    update();
}

// The window's Return shortcut (the login window signs in with it) must not take the key from
// a focused button.
bool ImageButton::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride
        && isActivationKey(static_cast<QKeyEvent *>(event))) {
        // Qt sends ShortcutOverride before it tries shortcuts; accepting it makes the key arrive
        // as a normal press in keyPressEvent().
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ImageButton::keyPressEvent(QKeyEvent *event)
{
    if (!isActivationKey(event)) {
        // The base handler leaves the event ignored, so other keys travel on to the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    // Holding the key down clicks once. The repeats are still accepted below, which keeps them
    // from reaching the parent.
    if (!event->isAutoRepeat())
        click();
    event->accept();
}

// The focus frame shows only for focus that came from the keyboard; a click or the window's
// activation leaves the artwork as drawn.
void ImageButton::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    m_showFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                  || reason == Qt::ShortcutFocusReason;
    QWidget::focusInEvent(event);
    update();
}

void ImageButton::focusOutEvent(QFocusEvent *event)
{
    m_showFocus = false;
    QWidget::focusOutEvent(event);
    update();
}

// Qt delivers no presses or releases to a disabled widget, so neither handler checks for it.
void ImageButton::mousePressEvent(QMouseEvent *event)
{
    // QWidget's default double-click handler calls this one, so the second press of a quick pair
    // counts as well.
    if (event->button() == Qt::LeftButton && !m_mousePressed) {
        m_mousePressed = true;
        m_state = Pressed;
    }
    update();
}

// The state stays Pressed after a click until the pointer leaves or enters again.
void ImageButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_mousePressed) {
        m_mousePressed = false;
        // Qt sends the release to the widget that took the press, even from outside it, so
        // dragging off before letting go cancels the click. Directly connected slots run before
        // the update() below and must leave the button alive; deleteLater() does.
        if (rect().contains(event->position().toPoint()))
            emit buttonClicked();
    }
    update();
}

void ImageButton::enterEvent(QEnterEvent *)
{
    if (!isEnabled()) {
        // The hand cursor from an earlier visit would otherwise remain on a button disabled since.
        setCursor(Qt::ArrowCursor);
        return;
    }
    setCursor(Qt::PointingHandCursor);
    setState(Hover);
}

void ImageButton::leaveEvent(QEvent *)
{
    // m_mousePressed stays as it is; only the release clears it.
    setState(Normal);
}

// A state without an image of its own, or whose image does not load, shows the normal one.
QPixmap ImageButton::background(qreal ratio)
{
    const QPixmap &normal = m_normalImage.at(ratio);
    // Null in the Normal state, which has no image besides the normal one.
    tova::SharpImage *const own = m_state == Hover     ? &m_hoverImage
                                  : m_state == Pressed ? &m_pressedImage
                                                       : nullptr;
    if (own && !own->at(ratio).isNull())
        return own->at(ratio);
    return isEnabled() || own ? normal : grayPixmap(normal);
}

void ImageButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(isEnabled() ? m_textColor : disabledTextColor);
    painter.setFont(m_textFont);
    // The ratio of the monitor the window is on, which changes as it is dragged.
    const qreal ratio = devicePixelRatioF();
    painter.drawPixmap(rect(), background(ratio));

    const QPixmap &icon = m_icon.at(ratio);
    // A null icon measures 0 x 0, so unless a rectangle was set, iconRect is null too and
    // captionRectFor() gives the caption the whole button.
    const QRect iconRect = iconRectFor(rect(), m_iconRect, icon.deviceIndependentSize().toSize());
    painter.drawPixmap(iconRect, isEnabled() ? icon : grayPixmap(icon));
    painter.drawText(captionRectFor(rect(), m_textRect, iconRect), m_textFlags, m_caption);
    if (m_showFocus) {
        painter.setPen(QPen(focusColor, 1, Qt::DotLine));
        // A one-pixel pen draws one column and row beyond the rectangle's size. On a 100 x 30
        // button the rectangle is 97 x 27 at (1, 1), and the outline covers columns 1 to 98, one
        // pixel inside each edge.
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}
