// ProgramMain.h: the whole program as main() runs it, so that a program driving it as a user
// would (a benchmark) runs exactly that.
//
//   int main(int argc, char *argv[]) { return runProgram(argc, argv); }
//
// The program ends with its shut-down (AppDelegate::terminate): once the workers are stopped and
// joined, the open files released and the settings written, the process exits at once. What is
// left in memory (the item lists, the windows, the libraries' own state) is not taken apart piece
// by piece: the system takes it back whole, which with a large folder listed is most of the time
// a quit would otherwise take.
//
// GUI thread (the thread of main).
#pragma once

#include <functional>

// Runs the program with the command line `argv`; `started` (may be empty) is called on the GUI
// thread once the application runs, before its event loop starts. Returns the exit status when
// the program ends without its shut-down (another instance took the files, or did not answer).
int runProgram(int argc, char *argv[], const std::function<void()> &started = {});
