<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>TovaCrashReporter</name>
    <message>
        <source>TovaCrashReporter</source>
        <translation>Tova错误报告</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>send error report failed.</source>
        <translation>对不起，发送错误报告失败。</translation>
    </message>
</context>
<context>
    <name>TovaCrashReporterClass</name>
    <message>
        <source>Describe what happened:</source>
        <translation>错误描述（如何发生这个错误的）：</translation>
    </message>
    <message>
        <source>Tova has crashed. We are sorry. We have generate a crash report for that. please send it to us to help improve Tova. Thank you very much!</source>
        <translation>Tova运行遇到未知错误。我们对此引起的不便深表歉意。我们已经产生了一个关于此错误的报告。我们希望您选择发送此报告给我们以帮助改善Tova的质量。</translation>
    </message>
    <message>
        <source>TovaCrashReporter</source>
        <translation>Tova错误报告</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>restart Tova</source>
        <translation>重启Tova</translation>
    </message>
    <message>
        <source>send report to us</source>
        <translation>发送错误报告</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
</context>
</TS>
