#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The client may write its account file in its own code page (GBK, GB2312, GB18030, Big5) and
// name it in the XML declaration. Qt's XML reader knows those encodings only when Qt was built
// with ICU, which a Windows build normally lacks, so such a document is decoded here before
// parsing.
namespace XmlCodePage {

// The Windows code page of a name of the Chinese code pages, in any case: 936 for GBK, GB2312
// and their aliases (CP936, MS936, x-gbk, windows-936), 54936 for GB18030, 950 for Big5 and
// CP950; 0 for any other name (UTF-8, UTF-16, ISO-8859-1, ... are the XML reader's own).
unsigned codePageOf(const QString &encoding);

// The encoding named by the document's XML declaration; empty when it names none.
QString declaredEncoding(const QByteArray &document);

// The document as text when it declares a Chinese code page: decoded as that code page (GBK for
// any of its names) by Qt where it knows the encoding, else by the system. Nothing when it
// declares none, or its bytes do not decode.
std::optional<QString> decode(const QByteArray &document);

} // namespace XmlCodePage
