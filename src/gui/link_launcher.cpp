/*
 * Returns the installed launcher, or else a static one that passes each link to QDesktopServices.
 * Install swaps a global pointer and never takes ownership.
 */
#include "gui/link_launcher.h"

#include <QDesktopServices>

namespace {

class DesktopLauncher : public LinkLauncher {
public:
    void open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

LinkLauncher* g_installed = nullptr;

}  // namespace

LinkLauncher& LinkLauncher::current()
{
    static DesktopLauncher desktop;
    return g_installed ? *g_installed : desktop;
}

void LinkLauncher::install(LinkLauncher* launcher) { g_installed = launcher; }
