#include "tools/mowra-engine/position_input.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <sstream>

#include "game/search.h"

namespace mowra::engine_tool {

std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

namespace {

bool ToInt(const std::string& word, long long& value)
{
    const char* first = word.data();
    const char* last = word.data() + word.size();
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last && first != last;
}

}  // namespace

bool ParsePosition(const std::vector<std::string>& words, Position& position, std::string& error)
{
    if (words.size() != 15) {
        error = "expected 15 numbers (DEPTH and 14 seed counts), got " + std::to_string(words.size());
        return false;
    }
    long long values[15];
    for (int i = 0; i < 15; ++i) {
        if (!ToInt(words[i], values[i])) {
            error = (i == 0 ? std::string("depth") : "b" + std::to_string(i - 1)) + " is not an integer: '" +
                    words[i] + "'";
            return false;
        }
    }
    if (values[0] < 1 || values[0] > CComputerSearch::kMaxSearchDepth) {
        error = "depth must be 1.." + std::to_string(CComputerSearch::kMaxSearchDepth) + ", got " + words[0];
        return false;
    }
    long long total = 0;
    for (int i = 0; i < 14; ++i) {
        const long long seeds = values[i + 1];
        if (seeds < 0) {
            error = "b" + std::to_string(i) + " is negative: " + words[i + 1];
            return false;
        }
        if (seeds > INT_MAX || (total += seeds) > INT_MAX) {
            error = "too many seeds: the total must not exceed " + std::to_string(INT_MAX);
            return false;
        }
    }
    position.depth = static_cast<int>(values[0]);
    for (int i = 0; i < 14; ++i) position.board[i] = static_cast<int>(values[i + 1]);
    return true;
}

}  // namespace mowra::engine_tool
