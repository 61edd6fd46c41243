// A game process whose input script is a FIFO that the test writes as it
// goes: each command can answer what the shots before it showed.
#pragma once

#include <chrono>
#include <string>

#include "tests/e2e/run_program.h"

class LivePlayer {
public:
    // Makes the FIFO `path`; the game is started on it elsewhere.
    explicit LivePlayer(std::string path);
    ~LivePlayer();
    LivePlayer(const LivePlayer&) = delete;
    LivePlayer& operator=(const LivePlayer&) = delete;

    const std::string& Path() const { return path_; }

    // Waits until the game opens the FIFO and opens it for writing.
    bool Connect(std::chrono::seconds limit = std::chrono::seconds(60));
    // Writes script lines; false once the game has gone.
    bool Send(const std::string& lines);
    // Asks for a shot and reads it once the game has written it.
    bool Shoot(const std::string& pngPath, RgbImage& image, std::chrono::seconds limit = std::chrono::seconds(60));
    // Asks the game to close and ends the script.
    void Close();

private:
    bool ReaderGone() const;

    std::string path_;
    int fd_ = -1;
};
