/*
 * Presents an ImageButton to assistive tools by adding a caption fallback and a press action to
 * QAccessibleWidget, and passes a press on to the button's click().
 */
#include "chrome/imagebuttonaccessible.h"

#include "chrome/imagebutton.h"

ImageButtonAccessible::ImageButtonAccessible(ImageButton *button)
    : QAccessibleWidget(button, QAccessible::Button)
{}

QAccessibleInterface *ImageButtonAccessible::create(const QString &className, QObject *object)
{
    // Qt tries the object's own class name and then those of its base classes, so subclasses match
    // too. Null lets it go on looking.
    if (className == QLatin1String("ImageButton") && object->isWidgetType())
        return new ImageButtonAccessible(static_cast<ImageButton *>(object));
    return nullptr;
}

QString ImageButtonAccessible::text(QAccessible::Text type) const
{
    const QString text = QAccessibleWidget::text(type);
    if (type == QAccessible::Name && text.isEmpty())
        return button()->text();
    return text;
}

QStringList ImageButtonAccessible::actionNames() const
{
    // The inherited actions stay on offer, and doAction() hands them back to the base class.
    return QAccessibleWidget::actionNames() << pressAction();
}

void ImageButtonAccessible::doAction(const QString &actionName)
{
    if (actionName == pressAction())
        button()->click();
    else
        QAccessibleWidget::doAction(actionName);
}

ImageButton *ImageButtonAccessible::button() const
{
    return static_cast<ImageButton *>(widget());
}
