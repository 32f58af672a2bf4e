#include "queue/queue_view.h"

#include "app/qublo_app.h"

QueueView::QueueView(QubloApp& app) : m_app(app) {}

// Placeholders until the queue work lands: bound by the window, they do nothing yet.
void QubloApp::select_file() {}
void QubloApp::select_folder() {}
void QubloApp::select_output_folder() {}
void QubloApp::rebuild_file_list() {}
void QubloApp::change_page(int) {}
void QubloApp::_reset_selection() {}
void QubloApp::toggle_media_view(bool) {}
