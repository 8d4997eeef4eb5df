/* A keying plug-in for the tests. It records every call it receives as one
 * text line, in memory (read with vyrtest_log_read) and, when the environment
 * variable VYR_PLUGIN_LOG names a file, appended to that file as well so
 * that a test can follow a whole program run.
 *
 * Lines: "init", "close", "low <state> <stamp>", "high <event> <stamp> <w> <l>",
 * stamp in nanoseconds. Build variants:
 *   VYRTEST_HIGH_ONLY       exports only OnHighLevelCwEventCallBack
 *   VYRTEST_SILENT_VERSION  OnGetPluginVersion writes nothing */
#include "engine/PluginAbi.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char *logText;
static size_t logLength;

static void record(const char *format, ...)
{
    char line[160];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    if ((size_t)n > sizeof line - 2)
        n = (int)sizeof line - 2;
    line[n++] = '\n';
    line[n] = 0;
    pthread_mutex_lock(&lock);
    char *grown = realloc(logText, logLength + (size_t)n + 1);
    if (grown) {
        logText = grown;
        memcpy(logText + logLength, line, (size_t)n + 1);
        logLength += (size_t)n;
    }
    const char *path = getenv("VYR_PLUGIN_LOG");
    if (path && *path) {
        FILE *f = fopen(path, "a");
        if (f) {
            fputs(line, f);
            fclose(f);
        }
    }
    pthread_mutex_unlock(&lock);
}

/* The log goes with the library. */
__attribute__((destructor)) static void freeLog(void)
{
    free(logText);
    logText = NULL;
    logLength = 0;
}

static unsigned long long joinStamp(uint32_t lo, uint32_t hi)
{
    return ((unsigned long long)hi << 32) | lo;
}

/* Copies the log (at most size - 1 bytes and a NUL) under the lock, so
 * that a reader never sees the buffer move; returns the log's full length. */
EXPORT size_t vyrtest_log_read(char *out, size_t size)
{
    pthread_mutex_lock(&lock);
    const size_t length = logLength;
    if (out && size > 0) {
        const size_t n = length < size - 1 ? length : size - 1;
        if (n > 0)
            memcpy(out, logText, n);
        out[n] = 0;
    }
    pthread_mutex_unlock(&lock);
    return length;
}

EXPORT void vyrtest_reset(void)
{
    pthread_mutex_lock(&lock);
    free(logText);
    logText = NULL;
    logLength = 0;
    pthread_mutex_unlock(&lock);
}

#ifndef VYRTEST_HIGH_ONLY
EXPORT void OnInitPlugin(char *text)
{
    record("init%s%s", *text ? " " : "", text);
}

EXPORT void OnClosePlugin(char *text)
{
    record("close%s%s", *text ? " " : "", text);
}

EXPORT int OnGetPluginVersion(char *buffer)
{
#ifndef VYRTEST_SILENT_VERSION
    strcpy(buffer, "test 1.0");
    return 7;
#else
    (void)buffer;
    return 0;
#endif
}

EXPORT void OnLowLevelCwEventCallBack(int state, uint32_t stampLo, uint32_t stampHi)
{
    record("low %d %llu", state, joinStamp(stampLo, stampHi));
}

EXPORT void OnCharCallBack(void)
{
    record("char callback");
}
#endif

EXPORT void OnHighLevelCwEventCallBack(int event, uint32_t stampLo, uint32_t stampHi, int wParam, int lParam)
{
    record("high %d %llu %d %d", event, joinStamp(stampLo, stampHi), wParam, lParam);
}
