// Reading "DEPTH b0 ... b13" for mowra-engine, with messages that say what is wrong.
#pragma once

#include <string>
#include <vector>

#include "game/rules.h"

namespace mowra::engine_tool {

struct Position {
    int depth = 0;
    int board[kBoardPlaces] = {};
};

enum class InputFault {
    kNone,
    kUsage,     // the words cannot be used at all: unknown option, wrong count, no number, out of range
    kPosition,  // numbers that make no valid position
};

std::vector<std::string> SplitWords(const std::string& line);

// A decimal integer, with an optional '+', and nothing else.
bool ToInt(const std::string& word, long long& value);

// Fills board from words[0..13]: integers (else kUsage), none negative, in
// all at most INT_MAX (else kPosition); `error` says why not.
InputFault ParseBoard(const std::string* words, int board[kBoardPlaces], std::string& error);

// Fills `position` from exactly 15 words, or says in `error` why not: a wrong
// count, a word that is not a decimal integer or a depth outside 1..13
// (kUsage); a negative count, or more seeds in all than an int can count
// (kPosition).
InputFault ParsePosition(const std::vector<std::string>& words, Position& position, std::string& error);

// What a program reading positions from standard input says of a bad line:
// "line N: 'TEXT' is not a position: WHY" for words it cannot use,
// "line N: 'TEXT': WHY" for a position that is not valid.
std::string BadInputLine(long lineNumber, const std::string& text, InputFault fault, const std::string& why);

}  // namespace mowra::engine_tool
