#pragma once

#include <QList>
#include <QString>

#include <optional>

// Version numbers such as "2.10.1": integer parts joined by ".". Widget-free; any thread.
namespace version {

// One part of a version, read as a decimal integer of any length: blanks around it, a sign and
// leading zeros are accepted ("07", " +3 ", "-1").
struct Part {
    bool negative = false;
    QString digits;  // without leading zeros; "0" for zero (never negative)

    friend bool operator==(const Part&, const Part&) = default;
};

// The parts of `text`, cut at every "."; nothing when a part is empty or not an integer
// ("1..4", "1.4-beta", "").
std::optional<QList<Part>> parse(const QString& text);

// Orders two part lists element by element from the left; where one is the beginning of the other,
// the longer one is greater (2.10.1.0 > 2.10.1). Negative, zero or positive like strcmp.
int compare(const QList<Part>& a, const QList<Part>& b);

// Whether `candidate` is newer than `current`. Nothing when either cannot be read.
std::optional<bool> isNewer(const QString& candidate, const QString& current);

}  // namespace version
