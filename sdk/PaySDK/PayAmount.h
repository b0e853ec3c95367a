// Amounts of the payment centre. The game gives the price in yuan as text;
// it is paid only when it is exactly a positive number of fen, and in the
// platform currency (1 yuan = 10 units) only when it is a whole number of
// units. Nothing is rounded: an amount that cannot be paid exactly is refused.
#pragma once

#include <optional>
#include <string>

// Platform-currency units per yuan.
constexpr long long kCurrencyUnitsPerYuan = 10;

// The amount in fen of a price text: decimal digits with an optional point
// and fraction ("6", "6.5", "0.01", "6.500"), above zero, whose fraction ends
// within two places (further digits only zeros). Nothing for any other text
// (signs, blanks, units, "6.", ".5", more than a billion yuan).
std::optional<long long> amountInFen(const std::optional<std::string>& yuan);

// The price in platform-currency units, as decimal digits ("6.5" gives "65"),
// or nothing when the price is not a whole number of units.
std::optional<std::string> currencyAmountText(const std::optional<std::string>& yuan);
