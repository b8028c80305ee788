#include "chrome/imagebutton.h"

#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor disabledTextColor(128, 128, 128, 255);
const int blackAsGray = 201;

QPixmap grayPixmap(const QPixmap &pixmap)
{
    return QPixmap::fromImage(ImageButton::grayImage(pixmap.toImage()));
}

} // namespace

ImageButton::ImageButton(QWidget *parent, const QString &text, const QString &normalImage)
    : QWidget(parent)
    , m_caption(text)
{
    if (!normalImage.isEmpty())
        setNormalImage(normalImage);
}

ImageButton::~ImageButton() = default;

void ImageButton::setNormalImage(const QString &path)
{
    m_normalImage.load(path);
}

void ImageButton::setHoverImage(const QString &path)
{
    m_hoverImage.load(path);
}

void ImageButton::setPressedImage(const QString &path)
{
    m_pressedImage.load(path);
}

void ImageButton::setIconImage(const QString &path, const QRect &rect)
{
    m_icon.load(path);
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
    QImage gray = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < gray.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(gray.scanLine(y));
        for (int x = 0; x < gray.width(); ++x) {
            const int r = qRed(line[x]);
            const int g = qGreen(line[x]);
            const int b = qBlue(line[x]);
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
    return QRect(iconLastColumn + 5, bounds.y(), bounds.width() - 5 - iconLastColumn,
                 bounds.height());
}

void ImageButton::setState(State state)
{
    m_state = state;
    update();
}

// Qt delivers no presses or releases to a disabled widget, so neither handler checks for it.
void ImageButton::mousePressEvent(QMouseEvent *event)
{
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
        if (rect().contains(event->position().toPoint()))
            emit buttonClicked();
    }
    update();
}

void ImageButton::enterEvent(QEnterEvent *)
{
    if (!isEnabled()) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    setCursor(Qt::PointingHandCursor);
    setState(Hover);
}

void ImageButton::leaveEvent(QEvent *)
{
    setState(Normal);
}

QPixmap ImageButton::background() const
{
    switch (m_state) {
    case Hover:
        return m_hoverImage.isNull() ? m_normalImage : m_hoverImage;
    case Pressed:
        return m_pressedImage.isNull() ? m_normalImage : m_pressedImage;
    case Normal:
        break;
    }
    return isEnabled() ? m_normalImage : grayPixmap(m_normalImage);
}

void ImageButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(isEnabled() ? m_textColor : disabledTextColor);
    painter.setFont(m_textFont);
    painter.drawPixmap(rect(), background());

    const QRect iconRect = iconRectFor(rect(), m_iconRect, m_icon.size());
    painter.drawPixmap(iconRect, isEnabled() ? m_icon : grayPixmap(m_icon));
    painter.drawText(captionRectFor(rect(), m_textRect, iconRect), m_textFlags, m_caption);
}
