#pragma once

#include <QString>
#include <QUrl>

// Addresses the program hands to the system's browser or mail program. Widget-free.
namespace links {

// Whether `address` is a web page the browser may open: an absolute http or https address with a
// host. file:, javascript:, data:, relative and hostless addresses are not.
bool isWebPage(const QString& address);

// The mailto: link for an e-mail address, built as a URL (the address is encoded, never pasted into
// a command line).
QUrl mailto(const QString& address);

}  // namespace links
