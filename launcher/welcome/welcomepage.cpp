/*
 * Pages through a picture tour with one index, m_page, which showPage changes together with the
 * picture, the arrows, the button text and the accessible texts. Button clicks arrive at next,
 * previous and login; login only pages forward until the last page, where it hides the tour and
 * opens the login window. Mouse events go to m_drag, which moves the window.
 */
#include "welcome/welcomepage.h"
#include "ui_welcomepage.h"

#include "login/tovalogin.h"

#include <QMouseEvent>

namespace {

// Counted from 0. pageCaptions needs an entry for each index up to this one and the resources a
// picture from pop1.png to pop3.png, so adding a page changes all three.
constexpr int lastPage = 2;

// What each page's picture says, for those who cannot see it.
const char *const pageCaptions[] = {
    QT_TRANSLATE_NOOP("WelcomePage",
                      "The organisation chart syncs in one click: working across departments "
                      "gets easier"),
    QT_TRANSLATE_NOOP("WelcomePage",
                      "Group discussions kept apart by topic: clearer, quicker conversations"),
    QT_TRANSLATE_NOOP("WelcomePage", "Mail, office workflows and task reminders in one place"),
};

} // namespace

WelcomePage::WelcomePage(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
    , m_ui(new Ui::WelcomePageWin)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::X11BypassWindowManagerHint
                   | Qt::WindowStaysOnTopHint);
    // On Windows a translucent top-level window also needs the frameless flag set above.
    setAttribute(Qt::WA_TranslucentBackground, true);
    setUpButtons();
    setAccessibleName(tr("Welcome to Tova"));
    showPage(0);
    // The main button first: Return goes on through the pages.
    m_ui->login->setFocus();
    connect(m_ui->login, &ImageButton::buttonClicked, this, &WelcomePage::login);
    connect(m_ui->previous, &ImageButton::buttonClicked, this, &WelcomePage::previous);
    connect(m_ui->next, &ImageButton::buttonClicked, this, &WelcomePage::next);
}

WelcomePage::~WelcomePage()
{
    // This frees only the structure of pointers; the widgets are children of the window and go
    // with it.
    delete m_ui;
}

void WelcomePage::setUpButtons()
{
    const QString images = QStringLiteral(":/TovaLogin/images/");
    m_ui->previous->setNormalImage(images + QStringLiteral("pp-btn-left.png"));
    m_ui->previous->setHoverImage(images + QStringLiteral("pp-btn-left-down.png"));
    m_ui->next->setNormalImage(images + QStringLiteral("pp-btn-right.png"));
    m_ui->next->setHoverImage(images + QStringLiteral("pp-btn-right-down.png"));
    m_ui->login->setNormalImage(images + QStringLiteral("pp-btn.png"));
    m_ui->login->setHoverImage(images + QStringLiteral("pp-btn-hover.png"));
    m_ui->login->setPressedImage(images + QStringLiteral("pp-btn-pressed.png"));
    m_ui->login->setTextColor(QColor(255, 255, 255, 255));
    m_ui->previous->setAccessibleName(tr("previous page"));
    m_ui->next->setAccessibleName(tr("next page"));
}

void WelcomePage::showPage(int page)
{
    m_page = page;
    // Pages count from 0 and pictures from 1: page 0 shows pop1.png.
    setStyleSheet(QStringLiteral("background-image:url(:/TovaLogin/images/pop%1.png)")
                      .arg(page + 1));
    m_ui->previous->setVisible(page > 0);
    m_ui->next->setVisible(page < lastPage);
    m_ui->login->setText(page < lastPage ? tr("next page") : tr("log in"), QRect());
    m_ui->centralwidget->setAccessibleName(tr("Page %1 of %2").arg(page + 1).arg(lastPage + 1));
    // The captions are only marked for translation in the table and are looked up here, in the
    // same "WelcomePage" context.
    m_ui->centralwidget->setAccessibleDescription(tr(pageCaptions[page]));
    update();
}

void WelcomePage::next()
{
    // Checked although the arrow is hidden on the last page: this is a public slot, and showPage
    // uses the page as an array index unchecked.
    if (m_page < lastPage)
        showPage(m_page + 1);
}

void WelcomePage::previous()
{
    if (m_page > 0)
        showPage(m_page - 1);
}

void WelcomePage::login()
{
    // On page 1 a click shows page 2 and turns the button into "log in"; the click after that gets
    // past this test.
    if (m_page < lastPage) {
        next();
        return;
    }
    // The tour only hides: it stays out of sight for the rest of the process.
    hide();
    // Created without a parent, so that it is neither hidden nor deleted along with the tour.
    auto loginWindow = new TovaLogin(nullptr);
    loginWindow->show();
}

void WelcomePage::mousePressEvent(QMouseEvent *event)
{
    m_drag.press(event);
}

void WelcomePage::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.move(event);
}

void WelcomePage::mouseReleaseEvent(QMouseEvent *event)
{
    m_drag.release(event);
}
