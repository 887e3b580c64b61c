// A day of the calendar, and the UTC texts of a moment that swipes are stamped
// with. The decoder takes today's date as an argument, so that its verdicts
// on expiry depend on nothing but what it is given; the programs give it the
// local date, the day on the operator's calendar that a card's month ends by.
#pragma once

#include <chrono>
#include <string>

namespace tavrel {

struct CalendarDate {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

// The UTC date of a moment.
CalendarDate UtcDate(std::chrono::system_clock::time_point time);
// The date of a moment in local time.
CalendarDate LocalDate(std::chrono::system_clock::time_point time);

// "YYYY-MM-DDTHH:MM:SS.mmmZ", the moment in UTC to the millisecond.
std::string UtcTimeText(std::chrono::system_clock::time_point time);

}  // namespace tavrel
