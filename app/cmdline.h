// The program's own command line: it takes no arguments of its own beyond
// asking for help or the version; Qt takes its options (-platform, -style,
// ...) out of the line before the rest is read.
#pragma once

// Answers the arguments after the program's name and prints the answer;
// true when the program must end (with *code). Before the Qt application
// exists (`complete` false) help and version are answered and a word that
// is neither Qt's option nor its value is refused with the usage, so that
// none of these needs a screen; once Qt has taken its own options
// (`complete` true) any argument left is refused with the usage.
bool commandLineEnds(int argc, char **argv, bool complete, int *code);
