#include "gui/qublo_app.h"

// The settings and support windows and the update check come with their own work; until then the
// header buttons do nothing.
void QubloApp::open_settings() {}
void QubloApp::open_support_window() {}
void QubloApp::check_for_updates(bool) {}
