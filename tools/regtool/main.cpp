// regtool: lists, reads, writes, deletes, exports and imports keys and values
// of the registry of the platform root named by $PLATFORM_ROOT.
//
// Exit codes: 0 done, 1 a registry call or a file failed, 2 bad usage.
#include "commands.h"

#include <tools/commands.h>

int main(int argc, char** argv) {
    tools::CommandLine cli(
        "regtool", {"COMMAND [ARGUMENTS]"},
        "Commands:\n"
        "  list KEY                     the subkeys and values of KEY\n"
        "  get KEY NAME                 the data of one value\n"
        "  set KEY NAME TYPE DATA...    set a value, creating KEY if needed\n"
        "  delete KEY NAME              delete a value\n"
        "  delete --tree KEY            delete KEY and everything below it\n"
        "  export KEY [FILE]            write KEY and everything below it as REGEDIT4 text\n"
        "  import FILE                  apply a REGEDIT4 file (\"-\" reads standard input)\n"
        "\n"
        "KEY is HKLM\\..., HKCU\\..., HKCR\\... or HKEY_LOCAL_MACHINE\\..., "
        "HKEY_CURRENT_USER\\...,\n"
        "HKEY_CLASSES_ROOT\\...; quote it for the shell. NAME \"\" is the default value.\n"
        "The registry is the one of the platform root named by $PLATFORM_ROOT.\n"
        "regtool COMMAND --help shows the help of one command.");
    return tools::RunCommand(cli,
                             {
                                 {"list", regtool::List},
                                 {"get", regtool::Get},
                                 {"set", regtool::Set},
                                 {"delete", regtool::Delete},
                                 {"export", regtool::Export},
                                 {"import", regtool::Import},
                             },
                             argc, argv);
}
