/*
 * Checks what users see in the two Chinese languages, against one table of expected texts. The
 * first test loads each program's compiled table from its resource path, installs it and
 * translates every entry. The second reads the translation sources as XML and looks each message
 * up in the same table, so that the sources hold nothing the first test does not know. An entry is
 * found by program, context and source text together. Adding or removing a message therefore means
 * changing kEntries, the source file and the message count in step.
 */
#include <QCoreApplication>
#include <QFile>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

// What each program shows for each text under each language, read through the compiled tables
// embedded in the two libraries.
class TestTranslations final : public QObject
{
    Q_OBJECT

private slots:
    void textShown_data();
    void textShown();
    void sourcesHoldNothingElse_data();
    void sourcesHoldNothingElse();
};

namespace {

// The context belongs to the key, since one text can occur in several: Warning is in both
// CheckUpdate and UpdateFailed. The same text and context must not be entered twice for a program,
// because the lookup stops at the first match.
struct Entry
{
    const char *program;
    const char *context;
    // Plain ASCII, as it is read as Latin-1 and must match the key in the table exactly, down to
    // spaces and letter case: upgrade and Upgrade are two entries.
    const char *source;
    // UTF-16 text ended by a zero, as QString::fromUtf16() expects when it gets no length.
    const char16_t *zhCn;
    const char16_t *zhTw;
};

// The text shown for every entry; an untranslated text shows its English source.
const Entry kEntries[] = {
    {"TovaLogin", "CheckUpdate", "&No", u"否", u"否"},
    {"TovaLogin", "CheckUpdate", "&Yes", u"是", u"是"},
    {"TovaLogin", "CheckUpdate", "Automatic update, please do not close the window",
     u"自动升级中，请不要关闭窗口", u"自動升級中，請勿關閉窗口"},
    {"TovaLogin", "CheckUpdate", "In the download...", u"下载中...", u"下載中..."},
    {"TovaLogin", "CheckUpdate", "In the upgrade...", u"升级中...", u"升級中..."},
    {"TovaLogin", "CheckUpdate", "Is being downloaded,please do not close the window",
     u"正在下载中，请勿关闭窗口", u"正在下載，請不要關閉窗口"},
    {"TovaLogin", "CheckUpdate", "Prompt to upgrade", u"提示升级", u"提示升級"},
    // The traditional table carries the simplified wording here.
    {"TovaLogin", "CheckUpdate",
     "The current version is too low, you want to upgrade to log in, after upgrade to establish "
     "exit ?",
     u"您当前的版本太低，要升级后才能登陆，是否确定退出升级？",
     u"您当前的版本太低，要升级后才能登陆，是否确定退出升级？"},
    {"TovaLogin", "CheckUpdate", "Warning", u"警告", u"警告"},
    {"TovaLogin", "CheckUpdate", "Your version is too low, it must be upgraded to log in",
     u"您的版本太低，必须升级后使用", u"您的版本太低，必須升級后使用"},
    {"TovaLogin", "CheckUpdate", "upgrade", u"立刻升级", u"立刻升級"},
    {"TovaLogin", "CheckUpdate", "Download progress", u"下载进度", u"下載進度"},
    {"TovaLogin", "CheckUpdate", "Upgrade", u"升级", u"升級"},
    {"TovaLogin", "CheckUpdate",
     "An upgrade of Tova is already being installed. Please wait until it has finished, then "
     "sign in again.",
     u"Tova正在安装升级，请等待安装完成后重新登录。",
     u"Tova正在安裝升級，請等待安裝完成後重新登錄。"},
    {"TovaLogin", "CheckUpdate",
     "Tova is running. Please quit Tova first, then sign in again to install the upgrade.",
     u"Tova正在运行。请先退出Tova，然后重新登录以安装升级。",
     u"Tova正在執行。請先結束Tova，然後重新登錄以安裝升級。"},
    {"TovaLogin", "CheckUpdate",
     "Upgrades of Tova on this computer are installed by your IT department. Please contact "
     "them to upgrade.",
     u"此电脑上的Tova升级由您的IT部门负责安装，请联系他们进行升级。",
     u"此電腦上的Tova升級由您的IT部門負責安裝，請與他們聯繫進行升級。"},
    {"TovaLogin", "CheckUpdate", "Installing the upgrade, please do not close the window",
     u"正在安装升级，请勿关闭窗口", u"正在安裝升級，請勿關閉窗口"},
    // Shown when no browser could open the full installer's address.
    {"TovaLogin", "InstallerAddressBox", "Download Tova", u"下载Tova", u"下載Tova"},
    {"TovaLogin", "InstallerAddressBox",
     "No browser could be opened. Copy this address into a browser to download Tova:",
     u"无法打开浏览器。请将此地址复制到浏览器中下载Tova：",
     u"無法開啟瀏覽器。請將此網址複製到瀏覽器中下載Tova："},
    {"TovaLogin", "InstallerAddressBox", "Installer address", u"安装程序地址", u"安裝程式網址"},
    {"TovaLogin", "InstallerAddressBox",
     "Copy this address into a browser to download Tova, or give it to your IT department:",
     u"请将此地址复制到浏览器中下载Tova，或将其提供给您的IT部门：",
     u"請將此網址複製到瀏覽器中下載Tova，或將其提供給您的IT部門："},
    {"TovaLogin", "CheckUpdate", "Install as administrator", u"以管理员身份安装",
     u"以系統管理員身分安裝"},
    {"TovaLogin", "CheckUpdate", "Installing the upgrade needs administrator rights",
     u"安装升级需要管理员权限", u"安裝升級需要系統管理員權限"},
    {"TovaLogin", "CheckUpdate", "Waiting for administrator rights...", u"正在等待管理员权限...",
     u"正在等待系統管理員權限..."},
    {"TovaLogin", "CheckUpdate",
     "The downloaded installer is not signed by the publisher of Tova, so it was not started.",
     u"下载的安装程序没有Tova发布者的签名，因此未启动。",
     u"下載的安裝程式沒有Tova發行者的簽章，因此未啟動。"},
    {"TovaLogin", "CheckUpdate",
     "Administrator rights were not granted, so the upgrade was not installed.",
     u"未获得管理员权限，因此未安装升级。", u"未取得系統管理員權限，因此未安裝升級。"},
    {"TovaLogin", "CheckUpdate", "The installer could not be started.", u"无法启动安装程序。",
     u"無法啟動安裝程式。"},
    {"TovaLogin", "InstallerAddressBox", "Copy", u"复制", u"複製"},
    {"TovaLogin", "InstallerAddressBox", "Close", u"关闭", u"關閉"},
    {"TovaLogin", "TovaLogin", "Automatic login", u"自动登录", u"自動登錄"},
    {"TovaLogin", "TovaLogin", "Cannot start %1", u"无法启动 %1", u"無法啟動 %1"},
    {"TovaLogin", "TovaLogin", "Error", u"错误", u"錯誤"},
    {"TovaLogin", "TovaLogin", "Login", u"登     录", u"登     錄"},
    {"TovaLogin", "TovaLogin", "Need Password", u"密码不能为空", u"密碼不能為空"},
    {"TovaLogin", "TovaLogin", "Need Username", u"用户名不能为空", u"用戶名不能為空"},
    {"TovaLogin", "TovaLogin", "Remember password", u"记住密码", u"記住密碼"},
    // Names that screen readers speak.
    {"TovaLogin", "TovaLogin", "Tova login", u"Tova登录", u"Tova登錄"},
    {"TovaLogin", "TovaLogin", "Tova", u"Tova", u"Tova"},
    {"TovaLogin", "TovaLogin", "User name", u"用户名", u"用戶名"},
    {"TovaLogin", "TovaLogin", "Password", u"密码", u"密碼"},
    {"TovaLogin", "TovaLogin", "Avatar", u"头像", u"頭像"},
    {"TovaLogin", "BaseWindowHead", "Close", u"关闭", u"關閉"},
    {"TovaLogin", "BaseWindowHead", "Quits the launcher", u"退出登录程序", u"退出登錄程序"},
    {"TovaLogin", "BaseWindowHead", "Title bar", u"标题栏", u"標題欄"},
    {"TovaLogin", "BaseWindowHead", "Drag to move the window", u"拖动可移动窗口",
     u"拖動可移動窗口"},
    {"TovaLogin", "UpdateFailed", "&No", u"否", u"否"},
    {"TovaLogin", "UpdateFailed", "&Yes", u"是", u"是"},
    {"TovaLogin", "UpdateFailed",
     "Automatic upgrade fails,click manually download, after the completion of the closed Tova "
     "for installation",
     u"自动升级失败，点击手动下载，完成后关闭Tova进行安装",
     u"自動升級失敗，請點擊手動下載,完成后關閉Tova進行安裝"},
    {"TovaLogin", "UpdateFailed", "Download failed", u"下载失败", u"下載失敗"},
    {"TovaLogin", "UpdateFailed", "Download failed, please turn to the browser to download",
     u"下载失败，请点击到浏览器下载", u"下載失敗，請轉到瀏覽器下載"},
    {"TovaLogin", "UpdateFailed",
     "The current version is too low, you want to upgrade to log in, after upgrade to establish "
     "exit?",
     u"您当前的版本太低，要升级后才能登陆，是否确定退出升级？",
     u"您當前的版本太低，要升級后才能登陸，是否確定退出升級？"},
    // Empty in the traditional table.
    {"TovaLogin", "UpdateFailed", "Upgrade fails", u"升级失败", u"Upgrade fails"},
    {"TovaLogin", "UpdateFailed", "Warning", u"警告", u"警告"},
    {"TovaLogin", "UpdateFailed", "download Tova", u"下载Tova", u"下載Tova"},
    {"TovaLogin", "WelcomePage", "log in", u"立即登录", u"立即登錄"},
    {"TovaLogin", "WelcomePage", "next page", u"下一页", u"下一頁"},
    {"TovaLogin", "WelcomePage", "previous page", u"上一页", u"上一頁"},
    {"TovaLogin", "WelcomePage", "Welcome to Tova", u"欢迎使用Tova", u"歡迎使用Tova"},
    {"TovaLogin", "WelcomePage", "Page %1 of %2", u"第%1页，共%2页", u"第%1頁，共%2頁"},
    // The captions drawn into the tour's pictures, for screen readers.
    {"TovaLogin", "WelcomePage",
     "The organisation chart syncs in one click: working across departments gets easier",
     u"组织架构一键同步，跨部门协作更轻松", u"組織架構一鍵同步，跨部門協作更輕鬆"},
    {"TovaLogin", "WelcomePage",
     "Group discussions kept apart by topic: clearer, quicker conversations",
     u"群组讨论按话题区分，沟通更清晰高效", u"群組討論按話題區分，溝通更清晰高效"},
    {"TovaLogin", "WelcomePage", "Mail, office workflows and task reminders in one place",
     u"邮件、办公流程、任务提醒，一站汇聚", u"郵件、辦公流程、任務提醒，一站匯聚"},
    // In no table: the title bar's truncation mark.
    {"TovaLogin", "BaseWindowHead", "...", u"...", u"..."},

    {"TovaCrashR", "TovaCrashReporter", "TovaCrashReporter", u"Tova错误报告", u"Tova錯誤報告"},
    {"TovaCrashR", "TovaCrashReporter", "Error", u"错误", u"錯誤"},
    // Missing from the traditional table.
    {"TovaCrashR", "TovaCrashReporter", "send error report failed.",
     u"对不起，发送错误报告失败。", u"send error report failed."},
    // Translated only in the form's context.
    {"TovaCrashR", "TovaCrashReporter", "OK", u"OK", u"OK"},
    {"TovaCrashR", "TovaCrashReporterClass", "Describe what happened:",
     u"错误描述（如何发生这个错误的）：", u"錯誤描述（如何發生這個錯誤的）"},
    {"TovaCrashR", "TovaCrashReporterClass",
     "Tova has crashed. We are sorry. We have generate a crash report for that. please send it "
     "to us to help improve Tova. Thank you very much!",
     u"Tova运行遇到未知错误。我们对此引起的不便深表歉意。我们已经产生了一个关于此错误的报告。"
     u"我们希望您选择发送此报告给我们以帮助改善Tova的质量。",
     u"Tova運行遇到未知錯誤。我們對此引起的不便深表歉意。我們已經產生了一個關於此錯誤的報告。"
     u"我們希望您選擇發送此報告給我們以幫助改善Tova的質量。\n"},
    {"TovaCrashR", "TovaCrashReporterClass", "TovaCrashReporter", u"Tova错误报告",
     u"Tova錯誤報告"},
    {"TovaCrashR", "TovaCrashReporterClass", "OK", u"确定", u"確定"},
    {"TovaCrashR", "TovaCrashReporterClass", "restart Tova", u"重启Tova", u"重啟Tova"},
    {"TovaCrashR", "TovaCrashReporterClass", "send report to us", u"发送错误报告",
     u"發送錯誤報告"},
    {"TovaCrashR", "TovaCrashReporterClass", "Warning", u"警告", u"警告"},
};

// The resource path of a program's table, as each program's start-up names it.
QString tablePath(const QString &program, const QString &language)
{
    // Any language other than zh_cn gets the traditional table. TovaLogin with zh_cn gives
    // :/TovaLogin/tovalogin_zh.qm.
    const QString suffix = language == QLatin1String("zh_cn") ? QStringLiteral("zh")
                                                                : QStringLiteral("zh_tw");
    // Any other program name leads to the crash reporter's table.
    if (program == QLatin1String("TovaLogin"))
        return QStringLiteral(":/TovaLogin/tovalogin_%1.qm").arg(suffix);
    return QStringLiteral(":/TovaCrashReporter/tovacrashreporter_%1.qm").arg(suffix);
}

// Picks by the same rule as tablePath(), so the two must be changed together if a language is
// added.
QString shownText(const Entry &entry, const QString &language)
{
    return QString::fromUtf16(language == QLatin1String("zh_cn") ? entry.zhCn : entry.zhTw);
}

// One message of a translation source. An empty translation stands for a text that is shown in
// English.
struct Message
{
    QString context;
    QString source;
    QString translation;
};

// Walks the XML once and collects the messages in file order. A file that cannot be opened or is
// not well formed gives an empty list, which the caller's message count turns into a failure.
QList<Message> readMessages(const QString &tsPath)
{
    QFile file(tsPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Message> messages;
    // Stays in force from one name element to the next; in a translation source the name stands
    // ahead of its context's messages.
    QString context;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        // Other tokens, such as text and end tags, carry nothing needed: readElementText() has
        // already taken an element's text and moved on to its end tag.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The start of a message adds a blank one, and the source and translation that follow fill
        // the last in the list. The message element therefore has to open before those two, as
        // nesting ensures.
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("message"))
            messages.append({context, {}, {}});
        else if (xml.name() == QLatin1String("source"))
            messages.last().source = xml.readElementText();
        else if (xml.name() == QLatin1String("translation"))
            messages.last().translation = xml.readElementText();
    }
    // After an error the messages read so far are dropped, so a file cut in the middle never
    // counts as a short but valid one.
    return xml.hasError() ? QList<Message>() : messages;
}

} // namespace

