// Reading "DEPTH b0 ... b13" for mowra-engine, with messages that say what is wrong.
#pragma once

#include <string>
#include <vector>

namespace mowra::engine_tool {

struct Position {
    int depth = 0;
    int board[14] = {};
};

std::vector<std::string> SplitWords(const std::string& line);

// A decimal integer, with an optional '+', and nothing else.
bool ToInt(const std::string& word, long long& value);

// Fills board from words[0..13]: integers, none negative, in all at most
// INT_MAX; or says in `error` why not.
bool ParseBoard(const std::string* words, int board[14], std::string& error);

// Fills `position` from exactly 15 words, or says in `error` why not: a word
// that is not a decimal integer, a depth outside 1..13, a negative count, or
// more seeds in all than an int can count.
bool ParsePosition(const std::vector<std::string>& words, Position& position, std::string& error);

}  // namespace mowra::engine_tool
