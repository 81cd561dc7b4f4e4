// dump_eml.h: the RFC 822 and diagnostic commands of pstdump.
#pragma once

#include <cstdint>

// `pstdump --eml NID FILE`: the RFC 822 text of message NID (a node of the node B-tree) on
// standard output. Signed and PKCS #7 messages are written as their header and stored content.
// Returns the exit status: 0, or 1 when the file or the message cannot be read or written.
int pstdump_eml(const char *path, uint32_t nid);

// `pstdump --eml-all FILE`: every message of every folder (depth-first from the root folder), each
// preceded by a line "=== NID <decimal nid>" and followed by an empty line. A collector thread
// walks the folders while worker threads (one fewer than the processors, at most 6; the
// environment variable PSTDUMP_WORKERS sets another number) load and assemble the messages, each
// with its own handle on the file; the output keeps folder order and memory stays bounded by a
// few dozen messages. Messages that cannot be read
// are skipped with a line on standard error. Returns 0, or 1 when the file cannot be opened
// or the output cannot be written.
int pstdump_eml_all(const char *path);

// The commands of this file for main(): runs --eml, --eml-all or --dump when argv[1] names one
// and returns its exit status (2 with a usage line for bad arguments); -1 for any other command.
int pstdump_eml_command(int argc, char **argv);

// `pstdump --dump WHAT [ARG] FILE`: the diagnostic dumps of the core for developers (see usage).
// args are the words after --dump, the file last. Returns the exit status (2 for a bad request).
int pstdump_dump(int argc, char **argv);
