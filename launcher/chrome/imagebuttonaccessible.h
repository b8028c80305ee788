#pragma once

#include <QAccessibleWidget>

class ImageButton;

// What assistive tools see of an ImageButton: a push button named by its accessible name, else
// by its caption, that can be pressed. Without it a screen reader would meet an unnamed,
// inactive area.
class ImageButtonAccessible final : public QAccessibleWidget
{
public:
    explicit ImageButtonAccessible(ImageButton *button);

    // The accessibility factory for ImageButton; null for any other object.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    QString text(QAccessible::Text type) const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    ImageButton *button() const;
};
