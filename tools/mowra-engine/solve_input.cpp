/*
 * Reads the words of solve and analyse in two stages. The Take functions pull run settings out of
 * the word list, and ParseSolveWords then turns the remaining words, or those of an input line,
 * into a request. Both stages accept "--name VALUE" and "--name=VALUE" through the same helpers.
 * The board itself is checked by ParseBoard, with the solver's own limit on seeds applied
 * afterwards.
 */
#include "tools/mowra-engine/solve_input.h"

#include <cctype>
#include <cstdint>

#include "base/whole_number.h"

#include "tools/common/command_line.h"
#include "tools/mowra-engine/position_input.h"

namespace mowra::engine_tool {

namespace {

// "--name VALUE" or "--name=VALUE": the value, or false when it is missing.
bool OptionValue(const std::vector<std::string>& words, std::size_t& i, const std::string& name, std::string& value) {
    const std::string& word = words[i];
    // "--side=" counts as given, with an empty value that the caller has to judge.
    if (word.size() > name.size() && word.compare(0, name.size() + 1, name + "=") == 0) {
        value = word.substr(name.size() + 1);
        return true;
    }
    if (i + 1 >= words.size()) return false;
    // Moves the caller's index onto the value, so its loop does not read that word again. The word
    // is taken whatever it looks like, even another option.
    value = words[++i];
    return true;
}

bool IsOptionNamed(const std::string& word, const std::string& name) {
    // The "=" belongs to the comparison: "--side=A" is a match for "--side", "--sides" is not.
    return word == name || word.rfind(name + "=", 0) == 0;
}

// Takes every "NAME VALUE" (or "NAME=VALUE") out of `words`, handing each
// value to `take`; false, with `words` as they were, at a missing value or
// one that `take` refuses.
template <typename Take>
bool TakeOption(std::vector<std::string>& words, const std::string& name, Take&& take) {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!IsOptionNamed(words[i], name)) {
            rest.push_back(words[i]);
            continue;
        }
        std::string value;
        // Repeated options are all handed over in turn, so with takers that simply assign, the
        // last one wins.
        if (!OptionValue(words, i, name, value) || !take(value)) return false;
    }
    words = rest;
    return true;
}

}  // namespace

Result<void> TakeCountOption(std::vector<std::string>& words, const std::string& name, std::size_t most,
                             std::size_t& count) {
    const std::string unit = name == "--memory" ? " (MB)" : name == "--time" || name == "--checkpoint" ? " (s)" : "";
    // Two failures share one false: "--threads" as the last word keeps this text, while "--threads
    // 0" has it replaced by the range error.
    Error refused{name + " needs a value"};  // unless the value itself is refused
    const bool taken = TakeOption(words, name, [&](const std::string& value) {
        const Result<std::int64_t> n = ParseWholeNumber(value, 1, static_cast<std::int64_t>(most));
        if (!n) {
            refused = WithContext(name + unit, n.Failure());
            return false;
        }
        count = static_cast<std::size_t>(*n);
        return true;
    });
    if (!taken) return refused;
    return {};
}

Result<void> TakeTextOption(std::vector<std::string>& words, const std::string& name, std::string& value) {
    const bool taken = TakeOption(words, name, [&](const std::string& text) {
        // An empty value is refused like a missing one, which lets callers use "" for "not given".
        if (text.empty()) return false;
        value = text;
        return true;
    });
    if (!taken) return Error{name + " wants a value"};
    return {};
}

InputResult<SolveRequest> ParseSolveWords(const std::vector<std::string>& words) {
    SolveRequest request;
    std::vector<std::string> numbers;
    bool sideGiven = false;
    long long seedsPerPit = -1;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::string value;
        if (IsOptionNamed(word, "--side")) {
            if (!OptionValue(words, i, "--side", value)) {
                return InputError{InputFault::kUsage, "--side needs A or B"};
            }
            if (value != "A" && value != "B" && value != "a" && value != "b") {
                return InputError{InputFault::kUsage, "--side wants A or B, not '" + value + "'"};
            }
            request.sideB = value == "B" || value == "b";
            sideGiven = true;
        } else if (IsOptionNamed(word, "--seeds")) {
            const bool given = OptionValue(words, i, "--seeds", value);
            const Result<std::int64_t> seeds = ParseWholeNumber(value, 1, kMaxSolveSeedsPerPit);
            // A missing value and one out of range get the same answer, since the message states
            // the whole range.
            if (!given || !seeds) {
                return InputError{InputFault::kUsage, "--seeds wants the seeds per pit of a new game, 1 to " +
                                                          std::to_string(kMaxSolveSeedsPerPit)};
            }
            seedsPerPit = *seeds;
        } else if (word.size() > 1 && word[0] == '-' &&
                   (word[1] == '-' || std::isalpha(static_cast<unsigned char>(word[1])))) {
            // Only "--" or a dash and a letter makes an option. "-3" goes on to the numbers, where
            // ParseBoard can call it negative.
            return InputError{InputFault::kUsage, "unknown option '" + word + "'"};
        } else {
            numbers.push_back(word);
        }
    }
    // Judged after the loop, so the order of the words does not matter. A given count is at least
    // 1, so the initial -1 means there was none.
    if (seedsPerPit > 0) {
        if (!numbers.empty()) {
            return InputError{InputFault::kUsage,
                              "--seeds stands for the board: no seed counts with it, got '" + numbers[0] + "'"};
        }
        if (sideGiven && request.sideB) {
            return InputError{InputFault::kUsage,
                              "--seeds is a new game, side A to move: --side B does not go with it"};
        }
        // "--seeds 4" puts 4 in each pit and 0 in the other places.
        for (int i = 0; i < kBoardPlaces; ++i) request.board[i] = IsPit(i) ? static_cast<int>(seedsPerPit) : 0;
        request.sideB = false;
        return request;
    }
    if (numbers.size() != kBoardPlaces) {
        return InputError{InputFault::kUsage, "needs 14 seed counts (b0 ... b13) or --seeds N, got " +
                                                  tool::Counted(numbers.size(), "word")};
    }
    MOWRA_CHECK(ParseBoard(numbers.data(), request.board));
    long long inPlay = 0;
    for (int i = 0; i < kBoardPlaces; ++i)
        if (IsPit(i)) inPlay += request.board[i];
    // Seeds outside the pits are free of this limit. Boards made by --seeds have returned above,
    // bounded by kMaxSolveSeedsPerPit instead.
    if (inPlay > kMaxSolveSeedsInPlay) {
        return InputError{InputFault::kPosition, "the solver takes at most " + std::to_string(kMaxSolveSeedsInPlay) +
                                                     " seeds in the pits, got " + std::to_string(inPlay)};
    }
    return request;
}

}  // namespace mowra::engine_tool
