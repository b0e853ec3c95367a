/*
 * Reads a price text digit by digit into a whole count of fen and derives platform-currency units
 * from that. Integers are used throughout, so no binary fraction can blur an amount. The currency
 * conversion leaves the checking of the text to the fen conversion and adds a divisibility test.
 */
#include "sdk/PaySDK/PayAmount.h"

namespace {

constexpr long long kFenPerYuan = 100;
constexpr long long kMaxYuan = 1000000000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<long long> amountInFen(const std::optional<std::string>& yuan) {
    if (!yuan || yuan->empty()) return std::nullopt;
    const std::string& text = *yuan;
    std::size_t i = 0;
    long long whole = 0;
    while (i < text.size() && isDigit(text[i])) {
        whole = whole * 10 + (text[i] - '0');
        // Tested after each digit, so a very long text cannot overflow `whole`; exactly 1000000000
        // still passes.
        if (whole > kMaxYuan) return std::nullopt;
        ++i;
    }
    if (i == 0) return std::nullopt;
    long long fen = whole * kFenPerYuan;
    if (i < text.size()) {
        if (text[i] != '.' || i + 1 == text.size()) return std::nullopt;
        ++i;
        // The worth in fen of the next fraction digit: 10, then 1, then 0. "6.5" gives 600 + 5 *
        // 10 = 650.
        long long place = kFenPerYuan / 10;
        for (; i < text.size(); ++i) {
            if (!isDigit(text[i])) return std::nullopt;
            const int digit = text[i] - '0';
            if (place == 0) {
                if (digit != 0) return std::nullopt;  // finer than a fen
            } else {
                fen += digit * place;
                place /= 10;
            }
        }
    }
    if (fen <= 0) return std::nullopt;
    return fen;
}

std::optional<std::string> currencyAmountText(const std::optional<std::string>& yuan) {
    auto fen = amountInFen(yuan);
    // Ten fen make a unit: 650 fen are 65 units, while 1 fen leaves a remainder and gives nothing.
    constexpr long long fenPerUnit = kFenPerYuan / kCurrencyUnitsPerYuan;
    if (!fen || *fen % fenPerUnit != 0) return std::nullopt;
    return std::to_string(*fen / fenPerUnit);
}