// Each entry gives two rows, one per language, and the row carries the expected text, so
// textShown() needs no lookup of its own.
void TestTranslations::textShown_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("shown");

    for (const Entry &entry : kEntries) {
        for (const QString language : {QStringLiteral("zh_cn"), QStringLiteral("zh_tw")}) {
            // The row's name takes at most 24 characters of the source, which keeps long sentences
            // out of the test log.
            QTest::addRow("%s %s %s %.24s", entry.program, qPrintable(language), entry.context,
                          entry.source)
                << QString::fromLatin1(entry.program) << language
                << QString::fromLatin1(entry.context) << QString::fromLatin1(entry.source)
                << shownText(entry, language);
        }
    }
}

void TestTranslations::textShown()
{
    QFETCH(QString, program);
    QFETCH(QString, language);
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, shown);

    // Local to the function, so each row starts with no table left from the one before.
    QTranslator table;
    QVERIFY(table.load(tablePath(program, language)));
    // translate() asks installed tables only, so loading alone would show the English text in
    // every row.
    QVERIFY(QCoreApplication::installTranslator(&table));
    // Where the table yields no text, translate() returns the source. That is how Upgrade fails
    // comes out in English under zh_tw.
    const QString text = QCoreApplication::translate(qPrintable(context), qPrintable(source));
    // Taken out before the comparison, since a failing QCOMPARE returns at once.
    QCoreApplication::removeTranslator(&table);
    QCOMPARE(text, shown);
}

