#include "tools/mowra-engine/position_input.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <sstream>

#include "base/whole_number.h"
#include "game/search.h"
#include "tools/common/command_line.h"

namespace mowra::engine_tool {

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool ToInt(const std::string& word, long long& value) {
    const char* first = word.data();
    const char* last = word.data() + word.size();
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last && first != last;
}

InputFault ParseBoard(const std::string* words, int board[kBoardPlaces], std::string& error) {
    long long total = 0;
    long long values[kBoardPlaces];
    for (int i = 0; i < kBoardPlaces; ++i) {
        if (!ToInt(words[i], values[i])) {
            error = "b" + std::to_string(i) + " is not a whole number: " + tool::QuotedInput(words[i]);
            return InputFault::kUsage;
        }
    }
    for (int i = 0; i < kBoardPlaces; ++i) {
        const long long seeds = values[i];
        if (seeds < 0) {
            error = "not a valid position: b" + std::to_string(i) + " is negative (" + words[i] + ")";
            return InputFault::kPosition;
        }
        if (seeds > INT_MAX || (total += seeds) > INT_MAX) {
            error = "not a valid position: too many seeds, the total must not exceed " + std::to_string(INT_MAX);
            return InputFault::kPosition;
        }
    }
    for (int i = 0; i < kBoardPlaces; ++i) board[i] = static_cast<int>(values[i]);
    return InputFault::kNone;
}

InputFault ParsePosition(const std::vector<std::string>& words, Position& position, std::string& error) {
    if (words.size() != 15) {
        error = "needs 15 numbers (DEPTH b0 ... b13), got " + tool::Counted(words.size(), "word");
        return InputFault::kUsage;
    }
    long long depth = 0;
    if (!ToInt(words[0], depth)) {
        error = "DEPTH is not a whole number: " + tool::QuotedInput(words[0]);
        return InputFault::kUsage;
    }
    // Words that are no numbers are named before a depth out of range.
    for (int i = 1; i < 15; ++i) {
        long long ignored = 0;
        if (!ToInt(words[i], ignored)) return ParseBoard(words.data() + 1, position.board, error);
    }
    if (const Result<std::int64_t> inRange = ParseWholeNumber(words[0], 1, CComputerSearch::kMaxSearchDepth);
        !inRange) {
        error = WithContext("DEPTH", inRange.Failure()).message;
        return InputFault::kUsage;
    }
    if (const InputFault fault = ParseBoard(words.data() + 1, position.board, error); fault != InputFault::kNone)
        return fault;
    position.depth = static_cast<int>(depth);
    return InputFault::kNone;
}

std::string BadInputLine(long lineNumber, const std::string& text, InputFault fault, const std::string& why) {
    return "line " + std::to_string(lineNumber) + ": " + tool::QuotedInput(text) +
           (fault == InputFault::kUsage ? " is not a position: " : ": ") + why;
}

}  // namespace mowra::engine_tool
