#pragma once

#include "core/error_reporter.h"
#include "core/texts.h"

#include <QWidget>

class QTimer;
class ThemedLabel;
class ThemedProgressBar;

// The error-report dialog (MainWindow::show_smart_error_window builds it): a small notice over the
// main window that says a report is being sent, shows at about 2 s whether the service took it,
// and closes itself at about 4.5 s. Closing it earlier destroys it with its timers, so nothing
// touches it afterwards.
class ErrorWindow : public QWidget {
    Q_OBJECT
public:
    // Counted from the opening.
    static constexpr int kOutcomeMs = 2000;   // bar full, outcome text, no longer topmost
    static constexpr int kCloseMs = 4500;

    // `delivery` is the state of the message event that carries the error description.
    ErrorWindow(QWidget* mainWindow, const texts::Table& T, error_reporter::DeliveryPtr delivery);

    // Whether the bar runs (until the outcome shows).
    bool running() const;

private:
    ThemedLabel* lbl_title = nullptr;
    ThemedLabel* lbl_status = nullptr;
    ThemedProgressBar* prog = nullptr;

    void centre_on(QWidget* mainWindow);
    void show_outcome();

    texts::Table m_T;
    error_reporter::DeliveryPtr m_delivery;
    QTimer* m_running = nullptr;
};
