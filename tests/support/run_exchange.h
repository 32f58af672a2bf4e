#pragma once

#include "core/http_client.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <optional>

namespace test_support {

// Runs one exchange to its end: nothing when it has not ended within a minute of events. `elapsedMs`
// gets how long it took; `beforeEnd` runs before the exchange goes, however it went.
inline std::optional<http::Result> runExchange(const http::Request& request, qint64* elapsedMs = nullptr,
                                               const std::function<void()>& beforeEnd = {})
{
    http::Exchange exchange(request);
    std::optional<http::Result> result;
    QObject::connect(&exchange, &http::Exchange::finished, [&](const http::Result& r) { result = r; });
    QElapsedTimer clock;
    clock.start();
    exchange.start();
    waitUntil([&] { return result.has_value(); }, 60000);
    if (elapsedMs)
        *elapsedMs = clock.elapsed();
    if (beforeEnd)
        beforeEnd();
    return result;
}

}  // namespace test_support
