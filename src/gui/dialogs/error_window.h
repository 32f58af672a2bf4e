#pragma once

#include "core/error_reporter.h"
#include "core/texts.h"

#include <QWidget>

#include <functional>

class ThemedLabel;
class ThemedProgressBar;

// The error-report dialog (MainWindow::showSmartErrorWindow builds it): a small notice over the
// main window that says a report is being sent and closes itself at about 4.5 s. It never says
// "failed" for a report that the service is still handling: at about 2 s it stops being topmost and
// shows the outcome if the service has answered; a report still waiting keeps the sending text and
// the running bar until the answer comes (success for 2xx, failure for anything else) or until 4 s,
// when it shows the failure text so that it can still be read before the close. An acceptance that
// comes after that, while the dialog is open, still turns the text to success. Everything it times
// goes by Clock::current(). Closing it earlier destroys it, and its steps and its connection to the
// report go with it, so nothing touches it afterwards.
class ErrorWindow : public QWidget {
    Q_OBJECT
public:
    // Counted from the opening, on Clock::current().
    static constexpr int kOutcomeMs = 2000;  // no longer topmost; the outcome if it is known
    static constexpr int kGiveUpMs = 4000;   // still no answer: the failure text
    static constexpr int kCloseMs = 4500;
    // The running bar's step: 2 % each 20 ms, then again from 0.
    static constexpr int kRunStepMs = 20;

    // `delivery` is the state of the message event that carries the error description.
    ErrorWindow(QWidget* mainWindow, const texts::Table& T, error_reporter::DeliveryPtr delivery);

    // Whether the bar runs (until the outcome shows).
    bool running() const;

private:
    ThemedLabel* lblTitle = nullptr;
    ThemedLabel* lblStatus = nullptr;
    ThemedProgressBar* prog = nullptr;

    enum class Shown { Sending, Success, Failure };

    void centreOn(QWidget* mainWindow);
    void outcomeTime();
    void giveUp();
    void showOutcome();
    void runBar();
    void showSuccess();
    void showFailure();
    void stopBar();

    texts::Table m_T;
    error_reporter::DeliveryPtr m_delivery;
    bool m_running = false;      // the bar runs
    bool m_outcomeTime = false;  // kOutcomeMs has passed
    Shown m_shown = Shown::Sending;
};
