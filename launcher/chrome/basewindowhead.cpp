/*
 * Lays out and paints a window's title bar and ends the process when its close button is clicked.
 * The constructor wires up the button and takes its size from the normal close image. After that,
 * resizeEvent() turns the stored icon, title and limits into rectangles, and paintEvent() draws
 * from those without measuring again. The static helpers do the arithmetic on their arguments
 * alone.
 */
#include "chrome/basewindowhead.h"

#include "chrome/imagebutton.h"
#include "platform.h"
#include "sharppixmap.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
const QString closeImage = QStringLiteral(":/TovaLogin/images/close.png");
const QString closeHoverImage = QStringLiteral(":/TovaLogin/images/close_hover.png");
const QString closePressedImage = QStringLiteral(":/TovaLogin/images/close_pressed.png");
const int contentOffset = 10;
} // namespace

BaseWindowHead::BaseWindowHead(QWidget *parent)
    : DragParentControl(parent)
    , m_closeButton(new ImageButton(this))
    , m_closeSize(tova::sharpPixmap(closeImage).deviceIndependentSize().toSize())
{
    connect(m_closeButton, &ImageButton::buttonClicked, this, &BaseWindowHead::onCloseClicked);
    m_closeButton->setNormalImage(closeImage);
    m_closeButton->setHoverImage(closeHoverImage);
    m_closeButton->setPressedImage(closePressedImage);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setAccessibleName(tr("Close"));
    m_closeButton->setAccessibleDescription(tr("Quits the launcher"));
    setAccessibleName(tr("Title bar"));
    setAccessibleDescription(tr("Drag to move the window"));

    m_titleFont.setFamily(QStringLiteral("Verdana"));
    m_titleFont.setBold(true);
    m_titleFont.setPixelSize(14);
}

BaseWindowHead::~BaseWindowHead() = default;

QString BaseWindowHead::shortenedTitle(const QString &title, const QFontMetrics &metrics,
                                       int maxWidth)
{
    const int width = metrics.horizontalAdvance(title);
    // An empty title returns here, which also keeps the division by title.size() below from
    // dividing by zero.
    if (title.isEmpty() || width < maxWidth)
        return title;
    const float averageCharWidth = float(width) / float(title.size());
    // A 40-character title 400 pixels wide averages 10 pixels a character, so a limit of 220 keeps
    // 22 - 5 = 17 characters before the suffix.
    const int kept = int(float(maxWidth) / averageCharWidth - 5.0f);
    // A limit under five average characters makes kept negative, and QString::left() returns the
    // whole string for a negative count, hence the floor of 0.
    return title.left(qMax(kept, 0)) + tr("...");
}

QRect BaseWindowHead::closeButtonRect(const QRect &bar, const QSize &closeSize)
{
    // In a bar 300 pixels wide at x 0, a 20-pixel button starts at 279 and covers columns 279 to
    // 298.
    return QRect(QPoint(bar.x() + bar.width() - 1 - closeSize.width(), bar.y()), closeSize);
}

QRect BaseWindowHead::titleRectFor(const QRect &bar, const QRect &iconRect,
                                   const QSize &titleSize)
{
    // An icon at x 10 that is 16 wide ends in column 25, so the title starts at 35.
    const int x = iconRect.isNull() ? bar.x() + contentOffset
                                    : iconRect.x() + iconRect.width() - 1 + contentOffset;
    return QRect(QPoint(x, bar.y() + contentOffset), titleSize);
}

void BaseWindowHead::onCloseClicked()
{
    tova::platform::exitProcess(0);
}

void BaseWindowHead::resizeEvent(QResizeEvent *)
{
    const QRect bar = rect();
    // Must come before the title's rectangle, which is measured from this one. Without an icon the
    // size is 0 x 0, which titleRectFor() sees as a null rectangle.
    m_iconRect = QRect(bar.topLeft() + QPoint(contentOffset, contentOffset),
                       m_icon.deviceIndependentSize().toSize());
    m_title = shortenedTitle(m_title, QFontMetrics(m_titleFont), m_titleMaxWidth);
    m_titleRect = titleRectFor(bar, m_iconRect, QSize(m_titleMaxWidth, m_titleHeight));
    m_closeButton->setGeometry(closeButtonRect(bar, m_closeSize));
}

void BaseWindowHead::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // QLabel's own painting is not called, so text or a pixmap given to the label's setters does
    // not appear.
    painter.drawPixmap(rect(), m_background);
    if (!m_icon.isNull())
        painter.drawPixmap(m_iconRect, m_icon);
    if (m_title.isEmpty())
        return;
    painter.setPen(m_titleColor);
    painter.setFont(m_titleFont);
    painter.drawText(m_titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_title);
}
