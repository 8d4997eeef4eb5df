/* The six entry points a keying plug-in may export, with C linkage.
 * This header is the contract for plug-in authors: it is plain C so that a
 * plug-in can be written in C or C++. Every call except OnGetPluginVersion
 * comes from the plug-in thread ("TthrdPlugin"), one at a time, in the order
 * the events were posted. Time stamps are a monotonic nanosecond counter
 * (frequency 1e9) passed as two 32-bit halves, low half first. */
#ifndef VYR_PLUGIN_ABI_H
#define VYR_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Event codes of OnHighLevelCwEventCallBack. */
enum {
    peDit = 0,     /* wParam: dit length (half ms automatic, quarter ms paddle) */
    peDah = 1,     /* wParam: dah length, same units */
    peKey2Dit = 2, /* wParam: ms clock stamp of the second keyer */
    peKey2Dah = 3, /* wParam: ms clock stamp of the second keyer */
    peChar = 4,    /* wParam: character code (Windows-1252, signed) */
    peSilence = 5, /* wParam: silence length [half ms] */
    peSpeed = 6,   /* wParam: speed [wpm], lParam: tone [Hz] */
    peSpeedSet = 7 /* wParam: keyboard speed [wpm], lParam: tone [Hz] */
};

/* Size of the buffer handed to OnGetPluginVersion, preset to "unknown". */
#define VYR_PLUGIN_VERSION_SIZE 20

typedef void (*TOnInitPlugin)(char *text);
typedef void (*TOnClosePlugin)(char *text);
typedef int (*TOnGetPluginVersion)(char *buffer);
/* state 0 key down, 1 key up */
typedef void (*TOnLowLevelCwEventCallBack)(int state, uint32_t stampLo, uint32_t stampHi);
typedef void (*TOnHighLevelCwEventCallBack)(int event, uint32_t stampLo, uint32_t stampHi, int wParam,
                                            int lParam);
/* Looked up only; never called. */
typedef void (*TOnCharCallBack)(void);

#ifdef __cplusplus
}
#endif

#endif
