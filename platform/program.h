// What a program started through mowra_platform_main says about itself.
// The program defines kProgram beside its WinMain; the platform's main()
// answers --help and --version with it and refuses unknown options.
#pragma once

namespace mowra::device {

struct ProgramInfo {
    const char* name;     // as messages name it, e.g. "mowra"
    const char* version;  // e.g. "v0.92"
    // The first part of --help: what the program is and takes. The device's
    // settings and exit statuses follow it.
    const char* about;
    // False: any argument besides --help and --version is refused. True: the
    // arguments from the first one that is not an option on go to WinMain.
    bool takesArguments;
};

extern const ProgramInfo kProgram;

}  // namespace mowra::device
