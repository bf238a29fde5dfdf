/*
 * Validates calendar dates and converts them to day numbers and back, with a text layer on top.
 * Digits pass through the epoch rule into the checked conversion, where a rejected date becomes 0,
 * and 0 is turned back into empty text.
 */
#include "platform/runtime/dates.hpp"

#include <cstdio>

namespace runtime {

namespace {
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}
} // namespace

std::optional<int32_t> day_number(int year, int month, int day) {
    if (year < 100 || year > 2999 || month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
    // Julian day number of a Gregorian date (Fliegel and Van Flandern).
    int a = (14 - month) / 12;
    // The year is counted from March, so a leap day falls at its end: January 2000 becomes month
    // 10 of year 6799, and its first day gives 2451545.
    int y = year + 4800 - a;
    int m = month + 12 * a - 3;
    return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

CivilDate civil_date(int32_t jdn) {
    int a = jdn + 32044;
    int b = (4 * a + 3) / 146097;
    int c = a - 146097 * b / 4;
    int d = (4 * c + 3) / 1461;
    int e = c - 1461 * d / 4;
    int m = (5 * e + 2) / 153;
    CivilDate out;
    out.day = e - (153 * m + 2) / 5 + 1;
    out.month = m + 3 - 12 * (m / 10);
    out.year = 100 * b + d - 4800 + m / 10;
    return out;
}

int32_t date_from_digits(std::string_view text, int epoch) {
    if (text.size() != 8) return 0;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v[i] = text[i] - '0';
    }
    int year = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    int month = v[4] * 10 + v[5];
    int day = v[6] * 10 + v[7];
    // With epoch 1950, year 0049 first becomes 1949, which lies before the epoch, and so moves to
    // 2049; 0050 stays 1950.
    if (year < 100) {
        int century = epoch / 100 * 100;
        year += century;
        if (year < epoch) year += 100;
    }
    return day_number(year, month, day).value_or(0);
}

std::string digits_from_date(int32_t jdn) {
    if (jdn == 0) return "";
    CivilDate c = civil_date(jdn);
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d", c.year, c.month, c.day);
    return text;
}

} // namespace runtime
