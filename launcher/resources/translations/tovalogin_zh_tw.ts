<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>BaseWindowHead</name>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Drag to move the window</source>
        <translation>拖動可移動窗口</translation>
    </message>
    <message>
        <source>Quits the launcher</source>
        <translation>退出登錄程序</translation>
    </message>
    <message>
        <source>Title bar</source>
        <translation>標題欄</translation>
    </message>
</context>
<context>
    <name>CheckUpdate</name>
    <message>
        <source>&amp;No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>An upgrade of Tova is already being installed. Please wait until it has finished, then sign in again.</source>
        <translation>Tova正在安裝升級，請等待安裝完成後重新登錄。</translation>
    </message>
    <message>
        <source>Automatic update, please do not close the window</source>
        <translation>自動升級中，請勿關閉窗口</translation>
    </message>
    <message>
        <source>In the download...</source>
        <translation>下載中...</translation>
    </message>
    <message>
        <source>In the upgrade...</source>
        <translation>升級中...</translation>
    </message>
    <message>
        <source>Installing the upgrade, please do not close the window</source>
        <translation>正在安裝升級，請勿關閉窗口</translation>
    </message>
    <message>
        <source>Is being downloaded,please do not close the window</source>
        <translation>正在下載，請不要關閉窗口</translation>
    </message>
    <message>
        <source>Prompt to upgrade</source>
        <translation>提示升級</translation>
    </message>
    <message>
        <source>The current version is too low, you want to upgrade to log in, after upgrade to establish exit ?</source>
        <translation>您当前的版本太低，要升级后才能登陆，是否确定退出升级？</translation>
    </message>
    <message>
        <source>Tova is running. Please quit Tova first, then sign in again to install the upgrade.</source>
        <translation>Tova正在執行。請先結束Tova，然後重新登錄以安裝升級。</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升級</translation>
    </message>
    <message>
        <source>Upgrades of Tova on this computer are installed by your IT department. Please contact them to upgrade.</source>
        <translation>此電腦上的Tova升級由您的IT部門負責安裝，請與他們聯繫進行升級。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Your version is too low, it must be upgraded to log in</source>
        <translation>您的版本太低，必須升級后使用</translation>
    </message>
    <message>
        <source>upgrade</source>
        <translation>立刻升級</translation>
    </message>
    <message>
        <source>Download progress</source>
        <translation>下載進度</translation>
    </message>
    <message>
        <source>Install as administrator</source>
        <translation>以系統管理員身分安裝</translation>
    </message>
    <message>
        <source>Installing the upgrade needs administrator rights</source>
        <translation>安裝升級需要系統管理員權限</translation>
    </message>
    <message>
        <source>Waiting for administrator rights...</source>
        <translation>正在等待系統管理員權限...</translation>
    </message>
    <message>
        <source>The downloaded installer is not signed by the publisher of Tova, so it was not started.</source>
        <translation>下載的安裝程式沒有Tova發行者的簽章，因此未啟動。</translation>
    </message>
    <message>
        <source>Administrator rights were not granted, so the upgrade was not installed.</source>
        <translation>未取得系統管理員權限，因此未安裝升級。</translation>
    </message>
    <message>
        <source>The installer could not be started.</source>
        <translation>無法啟動安裝程式。</translation>
    </message>
</context>
<context>
    <name>InstallerAddressBox</name>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>複製</translation>
    </message>
    <message>
        <source>Download Tova</source>
        <translation>下載Tova</translation>
    </message>
    <message>
        <source>Installer address</source>
        <translation>安裝程式網址</translation>
    </message>
    <message>
        <source>No browser could be opened. Copy this address into a browser to download Tova:</source>
        <translation>無法開啟瀏覽器。請將此網址複製到瀏覽器中下載Tova：</translation>
    </message>
    <message>
        <source>Copy this address into a browser to download Tova, or give it to your IT department:</source>
        <translation>請將此網址複製到瀏覽器中下載Tova，或將其提供給您的IT部門：</translation>
    </message>
</context>
<context>
    <name>TovaLogin</name>
    <message>
        <source>Automatic login</source>
        <translation>自動登錄</translation>
    </message>
    <message>
        <source>Cannot start %1</source>
        <translation>無法啟動 %1</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登     錄</translation>
    </message>
    <message>
        <source>Need Password</source>
        <translation>密碼不能為空</translation>
    </message>
    <message>
        <source>Need Username</source>
        <translation>用戶名不能為空</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>記住密碼</translation>
    </message>
    <message>
        <source>Avatar</source>
        <translation>頭像</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密碼</translation>
    </message>
    <message>
        <source>Tova</source>
        <translation>Tova</translation>
    </message>
    <message>
        <source>Tova login</source>
        <translation>Tova登錄</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>用戶名</translation>
    </message>
</context>
<context>
    <name>UpdateFailed</name>
    <message>
        <source>&amp;No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>Automatic upgrade fails,click manually download, after the completion of the closed Tova for installation</source>
        <translation>自動升級失敗，請點擊手動下載,完成后關閉Tova進行安裝</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>下載失敗</translation>
    </message>
    <message>
        <source>Download failed, please turn to the browser to download</source>
        <translation>下載失敗，請轉到瀏覽器下載</translation>
    </message>
    <message>
        <source>The current version is too low, you want to upgrade to log in, after upgrade to establish exit?</source>
        <translation>您當前的版本太低，要升級后才能登陸，是否確定退出升級？</translation>
    </message>
    <message>
        <source>Upgrade fails</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>download Tova</source>
        <translation>下載Tova</translation>
    </message>
</context>
<context>
    <name>WelcomePage</name>
    <message>
        <source>log in</source>
        <translation>立即登錄</translation>
    </message>
    <message>
        <source>next page</source>
        <translation>下一頁</translation>
    </message>
    <message>
        <source>Group discussions kept apart by topic: clearer, quicker conversations</source>
        <translation>群組討論按話題區分，溝通更清晰高效</translation>
    </message>
    <message>
        <source>Mail, office workflows and task reminders in one place</source>
        <translation>郵件、辦公流程、任務提醒，一站匯聚</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>第%1頁，共%2頁</translation>
    </message>
    <message>
        <source>The organisation chart syncs in one click: working across departments gets easier</source>
        <translation>組織架構一鍵同步，跨部門協作更輕鬆</translation>
    </message>
    <message>
        <source>Welcome to Tova</source>
        <translation>歡迎使用Tova</translation>
    </message>
    <message>
        <source>previous page</source>
        <translation>上一頁</translation>
    </message>
</context>
</TS>
