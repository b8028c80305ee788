// The smallest Qt widget program that shows a sign-in form, the floor for a first window that is
// one: the other side of the start-up pair. A frameless window of the login window's size with a
// title, the two fields, the two check boxes and the button, laid out, under a short style sheet.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setStyleSheet(QStringLiteral(
        "QWidget#form { background: #f4f8fb; }"
        "QLabel#title { font-weight: bold; color: #3a5568; }"
        "QLineEdit { border: 1px solid #a9bccb; border-radius: 2px; padding: 3px; }"
        "QPushButton { border: 1px solid #8aa1b3; border-radius: 3px; padding: 4px 24px; }"));
    QWidget form(nullptr, Qt::FramelessWindowHint);
    form.setObjectName(QStringLiteral("form"));
    auto *title = new QLabel(QStringLiteral("Sign in"));
    title->setObjectName(QStringLiteral("title"));
    auto *password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(title);
    layout->addWidget(new QLineEdit);
    layout->addWidget(password);
    layout->addWidget(new QCheckBox(QStringLiteral("Remember password")));
    layout->addWidget(new QCheckBox(QStringLiteral("Automatic login")));
    layout->addWidget(new QPushButton(QStringLiteral("Login")));
    // The launcher's login window (launcher/login/tovalogin.ui).
    form.resize(329, 229);
    form.show();
    return app.exec();
}
