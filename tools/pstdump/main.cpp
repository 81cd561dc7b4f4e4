// main.cpp: pstdump, the developers' window into a PST file. Parses the command line and runs
// one command.
//
//   pstdump --json [--pretty] FILE   the folder tree with every item row, as JSON
//   pstdump --json --messages FILE   ... with each item loaded as a full message
#include <cstdio>
#include <cstring>

#include "dump_eml.h"
#include "pstdump.h"

namespace
{

int usage()
{
    fputs("usage: pstdump --json [--pretty] [--messages] FILE\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (int status = pstdump_eml_command(argc, argv); status >= 0) // --eml, --eml-all, --dump
        return status;
    bool json = false;
    JsonDumpOptions jsonOptions;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (strcmp(a, "--json") == 0)
            json = true;
        else if (strcmp(a, "--pretty") == 0)
            jsonOptions.pretty = true;
        else if (strcmp(a, "--messages") == 0)
            jsonOptions.messages = true;
        else if (strcmp(a, "--") == 0 && i + 1 < argc && !path)
            path = argv[++i];
        else if (a[0] == '-' && a[1] != '\0')
            return usage();
        else if (!path)
            path = a;
        else
            return usage();
    }
    if (!path)
        return usage();
    if (json)
        return pstdump_json(path, jsonOptions);
    return usage();
}
