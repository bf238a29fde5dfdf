#pragma once
// Dates of the run time: day numbers of the proleptic Gregorian calendar
// (Julian day numbers), 0 being the empty date.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

struct CivilDate {
    int year = 0, month = 0, day = 0;
};

// The day number of a valid date of the years 100 to 2999, else nothing.
std::optional<int32_t> day_number(int year, int month, int day);
CivilDate civil_date(int32_t day_number);

// Eight digits YYYYMMDD by the run time's rules: a year below 100 takes its
// century from the epoch (years epoch..epoch+99); an impossible date or a
// year outside 100..2999 gives the empty date (0). Anything but eight digits
// gives the empty date too.
int32_t date_from_digits(std::string_view text, int epoch);

// "YYYYMMDD", or "" for the empty date.
std::string digits_from_date(int32_t day_number);

} // namespace runtime
