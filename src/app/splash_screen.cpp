/*
 * Keeps a plain top-level window; status updates are accepted and ignored.
 */
#include "app/splash_screen.h"

SplashScreen::SplashScreen(QWidget* parent, const QString&) : QWidget(parent, Qt::Window) {}

void SplashScreen::update_status(double, const QString&) {}
