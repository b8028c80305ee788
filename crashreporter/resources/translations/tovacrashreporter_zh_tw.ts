<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>TovaCrashReporter</name>
    <message>
        <source>TovaCrashReporter</source>
        <translation>Tova錯誤報告</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
</context>
<context>
    <name>TovaCrashReporterClass</name>
    <message>
        <source>Describe what happened:</source>
        <translation>錯誤描述（如何發生這個錯誤的）</translation>
    </message>
    <message>
        <source>Tova has crashed. We are sorry. We have generate a crash report for that. please send it to us to help improve Tova. Thank you very much!</source>
        <translation>Tova運行遇到未知錯誤。我們對此引起的不便深表歉意。我們已經產生了一個關於此錯誤的報告。我們希望您選擇發送此報告給我們以幫助改善Tova的質量。
</translation>
    </message>
    <message>
        <source>TovaCrashReporter</source>
        <translation>Tova錯誤報告</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>restart Tova</source>
        <translation>重啟Tova</translation>
    </message>
    <message>
        <source>send report to us</source>
        <translation>發送錯誤報告</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
</context>
</TS>
