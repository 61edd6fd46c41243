// mowra-engine solve and analyse: perfect play from the command line.
#pragma once

namespace mowra::engine_tool {

// argv[1] is "solve" or "analyse"; --help prints `help`. Returns the exit status.
int RunSolveCommand(int argc, char** argv, const char* help);

}  // namespace mowra::engine_tool
