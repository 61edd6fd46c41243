// Reading "DEPTH b0 ... b13" for mowra-engine, with messages that say what is wrong.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "game/rules.h"

namespace mowra::engine_tool {

struct Position {
    int depth = 0;
    int board[kBoardPlaces] = {};
};

// Which of the two refusals a program tells apart by its exit status.
enum class InputFault {
    kUsage,     // the words cannot be used at all: unknown option, wrong count, no number, out of range
    kPosition,  // numbers that make no valid position
};

// Why words were refused, and which kind of refusal it is.
struct InputError {
    InputFault fault = InputFault::kUsage;
    std::string message;
};

// The value read from a person's words, or an InputError.
template <class T>
using InputResult = Result<T, InputError>;

std::vector<std::string> SplitWords(const std::string& line);

// Fills board from words[0..13]: whole numbers as ParseWholeNumber reads
// them (else kUsage), none negative, in all at most INT_MAX (else kPosition).
InputResult<void> ParseBoard(const std::string* words, int board[kBoardPlaces]);

// The position in exactly 15 words, or why not: a wrong count, a word that
// is not a whole number or a depth outside 1..13 (kUsage); a negative count,
// or more seeds in all than an int can count (kPosition).
InputResult<Position> ParsePosition(const std::vector<std::string>& words);

// What a program reading positions from standard input says of a bad line:
// "line N: 'TEXT' is not a position: WHY" for words it cannot use,
// "line N: 'TEXT': WHY" for a position that is not valid.
std::string BadInputLine(long lineNumber, const std::string& text, const InputError& error);

}  // namespace mowra::engine_tool
