<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>BaseWindowHead</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Drag to move the window</source>
        <translation>拖动可移动窗口</translation>
    </message>
    <message>
        <source>Quits the launcher</source>
        <translation>退出登录程序</translation>
    </message>
    <message>
        <source>Title bar</source>
        <translation>标题栏</translation>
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
        <translation>Tova正在安装升级，请等待安装完成后重新登录。</translation>
    </message>
    <message>
        <source>Automatic update, please do not close the window</source>
        <translation>自动升级中，请不要关闭窗口</translation>
    </message>
    <message>
        <source>In the download...</source>
        <translation>下载中...</translation>
    </message>
    <message>
        <source>In the upgrade...</source>
        <translation>升级中...</translation>
    </message>
    <message>
        <source>Installing the upgrade, please do not close the window</source>
        <translation>正在安装升级，请勿关闭窗口</translation>
    </message>
    <message>
        <source>Is being downloaded,please do not close the window</source>
        <translation>正在下载中，请勿关闭窗口</translation>
    </message>
    <message>
        <source>Prompt to upgrade</source>
        <translation>提示升级</translation>
    </message>
    <message>
        <source>The current version is too low, you want to upgrade to log in, after upgrade to establish exit ?</source>
        <translation>您当前的版本太低，要升级后才能登陆，是否确定退出升级？</translation>
    </message>
    <message>
        <source>Tova is running. Please quit Tova first, then sign in again to install the upgrade.</source>
        <translation>Tova正在运行。请先退出Tova，然后重新登录以安装升级。</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>Upgrades of Tova on this computer are installed by your IT department. Please contact them to upgrade.</source>
        <translation>此电脑上的Tova升级由您的IT部门负责安装，请联系他们进行升级。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Your version is too low, it must be upgraded to log in</source>
        <translation>您的版本太低，必须升级后使用</translation>
    </message>
    <message>
        <source>upgrade</source>
        <translation>立刻升级</translation>
    </message>
    <message>
        <source>Download progress</source>
        <translation>下载进度</translation>
    </message>
    <message>
        <source>Install as administrator</source>
        <translation>以管理员身份安装</translation>
    </message>
    <message>
        <source>Installing the upgrade needs administrator rights</source>
        <translation>安装升级需要管理员权限</translation>
    </message>
    <message>
        <source>Waiting for administrator rights...</source>
        <translation>正在等待管理员权限...</translation>
    </message>
    <message>
        <source>The downloaded installer is not signed by the publisher of Tova, so it was not started.</source>
        <translation>下载的安装程序没有Tova发布者的签名，因此未启动。</translation>
    </message>
    <message>
        <source>Administrator rights were not granted, so the upgrade was not installed.</source>
        <translation>未获得管理员权限，因此未安装升级。</translation>
    </message>
    <message>
        <source>The installer could not be started.</source>
        <translation>无法启动安装程序。</translation>
    </message>
</context>
<context>
    <name>InstallerAddressBox</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Download Tova</source>
        <translation>下载Tova</translation>
    </message>
    <message>
        <source>Installer address</source>
        <translation>安装程序地址</translation>
    </message>
    <message>
        <source>No browser could be opened. Copy this address into a browser to download Tova:</source>
        <translation>无法打开浏览器。请将此地址复制到浏览器中下载Tova：</translation>
    </message>
    <message>
        <source>Copy this address into a browser to download Tova, or give it to your IT department:</source>
        <translation>请将此地址复制到浏览器中下载Tova，或将其提供给您的IT部门：</translation>
    </message>
</context>
<context>
    <name>TovaLogin</name>
    <message>
        <source>Automatic login</source>
        <translation>自动登录</translation>
    </message>
    <message>
        <source>Cannot start %1</source>
        <translation>无法启动 %1</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登     录</translation>
    </message>
    <message>
        <source>Need Password</source>
        <translation>密码不能为空</translation>
    </message>
    <message>
        <source>Need Username</source>
        <translation>用户名不能为空</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>记住密码</translation>
    </message>
    <message>
        <source>Avatar</source>
        <translation>头像</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Tova</source>
        <translation>Tova</translation>
    </message>
    <message>
        <source>Tova login</source>
        <translation>Tova登录</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>用户名</translation>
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
        <translation>自动升级失败，点击手动下载，完成后关闭Tova进行安装</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>下载失败</translation>
    </message>
    <message>
        <source>Download failed, please turn to the browser to download</source>
        <translation>下载失败，请点击到浏览器下载</translation>
    </message>
    <message>
        <source>The current version is too low, you want to upgrade to log in, after upgrade to establish exit?</source>
        <translation>您当前的版本太低，要升级后才能登陆，是否确定退出升级？</translation>
    </message>
    <message>
        <source>Upgrade fails</source>
        <translation>升级失败</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>download Tova</source>
        <translation>下载Tova</translation>
    </message>
</context>
<context>
    <name>WelcomePage</name>
    <message>
        <source>log in</source>
        <translation>立即登录</translation>
    </message>
    <message>
        <source>next page</source>
        <translation>下一页</translation>
    </message>
    <message>
        <source>Group discussions kept apart by topic: clearer, quicker conversations</source>
        <translation>群组讨论按话题区分，沟通更清晰高效</translation>
    </message>
    <message>
        <source>Mail, office workflows and task reminders in one place</source>
        <translation>邮件、办公流程、任务提醒，一站汇聚</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>第%1页，共%2页</translation>
    </message>
    <message>
        <source>The organisation chart syncs in one click: working across departments gets easier</source>
        <translation>组织架构一键同步，跨部门协作更轻松</translation>
    </message>
    <message>
        <source>Welcome to Tova</source>
        <translation>欢迎使用Tova</translation>
    </message>
    <message>
        <source>previous page</source>
        <translation>上一页</translation>
    </message>
</context>
</TS>