void TestTranslations::sourcesHoldNothingElse_data()
{
    QTest::addColumn<QString>("tsFile");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("language");
    // The number of messages is fixed for each file, because the lookup alone would not notice a
    // missing one.
    QTest::addColumn<int>("messageCount");

    // kEntries has 63 entries for TovaLogin; the three dots of the title bar are in no table,
    // which leaves 62. A message with an empty translation still counts.
    QTest::newRow("launcher zh_cn") << "launcher/resources/translations/tovalogin_zh.ts"
                                    << "TovaLogin" << "zh_cn" << 62;
    QTest::newRow("launcher zh_tw") << "launcher/resources/translations/tovalogin_zh_tw.ts"
                                    << "TovaLogin" << "zh_tw" << 62;
    // Of the 11 crash reporter entries, OK in the TovaCrashReporter context is in no table, which
    // leaves 10. The traditional source also lacks the text about the failed report, hence 9
    // below.
    QTest::newRow("crash reporter zh_cn")
        << "crashreporter/resources/translations/tovacrashreporter_zh.ts" << "TovaCrashR"
        << "zh_cn" << 10;
    QTest::newRow("crash reporter zh_tw")
        << "crashreporter/resources/translations/tovacrashreporter_zh_tw.ts" << "TovaCrashR"
        << "zh_tw" << 9;
}

