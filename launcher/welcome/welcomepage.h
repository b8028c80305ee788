#pragma once

#include "chrome/windowdrag.h"

#include <QMainWindow>

namespace Ui { class WelcomePageWin; }

// The first-run tour: three full-window pictures paged with arrow buttons; the main button at
// the bottom leads to the next page and, on the last one, to the login window. It deletes
// itself when closed, so it must be created with new.
class WelcomePage final : public QMainWindow
{
    Q_OBJECT

public:
    explicit WelcomePage(QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~WelcomePage() override;

    int page() const { return m_page; }

public slots:
    void login();
    void previous();
    void next();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // The system's close (Alt+F4, the window manager's): without its tour the launcher would
    // linger with no window, so it ends as the login window's close does.
    void closeEvent(QCloseEvent *event) override;

private:
    void setUpButtons();
    void showPage(int page);

    Ui::WelcomePageWin *m_ui = nullptr;
    int m_page = 0;
    // The pictures carry no title bar; presses above y = 79 move the window.
    WindowDrag m_drag{this, 78};
};
