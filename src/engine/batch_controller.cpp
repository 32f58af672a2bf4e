#include "engine/batch_controller.h"

#include "app/qublo_app.h"

BatchController::BatchController(QubloApp& app) : m_app(app) {}

// Placeholders until the batch work lands.
void QubloApp::start_batch() {}
void QubloApp::toggle_pause() {}
void QubloApp::stop_processing() {}