// Every message of a translation source is one of the table's entries with its text (or an
// empty translation where the English shows), so the tables hold no stray entries.
void TestTranslations::sourcesHoldNothingElse()
{
    QFETCH(QString, tsFile);
    QFETCH(QString, program);
    QFETCH(QString, language);
    QFETCH(int, messageCount);

    // The sources are read from the source tree, not from the resources, so the variable must hold
    // its root.
    const QList<Message> messages = readMessages(qEnvironmentVariable("TOVA_SOURCE_DIR") + '/'
                                                 + tsFile);
    QCOMPARE(messages.size(), messageCount);
    for (const Message &message : messages) {
        const auto entry = std::find_if(std::begin(kEntries), std::end(kEntries),
                                        [&](const Entry &e) {
            return program == QLatin1String(e.program)
                   && message.context == QLatin1String(e.context)
                   && message.source == QLatin1String(e.source);
        });
        // Returns on failure, so the end of the table is never read as an entry below.
        QVERIFY2(entry != std::end(kEntries),
                 qPrintable(message.context + QStringLiteral(": ") + message.source));
        const QString shown = shownText(*entry, language);
        // An empty translation is taken as the source, the way translate() shows it: Upgrade fails
        // under zh_tw passes because its expected text is the English one.
        QCOMPARE(message.translation.isEmpty() ? message.source : message.translation, shown);
    }
}

// Installing a table and translating need an application object, but no window system.
QTEST_GUILESS_MAIN(TestTranslations)

#include "tst_translations.moc"
