// pst_log.cpp: the core's log. Lines go to syslog(3) under the bundle identifier, each tagged
// with the category "PstAPI"; some also go to standard output. The syslog connection and its
// copy of the identifier are made once, on first use from any thread, and kept for the process.

#include "pst_log.h"

#include "pst_config.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

std::atomic<bool> pst_verbose{false};

namespace
{

std::once_flag g_log_once;
char *g_log_identifier; // copy of the bundle identifier given to openlog; never freed

void open_log()
{
    g_log_identifier = strdup(pst_bundle_identifier());
    openlog(g_log_identifier != nullptr ? g_log_identifier : "pststrell", LOG_PID, LOG_USER);
}

void vlog(const char *format, va_list args)
{
    std::call_once(g_log_once, open_log);
    char buffer[2048];
    vsnprintf(buffer, sizeof buffer, format, args);
    size_t n = strlen(buffer);
    while (n > 0 && buffer[n - 1] == '\n')
        buffer[--n] = '\0';
    syslog(LOG_NOTICE, "[PstAPI] %s", buffer);
}

} // namespace

void pst_log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vlog(format, args);
    va_end(args);
}

void pst_print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fflush(stdout);
}

void pst_log_and_print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    vlog(format, args);
    vfprintf(stdout, format, copy);
    fflush(stdout);
    va_end(copy);
    va_end(args);
}

void pst_verbose_log(const char *format, ...)
{
    if (!pst_verbose.load(std::memory_order_relaxed))
        return;
    va_list args;
    va_start(args, format);
    fputs("pst_api: ", stderr);
    vfprintf(stderr, format, args);
    va_end(args);
}
