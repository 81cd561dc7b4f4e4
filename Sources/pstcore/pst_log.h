// pst_log.h: the core's log: syslog(3) under the identifier of the bundle with category "PstAPI",
// plus standard output where a message also goes there.
#pragma once

#include <atomic>

// Writes one formatted line to syslog (LOG_NOTICE, opened once, thread-safe).
void pst_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes formatted text to standard output only (flushed).
void pst_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes the same formatted text to syslog and to standard output (flushed).
void pst_log_and_print(const char *format, ...) __attribute__((format(printf, 1, 2)));

// When set, the core writes "pst_api: ..." diagnostics to standard error. Nothing sets it;
// a developer may in a debugger or a test.
extern std::atomic<bool> pst_verbose;
// Writes "pst_api: " and the formatted text to standard error when pst_verbose is set.
void pst_verbose_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
