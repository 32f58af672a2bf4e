#pragma once

#include <QUrl>

// Hands a link to the system: web pages to the default browser, mailto: links to the default mail
// program. Without waiting, and without a shell. Tests put a recorder in its place.
class LinkLauncher {
public:
    virtual ~LinkLauncher() = default;
    virtual void open(const QUrl& url) = 0;

    // The launcher in use: the system's, unless a test installed another.
    static LinkLauncher& current();
    // Installs `launcher` (owned by the caller, kept until replaced); nullptr restores the system's.
    static void install(LinkLauncher* launcher);
};
