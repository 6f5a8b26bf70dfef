#pragma once

#include <cstdint>

namespace kaldrani::text {

// Days since 1970-01-01 of a civil date (proleptic Gregorian), for the dates read from
// cookies and records; month 1 to 12, day 1 to 31, not checked.
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

static_assert(daysFromCivil(1970, 1, 1) == 0 && daysFromCivil(2000, 3, 1) == 11017);

// Whether year, month and day name a day of the calendar (proleptic Gregorian, years 1 to
// 9999): no 0000-00-00, no 2027-02-30, 29 February only in a leap year.
constexpr bool isCalendarDay(std::int64_t y, unsigned m, unsigned d)
{
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

static_assert(isCalendarDay(2024, 2, 29) && !isCalendarDay(2027, 2, 29) && !isCalendarDay(2027, 2, 30)
              && !isCalendarDay(0, 0, 0) && !isCalendarDay(1900, 2, 29) && isCalendarDay(2000, 2, 29));

} // namespace kaldrani::text
