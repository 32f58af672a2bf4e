/*
 * Starting the sequence shows the main window maximized at once.
 */
#include "app/startup_sequence.h"

#include "app/qublo_app.h"

StartupSequence::StartupSequence(QubloApp& app) : m_app(app) {}

void StartupSequence::start() { m_app.showMaximized(); }
