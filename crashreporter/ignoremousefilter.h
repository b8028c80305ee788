#pragma once

#include <QObject>

// Swallows clicks and key strokes while a report is being sent, so that nothing in the program
// can be changed or pressed twice; mouse moves still pass, so hover effects keep working.
class IgnoreMouseFilter final : public QObject
{
    Q_OBJECT

public:
    explicit IgnoreMouseFilter(QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
