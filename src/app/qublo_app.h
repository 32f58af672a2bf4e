#pragma once

#include "app/app_context.h"

#include <QWidget>

// The main window and application object. (Filled in by the main-window work.)
class QubloApp : public QWidget {
    Q_OBJECT
public:
    struct Options {
        AppContext context;
        QString startupLang = QStringLiteral("EN");
        bool dndLibraryAvailable = true;
    };

    explicit QubloApp(const Options& options, QWidget* parent = nullptr);

    const AppContext& context() const { return m_options.context; }

private:
    Options m_options;
};
