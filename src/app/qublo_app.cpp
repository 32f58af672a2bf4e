#include "app/qublo_app.h"

#include "app/log.h"

QubloApp::QubloApp(const Options& options, QWidget* parent) : QWidget(parent), m_options(options)
{
    hide();
    applog::open(m_options.context.logFilePath());
    log(QStringLiteral("App started"));
    setWindowTitle(QStringLiteral("QUBLO - Professional Video Compressor"));
}
