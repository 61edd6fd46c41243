/*
 * Turns words into a search depth and a board, and phrases the refusals. The number and form of
 * the words are judged before their values, so a typing mistake is named ahead of an impossible
 * position. A failure travels back as an InputError whose kind later picks the wording for a bad
 * line. ParseSolveWords uses the same board check for its seed counts.
 */
#include "tools/mowra-engine/position_input.h"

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

namespace {

// Any whole number that fits: its range is the caller's to judge, with a
// message of its own.
bool IsWholeNumber(const std::string& word) { return ParseWholeNumber(word, INT64_MIN, INT64_MAX).Ok(); }

}  // namespace

// Reads in two passes: with "-1 x ..." the answer is that b1 is not a whole number, not that b0 is
// negative. The board is written only after both passes, so a refusal leaves it untouched.
InputResult<void> ParseBoard(const std::string* words, int board[kBoardPlaces]) {
    long long total = 0;
    std::int64_t values[kBoardPlaces];
    for (int i = 0; i < kBoardPlaces; ++i) {
        const Result<std::int64_t> value = ParseWholeNumber(words[i], INT64_MIN, INT64_MAX);
        if (!value)
            return InputError{InputFault::kUsage,
                              "b" + std::to_string(i) + " is not a whole number: " + tool::QuotedInput(words[i])};
        values[i] = *value;
    }
    for (int i = 0; i < kBoardPlaces; ++i) {
        const std::int64_t seeds = values[i];
        if (seeds < 0)
            return InputError{InputFault::kPosition,
                              "not a valid position: b" + std::to_string(i) + " is negative (" + words[i] + ")"};
        // A single count above INT_MAX returns before it is added, so the 64-bit total cannot
        // overflow.
        if (seeds > INT_MAX || (total += seeds) > INT_MAX)
            return InputError{
                InputFault::kPosition,
                "not a valid position: too many seeds, the total must not exceed " + std::to_string(INT_MAX)};
    }
    for (int i = 0; i < kBoardPlaces; ++i) board[i] = static_cast<int>(values[i]);
    return {};
}

InputResult<Position> ParsePosition(const std::vector<std::string>& words) {
    if (words.size() != 15)
        return InputError{InputFault::kUsage,
                          "needs 15 numbers (DEPTH b0 ... b13), got " + tool::Counted(words.size(), "word")};
    if (!IsWholeNumber(words[0]))
        return InputError{InputFault::kUsage, "DEPTH is not a whole number: " + tool::QuotedInput(words[0])};
    Position position;
    // Words that are no numbers are named before a depth out of range.
    // (The board then is refused, naming the first of them.)
    for (int i = 1; i < 15; ++i)
        if (!IsWholeNumber(words[i])) return ParseBoard(words.data() + 1, position.board).Failure();
    // The depth's range comes after the board's words: "99 4 x ..." is refused for b1, not for the
    // 99.
    const Result<std::int64_t> depth = ParseWholeNumber(words[0], 1, CComputerSearch::kMaxSearchDepth);
    if (!depth) return InputError{InputFault::kUsage, WithContext("DEPTH", depth.Failure()).message};
    MOWRA_CHECK(ParseBoard(words.data() + 1, position.board));
    position.depth = static_cast<int>(*depth);
    return position;
}

std::string BadInputLine(long lineNumber, const std::string& text, const InputError& error) {
    // A kPosition message already says "not a valid position", so it follows a plain colon.
    return "line " + std::to_string(lineNumber) + ": " + tool::QuotedInput(text) +
           (error.fault == InputFault::kUsage ? " is not a position: " : ": ") + error.message;
}

}  // namespace mowra::engine_tool
