/*
 * BatchController keeps a reference to its QubloApp. is_running answers false, and
 * quit_application_when_done returns at once.
 */
#include "engine/batch_controller.h"

#include "app/qublo_app.h"

BatchController::BatchController(QubloApp& app) : m_app(app) {}

bool BatchController::is_running() const { return false; }
void BatchController::quit_application_when_done() {}

// Placeholders until the batch work lands.
void QubloApp::start_batch() {}
void QubloApp::toggle_pause() {}
void QubloApp::stop_processing() {}
