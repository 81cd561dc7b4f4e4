// main.cpp: the entry point of PST Strell.
//
//   pststrell [FILE.pst ...]
//
// Opens the given PST files behind the welcome window, after the files it reopens from the last
// run. When PST Strell already runs for this user, the files go to the running instance (no
// files: it comes to the front) and this process ends.
#include "ProgramMain.h"

int main(int argc, char *argv[])
{
    return runProgram(argc, argv);
}
